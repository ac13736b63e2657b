/*
 * Decodes the audio of one media segment by joining its init section and its bytes into one
 * in-memory file. That file is opened with a fresh demuxer at timeline start 0, and the best audio
 * stream is chosen. The stream's packets pass through a tap decoder, which is then drained. Every
 * failure to open yields an empty list, and a read error keeps the chunks decoded so far.
 */
#include "engine/Audio/Tap/AudioTapSegmentDecoder.h"

#include "engine/Audio/Tap/AudioTapDecoder.h"
#include "engine/Demuxer/Demuxer.h"
#include "engine/IO/DataIOReader.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <exception>

namespace brisen {

namespace {

int findTapAudioStream(const Demuxer& demuxer)
{
    AVFormatContext* context = demuxer.formatContext();
    // Negative when there is no audio stream or no context.
    return context ? av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
}

void readTapAudio(Demuxer& demuxer, int streamIndex, AudioTapDecoder& decoder, std::vector<AudioTapChunk>& out)
{
    try {
        // The loop ends when `readPacket` returns an empty packet.
        while (DemuxerPacket packet = demuxer.readPacket()) {
            // Packets from video or other streams are skipped.
            if (packet->stream_index != streamIndex) continue;
            for (auto& chunk : decoder.decode(packet.get())) out.push_back(std::move(chunk));
        }
    } catch (const std::exception&) {
        // A read error ends the segment; what decoded so far stands.
    }
}

} // namespace

std::vector<AudioTapChunk> AudioTapSegmentDecoder::decode(const std::string& initData, const std::string& segment) const
{
    std::vector<std::uint8_t> joined;
    joined.reserve(initData.size() + segment.size());
    joined.insert(joined.end(), initData.begin(), initData.end());
    // The init section goes first, so the demuxer sees the track setup before the media data.
    joined.insert(joined.end(), segment.begin(), segment.end());

    Demuxer demuxer;
    // The segment's own timestamps are the player times the tap stamps its audio with.
    demuxer.setTimelineStart(0);
    try {
        demuxer.open(std::make_shared<DataIOReader>(std::move(joined)), std::nullopt, DemuxerOpenProfile::standard());
    } catch (const std::exception&) {
        return {};
    }
    const int streamIndex = findTapAudioStream(demuxer);
    if (streamIndex < 0) return {};
    AudioTapDecoder decoder;
    try {
        decoder.open(demuxer.stream(streamIndex));
    } catch (AudioTapDecoder::TapDecoderError) {
        return {};
    }
    std::vector<AudioTapChunk> chunks;
    readTapAudio(demuxer, streamIndex, decoder, chunks);
    // Draining yields frames the decoder still held after the last packet.
    for (auto& chunk : decoder.drain()) chunks.push_back(std::move(chunk));
    decoder.close();
    demuxer.close();
    return chunks;
}

} // namespace brisen

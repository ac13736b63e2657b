// Arbitrary bytes opened as a custom byte source: the demuxer either refuses them with its error
// or reads every packet, and its track, tag, font and index queries hold together.
#include "engine/Demuxer/Demuxer.h"
#include "engine/Diagnostics/PacketBalanceTracker.h"
#include "engine/IO/DataIOReader.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <cstdlib>
#include <exception>

namespace {

// Bounds one input's time and memory: a small probe, and a cap on the packets read. The stream
// analysis opens FFmpeg's decoders, whose contexts cost more under AddressSanitizer than the
// rest of an input together, so only every fourth input (by its length, which leaves its bytes
// to the format probe) is analysed; the others open as the engine's quick probes do, without.
constexpr int64_t kProbeBytes = 32 * 1024;
constexpr int64_t kAnalyzeMicroseconds = 500'000;
constexpr int kMaxPackets = 1000;

brisen::DemuxerOpenProfile fuzzProfile(size_t inputSize)
{
    brisen::DemuxerOpenProfile profile;
    profile.probesize = kProbeBytes;
    profile.maxAnalyzeDuration = kAnalyzeMicroseconds;
    profile.skipStreamInfo = inputSize % 4 != 0;
    return profile;
}

void readEverything(brisen::Demuxer& demuxer)
{
    for (int i = 0; i < kMaxPackets; ++i) {
        auto packet = demuxer.readPacket();
        if (!packet) return;
        if (packet->stream_index < 0 ||
            static_cast<unsigned>(packet->stream_index) >= demuxer.formatContext()->nb_streams)
            std::abort();
    }
}

void queryEverything(brisen::Demuxer& demuxer)
{
    for (const auto& track : demuxer.audioTrackInfos())
        if (!demuxer.stream(track.id) || track.name.empty()) std::abort();
    for (const auto& track : demuxer.subtitleTrackInfos())
        if (!demuxer.stream(track.id) || track.name.empty()) std::abort();
    (void)demuxer.mediaMetadata();
    (void)demuxer.fontAttachmentInfos();
    (void)demuxer.discTitleInfos();
    for (unsigned i = 0; i < demuxer.formatContext()->nb_streams; ++i) {
        (void)demuxer.indexedKeyframes(static_cast<int32_t>(i));
        (void)demuxer.streamCodecUnresolved(static_cast<int32_t>(i));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int64_t outstanding = brisen::PacketBalanceTracker::outstanding();
    {
        brisen::Demuxer demuxer;
        try {
            demuxer.open(std::make_shared<brisen::DataIOReader>(std::vector<uint8_t>(data, data + size)), std::nullopt,
                         fuzzProfile(size));
            queryEverything(demuxer);
            readEverything(demuxer);
            demuxer.seek(0.0);
            readEverything(demuxer);
        } catch (const std::exception&) {
            // DemuxerError or a disc reader's error: refusing the bytes is a fine answer.
        }
        demuxer.close();
    }
    if (brisen::PacketBalanceTracker::outstanding() != outstanding) std::abort();
    return 0;
}

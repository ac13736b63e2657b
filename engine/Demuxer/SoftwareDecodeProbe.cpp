/*
 * Decodes the first stretch of a source's best video stream with a decoder supplied by the caller
 * and gathers the outcome in a SoftwareDecodeProbeResult. The URL and in-memory overloads open a
 * Demuxer through SourceProber::openForProbe and hand it to runAndClose. runAndClose builds the
 * decoder from the factory, runs the demuxer overload and closes the demuxer whether that returns
 * or throws. The demuxer overload opens the decoder with a handler that fills an Accum, pumps
 * packets up to a limit, flushes and closes the decoder, and copies the Accum into the result.
 */
#include "engine/Demuxer/SoftwareDecodeProbe.h"

#include "engine/Demuxer/SourceProber.h"
#include "engine/IO/DataIOReader.h"
#include "engine/IO/MediaSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdio>

namespace brisen {

namespace {

// Written only by the frame handler: every frame is counted, while format and size come from the
// first frame alone.
struct Accum {
    int framesDecoded = 0;
    std::optional<std::string> firstFramePixelFormat;
    int firstFrameWidth = 0;
    int firstFrameHeight = 0;
};

SoftwareDecodeProbeResult runAndClose(Demuxer& demuxer, int maxPackets,
                                      const SoftwareDecodeProbe::DecoderFactory& makeDecoder)
{
    try {
        // The factory is called inside the try, so the demuxer is closed even when the factory
        // throws.
        auto decoder = makeDecoder();
        auto result = SoftwareDecodeProbe::run(demuxer, maxPackets, *decoder);
        demuxer.close();
        return result;
    } catch (...) {
        demuxer.close();
        throw;
    }
}

} // namespace

std::string SoftwareDecodeProbe::pixelFormatText(uint32_t code)
{
    std::string text;
    // Shifts of 24, 16, 8 and 0 take the bytes from most to least significant. "%X" prints no
    // leading zeros, so 0x41 gives "...A (0x41)".
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>((code >> shift) & 0xFF);
        text += byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.';
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", code);
    return text + " (0x" + hex + ")";
}

SoftwareDecodeProbeResult SoftwareDecodeProbe::run(Demuxer& demuxer, int maxPackets, ProbeVideoDecoder& decoder)
{
    const int videoIndex = SourceProber::bestVideoStreamIndex(demuxer);
    const AVStream* video = demuxer.stream(videoIndex);
    // bestVideoStreamIndex gives -1 when there is no video; the stream lookup then yields none,
    // and NoVideoStream is thrown before the decoder is touched.
    if (!video) throw NoVideoStream();

    SoftwareDecodeProbeResult result;
    const char* name = avcodec_get_name(video->codecpar->codec_id);
    result.codecName = name ? name : "unknown";
    result.codecID = video->codecpar->codec_id;
    result.width = video->codecpar->width;
    result.height = video->codecpar->height;

    Accum accum;
    try {
        // The handler captures accum by reference. It runs only inside the decode and flush calls
        // below, while accum is alive.
        decoder.open(video, [&accum](const ProbeVideoDecoder::Frame& frame) {
            ++accum.framesDecoded;
            if (accum.firstFramePixelFormat) return;
            accum.firstFramePixelFormat = pixelFormatText(frame.pixelFormat);
            accum.firstFrameWidth = frame.width;
            accum.firstFrameHeight = frame.height;
        });
    } catch (const std::exception& error) {
        result.openSucceeded = false;
        result.openError = error.what();
        result.firstError = std::string("decoder open failed: ") + error.what();
        // A failed open returns at once: no packet is read, and the decoder is neither flushed nor
        // closed.
        return result;
    }

    // packetsRead counts packets of every stream, so with maxPackets 30 and interleaved audio,
    // fewer than 30 reach the decoder. The loop also stops once 30 frames have come out, and a
    // maxPackets of 0 or less reads nothing.
    while (accum.framesDecoded < maxPackets && result.packetsRead < maxPackets) {
        DemuxerPacket packet;
        try {
            packet = demuxer.readPacket();
        } catch (const std::exception& error) {
            // A read error is kept as firstError and ends the loop, but the flush below still
            // runs, so frames the decoder still holds are counted.
            result.firstError = error.what();
            break;
        }
        if (!packet) break;
        if (packet->stream_index == videoIndex) {
            ++result.packetsFedToDecoder;
            decoder.decode(packet.get());
        }
        // Releasing the packet before the next read means only one is held at a time.
        packet.reset();
        ++result.packetsRead;
    }
    decoder.flush();
    decoder.close();

    result.openSucceeded = true;
    result.framesDecoded = accum.framesDecoded;
    result.firstFramePixelFormat = accum.firstFramePixelFormat;
    result.firstFrameWidth = accum.firstFrameWidth;
    result.firstFrameHeight = accum.firstFrameHeight;
    return result;
}

SoftwareDecodeProbeResult SoftwareDecodeProbe::run(const std::string& url, int maxPackets, const LoadOptions& options,
                                                   const DecoderFactory& makeDecoder)
{
    Demuxer demuxer;
    SourceProber::openForProbe(demuxer, MediaSource::url(url), options);
    return runAndClose(demuxer, maxPackets, makeDecoder);
}

SoftwareDecodeProbeResult SoftwareDecodeProbe::run(std::vector<uint8_t> data,
                                                   const std::optional<std::string>& formatHint, int maxPackets,
                                                   const DecoderFactory& makeDecoder)
{
    Demuxer demuxer;
    SourceProber::openForProbe(
        demuxer, MediaSource::custom(std::make_shared<DataIOReader>(std::move(data)), formatHint), LoadOptions{});
    return runAndClose(demuxer, maxPackets, makeDecoder);
}

} // namespace brisen

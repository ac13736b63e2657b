#pragma once

#include "engine/Decoder/VideoFrame.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct AVPacket;
struct AVStream;

namespace brisen {

// The video decoder contract of the software path: demuxed packets in, pictures with their
// presentation times out, through the frame callback. Two implementations: SoftwareVideoDecoder
// (FFmpeg's software decoders) and HardwareVideoDecoder (HEVC, on a VAAPI device when the
// machine has one).
//
// Calling order: open(), then any number of decode() calls, with flush() and a new skip point
// after each seek, then close() (also before replacing a decoder by another). open() throws
// VideoDecoderError; per-packet failures drop the packet without a message.
class VideoDecodingPipeline {
public:
    // A picture, its presentation time in seconds on the stream's timeline (none when the frame
    // has no time), and its HDR10+ dynamic metadata (none when the frame carries none). May be
    // called on any thread; it must not call back into the decoder.
    using FrameCallback = std::function<void(std::shared_ptr<VideoFrame> frame, std::optional<double> pts,
                                             std::optional<std::vector<std::uint8_t>> hdr10Plus)>;

    virtual ~VideoDecodingPipeline() = default;

    virtual void setOnFrame(FrameCallback callback) = 0;
    // Called once, the first time a decoded frame carries HDR10+ metadata.
    virtual void setOnFirstHDR10PlusDetected(std::function<void()> callback) = 0;
    // While set, pictures earlier than this time (seconds) are dropped; the first picture at or
    // after it clears it. Any thread.
    virtual std::optional<double> skipUntilPTS() const = 0;
    virtual void setSkipUntilPTS(std::optional<double> seconds) = 0;

    virtual void open(const AVStream* stream, FrameCallback onFrame) = 0;
    virtual void decode(const AVPacket* packet) = 0;
    virtual void flush() = 0;
    // Releases every decoder resource; no frame is delivered afterwards.
    virtual void close() = 0;
};

} // namespace brisen

#pragma once

#include "engine/Decoder/SoftwareVideoDecoder.h"

namespace brisen {

// The HEVC decoder of the software host. It decodes on the machine's VAAPI device when there is
// one that takes HEVC, and with FFmpeg's software HEVC decoder otherwise; backend() says which.
// Either way it refuses any other codec and an HEVC stream without its parameter sets
// (extradata), and it hands out no HDR10+ metadata.
//
// Threads: as SoftwareVideoDecoder, which does the decoding.
class HardwareVideoDecoder final : public VideoDecodingPipeline {
public:
    enum class Backend { none, vaapi, software };

    HardwareVideoDecoder() = default;
    ~HardwareVideoDecoder() override { close(); }

    void setOnFrame(FrameCallback callback) override;
    void setOnFirstHDR10PlusDetected(std::function<void()> callback) override;
    std::optional<double> skipUntilPTS() const override { return decoder_.skipUntilPTS(); }
    void setSkipUntilPTS(std::optional<double> seconds) override { decoder_.setSkipUntilPTS(seconds); }

    void open(const AVStream* stream, FrameCallback onFrame) override;
    void decode(const AVPacket* packet) override { decoder_.decode(packet); }
    void flush() override { decoder_.flush(); }
    void close() override;

    // How the open stream is decoded; none before open() and after close().
    Backend backend() const { return backend_; }
    static const char* toString(Backend backend);

private:
    // The decoder's pictures without HDR10+ metadata.
    static FrameCallback withoutHDR10Plus(FrameCallback callback);

    SoftwareVideoDecoder decoder_;
    std::function<void()> onFirstHDR10PlusDetected_; // kept for the contract; never called
    Backend backend_ = Backend::none;                // set by open() and close() only
};

} // namespace brisen

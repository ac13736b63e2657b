#pragma once

#include "engine/Decoder/SoftwareVideoDecoder.h"
#include "engine/Demuxer/ProbeVideoDecoder.h"

namespace brisen {

// The software video decoder as the software-decode probe takes it: each delivered picture is
// reported by its format ('420v' for NV12, 'x420' for P010) and size, and flush() first lets out
// the pictures the codec still holds.
class SoftwareProbeVideoDecoder final : public ProbeVideoDecoder {
public:
    static constexpr std::uint32_t kNV12 = 0x34323076; // '420v'
    static constexpr std::uint32_t kP010 = 0x78343230; // 'x420'

    void open(const AVStream* stream, FrameHandler onFrame) override;
    void decode(const AVPacket* packet) override { decoder_.decode(packet); }
    void flush() override;
    void close() override { decoder_.close(); }

private:
    SoftwareVideoDecoder decoder_;
};

} // namespace brisen

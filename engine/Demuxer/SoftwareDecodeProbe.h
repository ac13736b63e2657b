#pragma once

#include "engine/Demuxer/Demuxer.h"
#include "engine/Demuxer/ProbeVideoDecoder.h"
#include "engine/LoadOptions.h"
#include "engine/SoftwareDecodeProbeResult.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brisen {

// A diagnostic: decodes the first frames of a source's best video stream with a software
// decoder and reports what happened (decoder open, packets read and fed, frames, the first
// frame's format and size, the first error). Decoder and read failures are reported in the
// result; only a failed open of the source, or a source without video, throws.
//
// Blocks its caller for the whole open, read and decode. At most `maxPackets` packets are read,
// and reading stops once that many frames came out; one packet is held at a time.
class SoftwareDecodeProbe {
public:
    using DecoderFactory = std::function<std::unique_ptr<ProbeVideoDecoder>()>;

    // The source has no video stream.
    class NoVideoStream : public std::runtime_error {
    public:
        NoVideoStream()
            : std::runtime_error("no video stream")
        {
        }
    };

    // A URL, opened like the source probe opens it (only options.httpHeaders is used).
    static SoftwareDecodeProbeResult run(const std::string& url, int maxPackets, const LoadOptions& options,
                                         const DecoderFactory& makeDecoder);
    // Bytes in memory, with an optional FFmpeg input format name; disc images are recognised.
    static SoftwareDecodeProbeResult run(std::vector<uint8_t> data, const std::optional<std::string>& formatHint,
                                         int maxPackets, const DecoderFactory& makeDecoder);
    // The run over an opened demuxer (left open).
    static SoftwareDecodeProbeResult run(Demuxer& demuxer, int maxPackets, ProbeVideoDecoder& decoder);

    // "420v (0x34323076)": the code's four bytes, most significant first, each printable byte
    // (0x20 ... 0x7E) as itself and any other as ".", then the code in upper-case hex.
    static std::string pixelFormatText(uint32_t code);

    SoftwareDecodeProbe() = delete;
};

} // namespace brisen

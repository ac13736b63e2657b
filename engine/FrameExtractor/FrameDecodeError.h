#pragma once

#include <stdexcept>
#include <string>

namespace brisen {

// Why a still-frame decoder could not open its source's video (the demuxer's own open errors
// pass through unchanged). The description is the case name.
class FrameDecodeError : public std::runtime_error {
public:
    enum class Kind { noVideoStream, noCodecParameters, unsupportedCodec, allocationFailed, decoderOpenFailed };

    explicit FrameDecodeError(Kind kind);

    Kind kind() const { return kind_; }
    static std::string toString(Kind kind);

private:
    Kind kind_;
};

} // namespace brisen

#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace brisen {

// Why a video decoder could not open. `status` is FFmpeg's return code or a negative step
// number for the session errors.
class VideoDecoderError : public std::runtime_error {
public:
    enum class Kind {
        unsupportedCodec,
        formatDescriptionFailed,
        sessionCreationFailed,
        noCodecParameters,
        noExtradata
    };

    static VideoDecoderError unsupportedCodec(std::int32_t codecID);
    static VideoDecoderError formatDescriptionFailed(std::int32_t status);
    static VideoDecoderError sessionCreationFailed(std::int32_t status);
    static VideoDecoderError noCodecParameters();
    static VideoDecoderError noExtradata();

    Kind kind() const { return kind_; }
    std::int32_t code() const { return code_; }

private:
    VideoDecoderError(Kind kind, std::int32_t code, const std::string& text);

    Kind kind_;
    std::int32_t code_;
};

} // namespace brisen

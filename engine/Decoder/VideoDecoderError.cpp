/*
 * Builds each video decoder error through a named factory that fixes its kind, its code and a
 * readable message. The constructor is private, so these factories are the only way to make one.
 */
#include "engine/Decoder/VideoDecoderError.h"

namespace brisen {

VideoDecoderError::VideoDecoderError(Kind kind, std::int32_t code, const std::string& text)
    : std::runtime_error(text)
    , kind_(kind)
    , code_(code)
{
}

VideoDecoderError VideoDecoderError::unsupportedCodec(std::int32_t codecID)
{
    return {Kind::unsupportedCodec, codecID, "Unsupported video codec (id: " + std::to_string(codecID) + ")"};
}

VideoDecoderError VideoDecoderError::formatDescriptionFailed(std::int32_t status)
{
    return {Kind::formatDescriptionFailed, status, "Format description failed (" + std::to_string(status) + ")"};
}

VideoDecoderError VideoDecoderError::sessionCreationFailed(std::int32_t status)
{
    return {Kind::sessionCreationFailed, status, "Decoder session failed (" + std::to_string(status) + ")"};
}

// The cases with nothing to report carry code 0.
VideoDecoderError VideoDecoderError::noCodecParameters() { return {Kind::noCodecParameters, 0, "No codec parameters"}; }

VideoDecoderError VideoDecoderError::noExtradata() { return {Kind::noExtradata, 0, "Missing codec extradata"}; }

} // namespace brisen

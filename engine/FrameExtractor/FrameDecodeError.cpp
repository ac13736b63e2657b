/*
 * Builds each decode error with its case name as the runtime_error message, so what() spells the
 * same case that kind() returns.
 */
#include "engine/FrameExtractor/FrameDecodeError.h"

namespace brisen {

FrameDecodeError::FrameDecodeError(Kind kind)
    : std::runtime_error(toString(kind))
    , kind_(kind)
{
}

std::string FrameDecodeError::toString(Kind kind)
{
    switch (kind) {
    case Kind::noVideoStream: return "noVideoStream";
    case Kind::noCodecParameters: return "noCodecParameters";
    case Kind::unsupportedCodec: return "unsupportedCodec";
    case Kind::allocationFailed: return "allocationFailed";
    case Kind::decoderOpenFailed: return "decoderOpenFailed";
    }
    // Reached only for a value outside the enum's five cases.
    return "unknown";
}

} // namespace brisen

/*
 * Builds each error's message from its kind, adding the FFmpeg code only for the two open
 * failures, and keeps the kind and code for callers.
 */
#include "engine/Decoder/SubtitleDecoderError.h"

namespace brisen {

SubtitleDecoderError::SubtitleDecoderError(Kind kind, int32_t code)
    : std::runtime_error(describe(kind, code))
    , kind_(kind)
    , code_(code)
{
}

std::string SubtitleDecoderError::describe(Kind kind, int32_t code)
{
    switch (kind) {
    case Kind::openFailed: return "openFailed(code: " + std::to_string(code) + ")";
    case Kind::codecOpenFailed: return "codecOpenFailed(code: " + std::to_string(code) + ")";
    case Kind::noSubtitleStream: return "noSubtitleStream";
    case Kind::noDecoder: return "noDecoder";
    }
    // Reached only for a value outside the enumerators; it reuses the noDecoder text.
    return "noDecoder";
}

} // namespace brisen

/*
 * Builds each session error with its message. The text is fixed and prefixed with the session
 * name, with the caller's reason, codec id or profile numbers spliced in. Each factory passes its
 * Kind and text to the private constructor together, so kind() and what() always describe the same
 * cause.
 */
#include "engine/Video/HLSVideoEngineError.h"

namespace brisen {

// The reason is wrapped in parentheses after the fixed text.
HLSVideoEngineError HLSVideoEngineError::openFailed(const std::string& reason)
{
    return {Kind::openFailed, "HLSVideoEngine: open failed (" + reason + ")"};
}

// The raw codec id is printed in decimal.
HLSVideoEngineError HLSVideoEngineError::unsupportedCodec(uint32_t rawCodecID)
{
    return {Kind::unsupportedCodec,
            "HLSVideoEngine: unsupported codec id " + std::to_string(rawCodecID) + " (only HEVC and H.264 supported)"};
}

// Profile and compatibility id are joined by a dot, e.g. profile 5 with id 0 reads "5.0".
HLSVideoEngineError HLSVideoEngineError::unsupportedDVProfile(int profile, int compatID)
{
    return {Kind::unsupportedDVProfile,
            "HLSVideoEngine: unsupported Dolby Vision profile " + std::to_string(profile) + "." +
                std::to_string(compatID)};
}

// The underlying message is wrapped in parentheses, as for openFailed.
HLSVideoEngineError HLSVideoEngineError::muxerInit(const std::string& underlying)
{
    return {Kind::muxerInit, "HLSVideoEngine: muxer init failed (" + underlying + ")"};
}

HLSVideoEngineError HLSVideoEngineError::noVideoStream()
{
    return {Kind::noVideoStream, "HLSVideoEngine: source has no video stream"};
}

HLSVideoEngineError HLSVideoEngineError::zeroDuration()
{
    return {Kind::zeroDuration, "HLSVideoEngine: source has zero duration (cannot build segment plan)"};
}

HLSVideoEngineError HLSVideoEngineError::alreadyStarted()
{
    return {Kind::alreadyStarted, "HLSVideoEngine: session already started"};
}

HLSVideoEngineError HLSVideoEngineError::notStarted()
{
    return {Kind::notStarted, "HLSVideoEngine: session not started"};
}

} // namespace brisen

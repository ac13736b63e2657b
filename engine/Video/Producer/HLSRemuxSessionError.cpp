/*
 * Builds each HLSRemuxSessionError kind with a fixed message prefixed by the session name and
 * returns it by value.
 */
#include "engine/Video/Producer/HLSRemuxSessionError.h"

namespace brisen {

HLSRemuxSessionError HLSRemuxSessionError::openFailed(const std::string& reason)
{
    // The reason is wrapped in parentheses after the fixed text.
    return {Kind::openFailed, "HLSRemuxSession: open failed (" + reason + ")"};
}

HLSRemuxSessionError HLSRemuxSessionError::unsupportedCodec(uint32_t rawCodecID)
{
    // The codec id is printed as a raw number, not a codec name.
    return {Kind::unsupportedCodec,
            "HLSRemuxSession: unsupported codec id " + std::to_string(rawCodecID) + " (only HEVC and H.264 supported)"};
}

HLSRemuxSessionError HLSRemuxSessionError::unsupportedDVProfile(int profile, int compatID)
{
    // Profile and compatibility id are joined with a dot, e.g. 8 and 1 give "8.1".
    return {Kind::unsupportedDVProfile,
            "HLSRemuxSession: unsupported Dolby Vision profile " + std::to_string(profile) + "." +
                std::to_string(compatID)};
}

HLSRemuxSessionError HLSRemuxSessionError::muxerInit(const std::string& underlying)
{
    // The underlying text is kept verbatim inside the parentheses.
    return {Kind::muxerInit, "HLSRemuxSession: muxer init failed (" + underlying + ")"};
}

HLSRemuxSessionError HLSRemuxSessionError::noVideoStream()
{
    return {Kind::noVideoStream, "HLSRemuxSession: source has no video stream"};
}

HLSRemuxSessionError HLSRemuxSessionError::zeroDuration()
{
    return {Kind::zeroDuration, "HLSRemuxSession: source has zero duration (cannot build segment plan)"};
}

HLSRemuxSessionError HLSRemuxSessionError::alreadyStarted()
{
    return {Kind::alreadyStarted, "HLSRemuxSession: session already started"};
}

HLSRemuxSessionError HLSRemuxSessionError::notStarted()
{
    return {Kind::notStarted, "HLSRemuxSession: session not started"};
}

} // namespace brisen

#pragma once

// FFmpeg option names and values the demuxer sets on its inputs, in one place.
namespace brisen::FFmpegInputKeys {

inline constexpr const char* kFlags = "fflags";
inline constexpr const char* kGeneratePts = "+genpts";
inline constexpr const char* kSkipDurationEstimate = "skip_estimate_duration_from_pts";
inline constexpr const char* kProtocolWhitelist = "protocol_whitelist";
// A local file needs FFmpeg's file protocol and nothing else.
inline constexpr const char* kFileProtocol = "file";
// Format contexts read through an I/O context made by the demuxer (a provider's, or the local
// file's) and need no FFmpeg protocol at all: a list naming none.
inline constexpr const char* kNoProtocol = "none";
inline constexpr const char* kFileURLPrefix = "file:";

} // namespace brisen::FFmpegInputKeys

#pragma once
// LiveSegmentFormatHint: the answer a live ingest reader publishes after its first non-empty
// segment: the FFmpeg input format its demuxer opens, and for packed audio the programme-clock
// timestamp that places the audio beside the video.
//
// forFirstSegment() decides by the reader's role: transport stream serves both roles ("mpegts");
// ID3-tagged packed audio with its PRIV timestamp serves only a companion ("aac"). A companion
// whose ADTS audio cannot be placed on the programme clock throws demuxedAudioNotSupported (the
// host falls back to a player that handles separate renditions), after a log line saying why;
// every other kind throws unsupportedSegmentFormat. Any thread (the ingest loop's).
#include "engine/IO/HLSIngest/LiveIngestRole.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace brisen {

struct LiveSegmentFormatHint {
    std::string hint;                                          // "mpegts" or "aac"
    std::optional<std::int64_t> packedAudioTimestampOffset90k; // packed audio only

    // Throws HLSIngestError.
    static LiveSegmentFormatHint forFirstSegment(std::span<const std::uint8_t> clearBytes, LiveIngestRole role);

    bool operator==(const LiveSegmentFormatHint&) const = default;
};

} // namespace brisen

#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brisen {

// What a live-ingest byte source tells about itself; the remux session tests a companion audio
// reader for it. Implemented by the live HLS ingest readers.
class LiveIngestSourceInfo {
public:
    virtual ~LiveIngestSourceInfo() = default;
    // Starts the ingest when needed and blocks until its first segment is classified (bounded
    // by the ingest's own limit); "mpegts", "aac" for packed audio, or none.
    virtual std::optional<std::string> resolveSegmentFormatHint() = 0;
    // For packed audio: the programme-clock time of the first sample, 90 kHz units.
    virtual std::optional<int64_t> packedAudioTimestampOffset90k() const = 0;
};

} // namespace brisen

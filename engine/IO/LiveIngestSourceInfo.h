#pragma once

#include "engine/IO/IOReader.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace brisen {

// What a live-ingest byte source tells about itself; the load road and the remux session test a
// custom source's reader (and its companion audio reader) for it. Implemented by the live HLS
// ingest readers.
class LiveIngestSourceInfo {
public:
    virtual ~LiveIngestSourceInfo() = default;
    // The target duration (seconds) of the first media playlist the ingest read: the live
    // source's cadence hint. None until that playlist arrived.
    virtual std::optional<double> upstreamTargetDuration() const { return std::nullopt; }
    // The reader of the stream's separate audio rendition, when the chosen variant has one.
    virtual std::shared_ptr<IOReader> companionAudioReader() const { return nullptr; }
    // Starts the ingest when needed and blocks until its first segment is classified (bounded
    // by the ingest's own limit); "mpegts", "aac" for packed audio, or none.
    virtual std::optional<std::string> resolveSegmentFormatHint() = 0;
    // For packed audio: the programme-clock time of the first sample, 90 kHz units.
    virtual std::optional<int64_t> packedAudioTimestampOffset90k() const = 0;
};

} // namespace brisen

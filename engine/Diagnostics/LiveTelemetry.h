#pragma once

#include <cstdint>
#include <optional>

namespace brisen {

// What the engine measures of itself once a second while it plays. Figures of another path
// than the playing one are none.
struct LiveTelemetry {
    std::optional<double> instantBitrateMbps;            // source bytes over the last (up to) 10 s
    std::optional<double> averageBitrateMbps;            // source bytes since the sampler started
    std::optional<double> observedFps;                   // software path: frames enqueued per second
    std::optional<int> droppedFrameCount;                // native path: the latest access-log event's
    std::optional<double> forwardBufferSeconds;          // native path: buffered ahead of the play position
    std::optional<std::int64_t> cachedBytes;             // the native segment cache
    std::optional<double> networkThroughputMbps;         // native: the player's; software: the instant bitrate
    std::optional<std::int64_t> networkTransferredBytes; // native: the player's; software: the demuxer's
    std::optional<double> avSyncGapMs;                   // native path: the producer's last audio/video gap
    int producerRestartCount = 0;
    std::int64_t muxedBytesLifetime = 0;
    std::int64_t serverBytesSentLifetime = 0;
    int serverRequestCount = 0;
    std::int64_t demuxerBytesFetched = 0;
    std::int64_t audioBridgeLiveBytes = 0;
    int rssMb = 0;

    bool operator==(const LiveTelemetry&) const = default;
};

} // namespace brisen

#pragma once
// What the live telemetry sampler reads of the engine, once a second on the main thread. The
// facade implements it over its session, hosts and system player.
#include "engine/Diagnostics/LiveTelemetry.h"
#include "engine/PlaybackBackend.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brisen {

class LiveTelemetrySource {
public:
    // The system player of the native path as one tick sees it.
    struct PlayerSnapshot {
        double currentTime = 0; // s, player time
        float rate = 0;
        std::string timeControl; // "paused", "waiting", "playing" or "unknown"
        std::string waitReason;  // "-" when none
        bool hasItem = false;
        bool likelyToKeepUp = false;
        bool bufferEmpty = false;
        // The loaded ranges' last one, none when there is none.
        std::optional<double> lastLoadedRangeEnd;
        // The item's access log: its latest event and the sum of dropped frames over all.
        bool hasAccessEvent = false;
        std::int64_t droppedFrames = -1;    // latest event; negative: unknown
        double observedBitrate = 0;         // latest event, bits per second
        std::int64_t bytesTransferred = -1; // latest event; negative: unknown
        std::int64_t droppedFramesSum = 0;  // values of 1 or more only
        bool layerReadyForDisplay = false;
        int stallCount = 0;
    };

    virtual ~LiveTelemetrySource() = default;

    virtual PlaybackBackend playbackBackend() const = 0;
    virtual std::int64_t demuxerBytesFetched() const = 0;
    virtual std::int64_t softwareFramesEnqueued() const = 0; // 0 without a software host
    virtual std::optional<PlayerSnapshot> nativePlayer() const = 0;
    virtual double lastAVGapMs() const = 0;
    virtual std::optional<std::int64_t> cachedBytes() const = 0;
    virtual int producerRestartCount() const = 0;
    virtual std::int64_t muxedBytesLifetime() const = 0;
    virtual std::int64_t audioBridgeLiveBytes() const = 0;
    virtual std::int64_t serverBytesSentLifetime() const = 0;
    virtual int serverRequestCount() const = 0;
    virtual int residentMemoryMB() const = 0;
    // The thumbnail gate: one tick with the native backend's forward buffer (none when unknown).
    virtual void recordThumbnailGateTick(bool nativeBackend, std::optional<double> forwardBufferSeconds) = 0;
    // Where the tick's figures go.
    virtual void publishTelemetry(const LiveTelemetry& telemetry) = 0;
};

} // namespace brisen

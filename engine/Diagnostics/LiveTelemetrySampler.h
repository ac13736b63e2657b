#pragma once
// LiveTelemetrySampler: measures the playing engine once a second (at once on start(), then
// every `interval` on the scheduler's clock) and publishes one LiveTelemetry value per tick. The
// same pass writes the "[LagDiag] " line (verbose, category engine) on the native path and feeds
// the frame extractor's thumbnail gate.
//
// Main thread: start(), tick() and the ticks the scheduler triggers (they hop to the main
// queue). The sampler holds its source weakly; ticks do nothing once it is gone. Destroying the
// sampler or stop() ends the loop.
#include "engine/Diagnostics/LiveTelemetrySource.h"
#include "engine/Diagnostics/RollingWindow.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Clock.h"

#include <memory>
#include <optional>

namespace plat {
class Scheduler;
}

namespace brisen {

class LiveTelemetrySampler : public std::enable_shared_from_this<LiveTelemetrySampler> {
public:
    struct Timings {
        plat::Clock::Duration interval = std::chrono::seconds(1);
        double thumbnailGateForwardBuffer = 3.0; // s
    };

    static std::shared_ptr<LiveTelemetrySampler> create(std::weak_ptr<LiveTelemetrySource> source,
                                                        plat::Scheduler& scheduler);
    static std::shared_ptr<LiveTelemetrySampler> create(std::weak_ptr<LiveTelemetrySource> source,
                                                        plat::Scheduler& scheduler, Timings timings);
    ~LiveTelemetrySampler();

    void start();
    void stop();
    // One measurement (what the loop runs).
    void tick();

    // The forward buffer of the native path: the end of the last loaded range less the current
    // time (at least 0); none without an item, a range, or finite times.
    static std::optional<double> nativeForwardBuffer(const LiveTelemetrySource::PlayerSnapshot& player);
    // The lag line without its level and category.
    std::string lagLine(const LiveTelemetrySource::PlayerSnapshot& player, std::optional<double> forwardBuffer,
                        std::optional<double> netMbps, int restarts);

private:
    LiveTelemetrySampler(std::weak_ptr<LiveTelemetrySource> source, plat::Scheduler& scheduler, Timings timings);
    void scheduleNext();
    void fillNative(const LiveTelemetrySource& source, LiveTelemetry& t);
    void fillSoftware(const LiveTelemetrySource& source, LiveTelemetry& t, std::int64_t demuxerBytes);

    const std::weak_ptr<LiveTelemetrySource> source_;
    plat::Scheduler& scheduler_;
    const Timings timings_;
    plat::CancelToken token_;

    RollingWindow<std::int64_t> byteWindow_{10};
    RollingWindow<std::int64_t> frameWindow_{10};
    std::int64_t lastDemuxerBytes_ = 0;
    std::int64_t lastFramesEnqueued_ = 0;
    std::optional<plat::Clock::TimePoint> sessionStartTime_;
    std::int64_t sessionStartBytes_ = 0;
    std::optional<double> lagLastClock_;
    std::int64_t lagLastDroppedSum_ = 0;
};

} // namespace brisen

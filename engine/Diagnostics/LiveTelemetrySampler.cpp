/*
 * The sampler runs a self-rescheduling loop. start() resets the per-session baselines and rolling
 * windows, ticks at once and schedules the next tick. Each scheduled callback hops to the main
 * queue and checks that the sampler still exists and its token is not cancelled, then ticks and
 * schedules again, so only one timer is pending at a time. A tick turns counter deltas into
 * windowed rates and fills the path-specific figures for the current backend. It then feeds the
 * thumbnail gate and hands one LiveTelemetry value to the source. The windows and the last-seen
 * counters carry state from one tick to the next.
 */
#include "engine/Diagnostics/LiveTelemetrySampler.h"

#include "engine/Diagnostics/EngineLog.h"
#include "platform/Dispatch/DispatchQueue.h"
#include "platform/Dispatch/Scheduler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brisen {

namespace {

std::string lagFixed(const char* pattern, std::optional<double> value)
{
    // A missing or non-finite value shows as "-". Otherwise the value is formatted with the printf
    // pattern into at most 63 characters.
    if (!value || !std::isfinite(*value)) return "-";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, *value);
    return buffer;
}

} // namespace

std::shared_ptr<LiveTelemetrySampler> LiveTelemetrySampler::create(std::weak_ptr<LiveTelemetrySource> source,
                                                                   plat::Scheduler& scheduler)
{
    return create(std::move(source), scheduler, Timings{});
}

std::shared_ptr<LiveTelemetrySampler> LiveTelemetrySampler::create(std::weak_ptr<LiveTelemetrySource> source,
                                                                   plat::Scheduler& scheduler, Timings timings)
{
    // Uses plain new because the constructor is private. The result must be owned by a shared_ptr,
    // since scheduleNext relies on weak_from_this.
    return std::shared_ptr<LiveTelemetrySampler>(new LiveTelemetrySampler(std::move(source), scheduler, timings));
}

LiveTelemetrySampler::LiveTelemetrySampler(std::weak_ptr<LiveTelemetrySource> source, plat::Scheduler& scheduler,
                                           Timings timings)
    : source_(std::move(source))
    , scheduler_(scheduler)
    , timings_(timings)
{
}

LiveTelemetrySampler::~LiveTelemetrySampler() { stop(); }

void LiveTelemetrySampler::stop() { token_.cancel(); }

void LiveTelemetrySampler::start()
{
    // Cancels the running loop's token first, then installs a fresh one, so the new loop's own
    // checks do not see that cancel.
    stop();
    token_ = plat::CancelToken();
    byteWindow_.reset();
    frameWindow_.reset();
    const auto source = source_.lock();
    // Sets the baseline to the current count, so the first delta does not include bytes fetched
    // before start. It is 0 when the source is already gone.
    lastDemuxerBytes_ = source ? source->demuxerBytesFetched() : 0;
    lastFramesEnqueued_ = 0;
    sessionStartTime_ = scheduler_.clock().now();
    sessionStartBytes_ = 0;
    lagLastClock_.reset();
    lagLastDroppedSum_ = 0;
    // Ticks immediately so figures appear without waiting one interval.
    tick();
    scheduleNext();
}

void LiveTelemetrySampler::scheduleNext()
{
    // The copy means each callback checks the token of the loop that scheduled it, not one
    // installed by a later start().
    const auto token = token_;
    scheduler_.schedule(
        timings_.interval,
        [weak = weak_from_this(), token] {
            plat::DispatchQueue::main().async([weak, token] {
                const auto self = weak.lock();
                if (!self || token.isCancelled()) return;
                self->tick();
                // Rescheduling after the tick keeps a single pending timer, so ticks are spaced by
                // the interval plus the hop to the main queue.
                self->scheduleNext();
            });
        },
        token);
}

void LiveTelemetrySampler::tick()
{
    const auto source = source_.lock();
    if (!source) return;
    const std::int64_t d = source->demuxerBytesFetched();
    const std::int64_t delta = d - lastDemuxerBytes_;
    lastDemuxerBytes_ = d;
    // The first tick that sees a nonzero byte count becomes the baseline for the average rate.
    if (sessionStartBytes_ == 0) sessionStartBytes_ = d;
    // A counter that goes backwards (5,000,000 then 1,000,000) pushes 0 rather than a negative
    // delta.
    byteWindow_.push(std::max<std::int64_t>(delta, 0));

    LiveTelemetry t;
    const std::size_t n = byteWindow_.count();
    // Treats each sample as one second. Ten samples summing 12,500,000 bytes give 12,500,000 × 8 /
    // 10 / 1,000,000 = 10 Mbps.
    if (n >= 2) t.instantBitrateMbps = double(byteWindow_.sum()) * 8.0 / double(n) / 1'000'000.0;
    if (sessionStartTime_) {
        const double elapsed = std::chrono::duration<double>(scheduler_.clock().now() - *sessionStartTime_).count();
        t.averageBitrateMbps =
            double(std::max<std::int64_t>(d - sessionStartBytes_, 0)) * 8.0 / std::max(elapsed, 0.5) / 1'000'000.0;
    }
    const PlaybackBackend backend = source->playbackBackend();
    if (backend == PlaybackBackend::native)
        fillNative(*source, t);
    else if (backend == PlaybackBackend::software)
        fillSoftware(*source, t, d);
    // The gate is fed on every tick. The forward buffer is none unless fillNative set it.
    source->recordThumbnailGateTick(backend == PlaybackBackend::native, t.forwardBufferSeconds);

    t.cachedBytes = source->cachedBytes();
    t.producerRestartCount = source->producerRestartCount();
    t.serverBytesSentLifetime = source->serverBytesSentLifetime();
    t.serverRequestCount = source->serverRequestCount();
    t.muxedBytesLifetime = source->muxedBytesLifetime();
    t.audioBridgeLiveBytes = source->audioBridgeLiveBytes();
    t.demuxerBytesFetched = d;
    t.rssMb = source->residentMemoryMB();
    source->publishTelemetry(t);
}

void LiveTelemetrySampler::fillNative(const LiveTelemetrySource& source, LiveTelemetry& t)
{
    t.avSyncGapMs = source.lastAVGapMs();
    const auto player = source.nativePlayer();
    if (!player) return;
    if (player->hasAccessEvent) {
        // Negative values mean unknown and leave the field none. Bitrate is kept only when it is
        // positive and finite.
        if (player->droppedFrames >= 0) t.droppedFrameCount = int(player->droppedFrames);
        if (player->observedBitrate > 0 && std::isfinite(player->observedBitrate))
            t.networkThroughputMbps = player->observedBitrate / 1'000'000.0;
        if (player->bytesTransferred >= 0) t.networkTransferredBytes = player->bytesTransferred;
    }
    t.forwardBufferSeconds = nativeForwardBuffer(*player);
    // Written on every native tick at verbose level. It must follow nativeForwardBuffer, because
    // the line includes that value.
    EngineLog::emit(lagLine(*player, t.forwardBufferSeconds, t.instantBitrateMbps, source.producerRestartCount()),
                    EngineLog::Category::engine, EngineLog::Level::verbose);
}

void LiveTelemetrySampler::fillSoftware(const LiveTelemetrySource& source, LiveTelemetry& t, std::int64_t demuxerBytes)
{
    const std::int64_t frames = source.softwareFramesEnqueued();
    frameWindow_.push(std::max<std::int64_t>(frames - lastFramesEnqueued_, 0));
    lastFramesEnqueued_ = frames;
    // Average frames per tick over up to ten ticks; it needs two samples, as the bitrate does.
    if (frameWindow_.count() >= 2) t.observedFps = double(frameWindow_.sum()) / double(frameWindow_.count());
    t.networkThroughputMbps = t.instantBitrateMbps;
    t.networkTransferredBytes = demuxerBytes;
}

std::optional<double> LiveTelemetrySampler::nativeForwardBuffer(const LiveTelemetrySource::PlayerSnapshot& player)
{
    if (!player.hasItem || !player.lastLoadedRangeEnd) return std::nullopt;
    if (!std::isfinite(*player.lastLoadedRangeEnd) || !std::isfinite(player.currentTime)) return std::nullopt;
    // End 42.5 and time 40.0 give 2.5. A play position past the loaded end gives 0.
    return std::max(*player.lastLoadedRangeEnd - player.currentTime, 0.0);
}

std::string LiveTelemetrySampler::lagLine(const LiveTelemetrySource::PlayerSnapshot& player,
                                          std::optional<double> forwardBuffer, std::optional<double> netMbps,
                                          int restarts)
{
    std::optional<double> clock, clockDelta;
    if (std::isfinite(player.currentTime)) {
        clock = player.currentTime;
        // The clock delta needs a previous finite clock. A non-finite time leaves the stored clock
        // unchanged, and start() clears it.
        if (lagLastClock_) clockDelta = *clock - *lagLastClock_;
        lagLastClock_ = clock;
    }
    // Counts dropped frames since the previous lag line. The first line after start() shows the
    // whole sum as the delta.
    const std::int64_t dropDelta = player.droppedFramesSum - lagLastDroppedSum_;
    lagLastDroppedSum_ = player.droppedFramesSum;
    return "[LagDiag] clk=" + lagFixed("%.2f", clock) + " dclk=" + lagFixed("%.2f", clockDelta) + " " +
        "tcs=" + player.timeControl + " rate=" + lagFixed("%.2f", double(player.rate)) +
        " wait=" + (player.waitReason.empty() ? "-" : player.waitReason) + " " +
        "fwd=" + lagFixed("%.1f", forwardBuffer) + " " + "keepUp=" + (player.likelyToKeepUp ? "y" : "n") +
        " empty=" + (player.bufferEmpty ? "y" : "n") + " " + "drop=" + std::to_string(player.droppedFramesSum) + "+" +
        std::to_string(dropDelta) + " stall=" + std::to_string(player.stallCount) + " " +
        "ready=" + (player.layerReadyForDisplay ? "y" : "n") + " " + "thermal=unknown" +
        " net=" + lagFixed("%.1f", netMbps) + " " + "restarts=" + std::to_string(restarts);
}

} // namespace brisen

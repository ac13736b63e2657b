#pragma once

#include "engine/FrameExtractor/FrameCache.h"
#include "engine/FrameExtractor/FrameDecodeContext.h"
#include "engine/FrameExtractor/FrameMode.h"
#include "platform/Dispatch/AsyncEvent.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Clock.h"

#include <QImage>
#include <QSizeF>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace plat {
class DispatchQueue;
class Scheduler;
} // namespace plat

namespace brisen {

struct FrameExtractorTimings {
    plat::Clock::Duration idleInterval = std::chrono::seconds(10); // quiet time before the decoder closes
};

struct FrameExtractorEnvironment {
    plat::Scheduler* scheduler = nullptr; // the idle timer's; null: the system scheduler
    FrameExtractorTimings timings{};
    FrameCache::Limits cacheLimits{};
};

// Pictures of a source away from the playhead: scrub thumbnails (small, one-second buckets,
// refused while the playing session is short of buffer) and snapshots (the exact frame at or
// after a time, fitted into a bound). It owns one FrameDecodeContext and runs every FFmpeg step
// (open, decode, close) on its own serial queue ("com.brisenengine.frameextractor"), never on
// the caller's thread. It keeps a small least-recently-used cache of finished images, cancels
// the decode of a request when a newer one misses the cache (both modes share one token), closes
// its decoder after `idleInterval` without requests, and can be shut down for good.
//
// Threads: the members are called on the Qt main thread (the extractor's state lives there, as
// the facade's does); requests may overlap: each one suspends while its job runs on the queue.
// Held by std::shared_ptr (make() builds it); a running request keeps its extractor alive.
//
// Failures: nothing throws. Every failure is a null image: shut down, yielded, open failure
// (logged as "[FrameExtractor] open failed: ..."; the next request opens afresh), no frame
// before the end of the data, a read error, a cancelled request, a failed conversion. A request
// superseded while it decoded may still hand its own caller the image; it is not cached.
class FrameExtractor : public std::enable_shared_from_this<FrameExtractor> {
public:
    // True while thumbnail misses must be refused; called on the main thread.
    using YieldSignal = std::function<bool()>;

    using Timings = FrameExtractorTimings;
    using Environment = FrameExtractorEnvironment;

    static std::shared_ptr<FrameExtractor> make(std::unique_ptr<FrameDecodeContext> context,
                                                YieldSignal yieldWhile = nullptr, Environment environment = {});
    static std::shared_ptr<FrameExtractor> make(std::string url, FrameDecodeContext::HeaderMap httpHeaders,
                                                YieldSignal yieldWhile = nullptr, Environment environment = {},
                                                Demuxer::NetworkSettings network = {});
    static std::shared_ptr<FrameExtractor> make(std::shared_ptr<IOReader> reader, std::optional<std::string> formatHint,
                                                YieldSignal yieldWhile = nullptr, Environment environment = {});
    // Cancels what runs, then lets the queue close the context before its thread ends.
    ~FrameExtractor();
    FrameExtractor(const FrameExtractor&) = delete;
    FrameExtractor& operator=(const FrameExtractor&) = delete;

    // The frame the seek lands on, `maxWidth` pixels wide (never upscaled).
    QCoro::Task<QImage> thumbnail(double seconds, int maxWidth);
    // The first frame at or after `seconds`, its width fitted into `maxSize` (none: full size).
    QCoro::Task<QImage> snapshot(double seconds, std::optional<QSizeF> maxSize = std::nullopt);
    // Opens the context ahead of the first request (an open failure is dropped silently).
    QCoro::Task<void> prewarm();
    // Ends the extractor for good: every later request returns a null image at once. Returns
    // once the context is closed.
    QCoro::Task<void> shutdown();

    bool isShutDown() const { return isShutDown_; }
    // The yield rule: a restart in flight, or fewer than three healthy ticks in a row.
    static bool shouldYield(bool restartInFlight, int consecutiveHealthyTicks);

private:
    FrameExtractor(std::shared_ptr<FrameDecodeContext> context, YieldSignal yieldWhile, Environment environment);

    QCoro::Task<QImage> produce(double seconds, FrameMode mode, int targetWidth, std::optional<QSizeF> maxSize);
    // A job on the decode queue whose result a request awaits.
    template <class R>
    struct QueueJob {
        plat::AsyncEvent done;
        R value{};
    };
    template <class R>
    std::shared_ptr<QueueJob<R>> post(std::function<R()> work);
    void scheduleIdleClose();
    void idleClose(std::uint64_t generation);

    // Fixed after construction; the context is touched only on the queue.
    const std::shared_ptr<FrameDecodeContext> context_;
    const YieldSignal yieldWhile_;
    plat::Scheduler& scheduler_;
    const Timings timings_;
    std::unique_ptr<plat::DispatchQueue> decodeQueue_;

    // Main thread only.
    FrameCache cache_;
    std::optional<plat::CancelToken> currentToken_;
    bool isShutDown_ = false;
    plat::CancelToken idleTimer_;
    std::uint64_t idleGeneration_ = 0;
};

} // namespace brisen

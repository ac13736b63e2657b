/*
 * Serves thumbnails and snapshots on the main thread. Each request checks shutdown, then the
 * cache, then (thumbnails only) the yield signal. It then posts a runDecodeJob to the serial
 * decode queue and suspends until the job's AsyncEvent fires. The job opens the shared context
 * when it is closed, decodes with the request's token as its cancel check, and logs one verbose
 * miss line. Each request that gets past the shutdown and yield checks re-arms the idle timer;
 * when the timer fires, a generation check decides whether to clear the cache and queue a close.
 * Shutdown and the destructor also close through the queue, so the context is touched only there.
 */
#include "engine/FrameExtractor/FrameExtractor.h"

#include "engine/Diagnostics/EngineLog.h"
#include "engine/FrameExtractor/ExtractorYieldState.h"
#include "engine/Support/NumberText.h"
#include "platform/Dispatch/AsyncEvent.h"
#include "platform/Dispatch/DispatchQueue.h"
#include "platform/Dispatch/Scheduler.h"

#include <chrono>
#include <exception>

namespace brisen {

namespace {

constexpr const char* kQueueLabel = "com.brisenengine.frameextractor";

void logExtractor(const std::string& line, EngineLog::Level level)
{
    EngineLog::emit("[FrameExtractor] " + line, EngineLog::Category::swPlayback, level);
}

// The copied arguments of one request, captured by value into the queued job so the job reads no
// extractor state.
struct DecodeRequest {
    double seconds = 0;
    FrameMode mode = FrameMode::thumbnail;
    int targetWidth = 0;
    std::optional<QSizeF> maxSize;
};

// One decode job on the extractor's queue: open when needed, decode, log the miss.
QImage runDecodeJob(FrameDecodeContext& context, const plat::CancelToken& token, const DecodeRequest& request)
{
    // A request cancelled before the queue reached it skips opening and decoding and logs nothing.
    if (token.isCancelled()) return {};
    const auto started = std::chrono::steady_clock::now();
    // Taken before any open, so the miss line can report whether this job reopened the decoder and
    // how many bytes the whole job fetched.
    const bool wasOpen = context.isOpen();
    const int64_t bytesBefore = context.bytesFetched();
    if (!wasOpen) {
        try {
            context.open();
        } catch (const std::exception& e) {
            // An open failure is logged at info level and becomes a null image rather than an
            // exception escaping the queue.
            logExtractor(std::string("open failed: ") + e.what(), EngineLog::Level::info);
            return {};
        }
    }
    // The decoder polls the token through this check, so a newer request's cancel can stop a
    // decode midway.
    QImage image = context.decodeFrame(request.seconds, request.mode, request.targetWidth, request.maxSize,
                                       [token] { return token.isCancelled(); });
    const double tookMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    logExtractor("miss mode=" + toString(request.mode) + " t=" + numberText("%.2f", request.seconds) + "s took=" +
                     numberText("%.0f", tookMs) + "ms bytes=" + std::to_string(context.bytesFetched() - bytesBefore) +
                     " reopened=" + (wasOpen ? "n" : "y") + " image=" + (image.isNull() ? "nil" : "ok") +
                     " cancelled=" + (token.isCancelled() ? "y" : "n"),
                 EngineLog::Level::verbose);
    return image;
}

} // namespace

std::shared_ptr<FrameExtractor> FrameExtractor::make(std::unique_ptr<FrameDecodeContext> context,
                                                     YieldSignal yieldWhile, Environment environment)
{
    // Uses new because the constructor is private; the shared context lets queued jobs keep it
    // alive past the extractor.
    return std::shared_ptr<FrameExtractor>(new FrameExtractor(std::shared_ptr<FrameDecodeContext>(std::move(context)),
                                                              std::move(yieldWhile), environment));
}

std::shared_ptr<FrameExtractor> FrameExtractor::make(std::string url, FrameDecodeContext::HeaderMap httpHeaders,
                                                     YieldSignal yieldWhile, Environment environment,
                                                     Demuxer::NetworkSettings network)
{
    return make(std::make_unique<FrameDecodeContext>(std::move(url), std::move(httpHeaders), std::move(network)),
                std::move(yieldWhile), environment);
}

std::shared_ptr<FrameExtractor> FrameExtractor::make(std::shared_ptr<IOReader> reader,
                                                     std::optional<std::string> formatHint, YieldSignal yieldWhile,
                                                     Environment environment)
{
    return make(std::make_unique<FrameDecodeContext>(std::move(reader), std::move(formatHint)), std::move(yieldWhile),
                environment);
}

// A null environment scheduler falls back to the system scheduler; the one given must outlive the
// extractor.
FrameExtractor::FrameExtractor(std::shared_ptr<FrameDecodeContext> context, YieldSignal yieldWhile,
                               Environment environment)
    : context_(std::move(context))
    , yieldWhile_(std::move(yieldWhile))
    , scheduler_(environment.scheduler ? *environment.scheduler : plat::Scheduler::system())
    , timings_(environment.timings)
    , decodeQueue_(std::make_unique<plat::DispatchQueue>(kQueueLabel))
    , cache_(environment.cacheLimits)
{
}

FrameExtractor::~FrameExtractor()
{
    idleTimer_.cancel();
    if (currentToken_) currentToken_->cancel();
    // The context is closed and released on the queue; the queue's destructor waits for it.
    decodeQueue_->async([context = context_] { context->close(); });
}

// With three healthy ticks required, (false, 2) gives true and (false, 3) gives false; a restart
// in flight yields at any count.
bool FrameExtractor::shouldYield(bool restartInFlight, int consecutiveHealthyTicks)
{
    return restartInFlight || consecutiveHealthyTicks < ExtractorYieldState::healthyTicksRequired;
}

QCoro::Task<QImage> FrameExtractor::thumbnail(double seconds, int maxWidth)
{
    return produce(seconds, FrameMode::thumbnail, maxWidth, std::nullopt);
}

QCoro::Task<QImage> FrameExtractor::snapshot(double seconds, std::optional<QSizeF> maxSize)
{
    // Snapshots pass width 0; their size comes only from maxSize.
    return produce(seconds, FrameMode::snapshot, 0, maxSize);
}

template <class R>
std::shared_ptr<FrameExtractor::QueueJob<R>> FrameExtractor::post(std::function<R()> work)
{
    // Shared by the queued lambda and the awaiting request; value is written before done is set,
    // so the reader after wait() sees it.
    auto job = std::make_shared<QueueJob<R>>();
    decodeQueue_->async([job, work = std::move(work)] {
        job->value = work();
        job->done.set();
    });
    return job;
}

QCoro::Task<QImage> FrameExtractor::produce(double seconds, FrameMode mode, int targetWidth,
                                            std::optional<QSizeF> maxSize)
{
    const auto self = shared_from_this(); // alive across the await
    if (isShutDown_) co_return QImage();
    // A hit also re-arms the idle timer, so scrubbing among cached times keeps the decoder open.
    if (auto hit = cache_.get(mode, seconds)) {
        scheduleIdleClose();
        co_return *hit;
    }
    // Only thumbnail misses yield; snapshots and cache hits are served even while playback is
    // starved.
    if (mode == FrameMode::thumbnail && yieldWhile_ && yieldWhile_()) {
        logExtractor("thumbnail yielded: playback pipeline starved", EngineLog::Level::verbose);
        co_return QImage();
    }
    // One slot serves both modes, so a snapshot miss cancels a running thumbnail decode and vice
    // versa.
    if (currentToken_) currentToken_->cancel();
    const plat::CancelToken token;
    currentToken_ = token;
    const DecodeRequest request{seconds, mode, targetWidth, maxSize};
    // (The job is posted by a plain function and awaited here: a callable handed to a
    // coroutine by value does not survive reliably with this compiler.)
    const auto job =
        post<QImage>([context = context_, token, request] { return runDecodeJob(*context, token, request); });
    co_await job->done.wait();
    QImage image = job->value;
    // An image whose token was cancelled during the decode still goes to this caller but stays out
    // of the cache.
    if (!image.isNull() && !token.isCancelled()) cache_.set(image, mode, seconds);
    scheduleIdleClose();
    co_return image;
}

QCoro::Task<void> FrameExtractor::prewarm()
{
    const auto self = shared_from_this();
    if (isShutDown_) co_return;
    // Open failures are swallowed; the bool exists only to give the job a value type.
    const auto job = post<bool>([context = context_] {
        try {
            context->open();
        } catch (const std::exception&) {
        }
        return true;
    });
    co_await job->done.wait();
    scheduleIdleClose();
}

QCoro::Task<void> FrameExtractor::shutdown()
{
    const auto self = shared_from_this();
    idleTimer_.cancel();
    // Set before the await, so requests arriving while the close is pending already return null.
    isShutDown_ = true;
    if (currentToken_) currentToken_->cancel();
    cache_.clear();
    const auto job = post<bool>([context = context_] {
        context->close();
        return true;
    });
    co_await job->done.wait();
}

void FrameExtractor::scheduleIdleClose()
{
    if (isShutDown_) return;
    idleTimer_.cancel();
    // Each arm bumps the generation; a timer hop that lands after a newer arm sees a stale number
    // and does nothing.
    const std::uint64_t generation = ++idleGeneration_;
    // Only a weak reference is captured, so a pending timer never keeps a dropped extractor alive.
    std::weak_ptr<FrameExtractor> weak = weak_from_this();
    idleTimer_ = scheduler_.schedule(timings_.idleInterval, [weak, generation] {
        // Hops to the main queue because idleGeneration_ and the cache live on the main thread.
        plat::DispatchQueue::main().async([weak, generation] {
            if (const auto self = weak.lock()) self->idleClose(generation);
        });
    });
}

void FrameExtractor::idleClose(std::uint64_t generation)
{
    // A request that came after the timer fired owns the idle timer now.
    if (generation != idleGeneration_ || isShutDown_) return;
    // Emptied together with the decoder, so the next request decodes afresh.
    cache_.clear();
    decodeQueue_->async([context = context_] { context->close(); });
}

} // namespace brisen

/*
 * Serves an HLS session's segment list and segment files out of a SegmentCache. For VOD the list
 * is fixed at construction; for live it grows through appendLiveSegment and slides a window whose
 * evictions run on a dispatch queue. serveSegment picks one of three answers: a cached file, a
 * bounded wait for the running producer, or a producer restart through the session's callbacks.
 * That choice rests on the cache's stored range, its high-water mark and the last restart index.
 * stateLock_ guards the list, the counters and lastRestartIndex_. firstSegmentMutex_ and its
 * condition wake the live waits.
 */
#include "engine/Video/Producer/VideoSegmentProvider.h"

#include "engine/Diagnostics/EngineLog.h"
#include "engine/Support/NumberText.h"
#include "engine/Video/Muxing/SegmentCache.h"
#include "platform/Dispatch/DispatchQueue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace brisen {

namespace {

void logProvider(const std::string& line) { EngineLog::emit(line, EngineLog::Category::session); }

std::chrono::steady_clock::time_point after(double seconds)
{
    // The seconds are clamped to [0, 1e7], so a negative or huge timing cannot overflow the
    // duration cast.
    return std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
               std::chrono::duration<double>(std::clamp(seconds, 0.0, 1e7)));
}

} // namespace

// Shortens the hole, long-wait and reposition timings. Every other timing keeps its default.
VideoSegmentProvider::Timings VideoSegmentProvider::Timings::forSystemPlayer()
{
    Timings t;
    t.holeWaitSeconds = 1.0;
    t.longWaitSeconds = 8.0;
    t.repositionWaitSlice = 2.0;
    t.repositionRideCapSeconds = 6.0;
    return t;
}

VideoSegmentProvider::Timings VideoSegmentProvider::Timings::scaled(double factor) const
{
    Timings t = *this;
    // Every wait and poll period is scaled, the subtitle ones included. A factor of 0.5 halves
    // each of them.
    for (double* d : {&t.holeWaitSeconds, &t.longWaitSeconds, &t.repositionWaitSlice, &t.repositionRideCapSeconds,
                      &t.subtitleSegmentWaitSeconds, &t.subtitleWholeProgramWaitSeconds, &t.subtitlePollSeconds})
        *d *= factor;
    return t;
}

VideoSegmentProvider::VideoSegmentProvider(std::shared_ptr<SegmentCache> cache, std::vector<Segment> segments,
                                           Attributes attributes, Session session, Subtitles subtitles, Timings timings)
    : cache_(std::move(cache))
    , attributes_(std::move(attributes))
    , session_(std::move(session))
    , subtitles_(std::move(subtitles))
    , timings_(timings)
    , segments_(std::move(segments))
    , lastRestartIndex_(session_.initialRestartIndex)
{
    // Only a live provider gets an eviction queue. notePlaylistBuild reaches the queue only on its
    // live path.
    if (attributes_.isLive) evictQueue_ = std::make_unique<plat::DispatchQueue>("hls.evict");
}

VideoSegmentProvider::~VideoSegmentProvider() = default;

// --- Segment list and live window ---

std::int64_t VideoSegmentProvider::listLength() const
{
    std::lock_guard guard(stateLock_);
    return static_cast<std::int64_t>(segments_.size());
}

std::int64_t VideoSegmentProvider::segmentCount() const { return listLength(); }

std::optional<Segment> VideoSegmentProvider::segment(std::int64_t index) const
{
    std::lock_guard guard(stateLock_);
    if (index < 0 || index >= static_cast<std::int64_t>(segments_.size())) return std::nullopt;
    return segments_[static_cast<std::size_t>(index)];
}

void VideoSegmentProvider::appendLiveSegment(std::int64_t index, double startSeconds, double durationSeconds,
                                             bool discontinuous)
{
    {
        std::lock_guard guard(stateLock_);
        const auto length = static_cast<std::int64_t>(segments_.size());
        // Only the next index is accepted. A repeated or skipped index is logged and dropped, so
        // the list stays contiguous from 0.
        if (index != length) {
            logProvider("[HLSRemuxSession] live segment append out of order: got index=" + std::to_string(index) +
                        ", expected " + std::to_string(length) + "; ignoring");
            return;
        }
        segments_.push_back({0, 0, startSeconds, durationSeconds, discontinuous});
    }
    // Notifying under firstSegmentMutex_ means a waiter that has just checked the list length
    // cannot miss this wakeup.
    std::lock_guard guard(firstSegmentMutex_);
    firstSegmentCondition_.notify_all();
}

HLSSegmentProvider::PlaylistBuild VideoSegmentProvider::notePlaylistBuild()
{
    std::int64_t evictBound = -1;
    PlaylistBuild build;
    {
        std::lock_guard guard(stateLock_);
        // Every call bumps the refresh counter. VOD returns at once with the whole list, first
        // visible 0 and no eviction.
        ++refreshCounter_;
        const auto n = static_cast<std::int64_t>(segments_.size());
        if (!attributes_.isLive) return {n, 0, refreshCounter_, false, 0};
        // Example: a window of 6 segments with 10 listed gives a first visible index of 4. The
        // window only moves forward, and each discontinuous segment that slides out raises the
        // discontinuity sequence.
        const auto first = std::max<std::int64_t>(n - attributes_.liveWindowSizing.windowSegmentCount(), 0);
        if (first > liveFirstVisible_) {
            for (auto i = liveFirstVisible_; i < first; ++i)
                if (segments_[static_cast<std::size_t>(i)].discontinuous) ++discontinuitySequence_;
            liveFirstVisible_ = first;
            evictBound = first;
        }
        build = {n, liveFirstVisible_, refreshCounter_, false, discontinuitySequence_};
    }
    // Eviction is posted after the lock is released, so cache work never runs under stateLock_.
    // The lambda holds its own reference to the cache.
    if (evictBound >= 0) evictQueue_->async([cache = cache_, evictBound] { cache->evictBelow(evictBound); });
    return build;
}

std::int64_t VideoSegmentProvider::segmentIndexForPlaylistTime(double seconds) const
{
    std::lock_guard guard(stateLock_);
    // Zero, negative or NaN seconds map to segment 0. Example: with durations 6,6,6, 6 s maps to
    // index 1 and 20 s to the last index, 2.
    if (segments_.empty() || !(seconds > 0)) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        sum += segments_[i].durationSeconds;
        if (seconds < sum) return static_cast<std::int64_t>(i);
    }
    return static_cast<std::int64_t>(segments_.size()) - 1;
}

std::optional<VideoSegmentProvider::ThumbnailSegment> VideoSegmentProvider::liveThumbnailSegment(double seconds) const
{
    if (!attributes_.isLive) return std::nullopt;
    std::vector<Segment> copy;
    {
        std::lock_guard guard(stateLock_);
        // The list is copied under the lock so the cache lookup below runs without stateLock_. The
        // search goes newest first. A segment no longer stored yields nothing.
        copy = segments_;
    }
    for (auto i = static_cast<std::int64_t>(copy.size()) - 1; i >= 0; --i) {
        const auto& s = copy[static_cast<std::size_t>(i)];
        if (s.startSeconds <= seconds && seconds < s.startSeconds + s.durationSeconds) {
            const auto file = cache_->storedFile(i);
            if (!file) return std::nullopt;
            return ThumbnailSegment{i, s.startSeconds, *file};
        }
    }
    return std::nullopt;
}

void VideoSegmentProvider::cancelWaiters()
{
    std::lock_guard guard(firstSegmentMutex_);
    // The flag is never cleared, so every current and later live wait returns early.
    waitersCancelled_ = true;
    firstSegmentCondition_.notify_all();
}

std::uint64_t VideoSegmentProvider::mediaFetchCount() const
{
    std::lock_guard guard(stateLock_);
    return mediaFetchCount_;
}

std::int64_t VideoSegmentProvider::lastRestartIndex() const
{
    std::lock_guard guard(stateLock_);
    return lastRestartIndex_;
}

// --- Live waits ---

bool VideoSegmentProvider::waitForFirstLiveSegment(double timeoutSeconds)
{
    // VOD has its segments already, so it reports ready at once.
    if (!attributes_.isLive) return true;
    const auto deadline = after(timeoutSeconds);
    std::unique_lock lock(firstSegmentMutex_);
    while (true) {
        if (waitersCancelled_) return false;
        // Two segments are wanted before the first playlist. listLength takes stateLock_ while
        // firstSegmentMutex_ is held; appendLiveSegment releases stateLock_ before taking
        // firstSegmentMutex_, so the two locks are never taken in opposite orders.
        if (listLength() > 1) return true;
        if (firstSegmentCondition_.wait_until(lock, deadline) == std::cv_status::timeout) break;
    }
    const auto length = listLength();
    // After a timeout, zero segments fail the wait and one segment succeeds with a warning.
    if (length == 0) return false;
    if (length == 1)
        logProvider(
            "[HLSRemuxSession] WARNING: live startup degraded, serving first playlist with 1/2 segments after " +
            numberText("%.0f", timeoutSeconds) + "s timeout (no startup cushion)");
    return true;
}

void VideoSegmentProvider::waitForLiveSegment(std::int64_t index, double timeoutSeconds)
{
    // Returns silently on timeout or cancel, so the caller has to check the list again itself.
    const auto deadline = after(timeoutSeconds);
    std::unique_lock lock(firstSegmentMutex_);
    while (!waitersCancelled_ && !(index < listLength())) {
        if (firstSegmentCondition_.wait_until(lock, deadline) == std::cv_status::timeout) return;
    }
}

// --- Segment serving ---

void VideoSegmentProvider::handleTargetChange(std::int64_t index)
{
    {
        std::lock_guard guard(stateLock_);
        ++mediaFetchCount_;
    }
    // Every request re-declares the cache's target. A proactive restart happens only when there
    // was a previous target, the new index is more than two below it, and a restart handler
    // exists. Example: previous 10 and index 7 restarts unless 7 is stored; index 8 does not.
    const auto previous = cache_->currentTargetIndex();
    cache_->declareTarget(index);
    if (previous < 0 || index >= previous - 2 || !session_.restartHandler) return;
    if (cache_->storedFile(index)) {
        logProvider("[HLSRemuxSession] declareTarget backward jump " + std::to_string(previous) + " -> " +
                    std::to_string(index) + ": resident in cache, no restart");
        return;
    }
    logProvider("[HLSRemuxSession] declareTarget backward jump " + std::to_string(previous) + " \u2192 " +
                std::to_string(index) + ", proactively restarting producer");
    {
        std::lock_guard guard(stateLock_);
        lastRestartIndex_ = index;
    }
    session_.restartHandler(index);
    // The high-water mark is reset so the old producer's progress no longer counts in
    // serveSegment's checks.
    cache_->resetHighestStoredIndex();
}

std::optional<std::filesystem::path> VideoSegmentProvider::mediaSegmentURL(std::int64_t index)
{
    // Hands back the stored file without any wait, after declaring the target.
    if (index < 0 || index >= listLength()) return std::nullopt;
    handleTargetChange(index);
    return cache_->storedFile(index);
}

// Serves one segment file, or nothing. A live index that has fallen below the window gets an
// immediate miss.
std::optional<SegmentFile> VideoSegmentProvider::serveSegment(std::int64_t index)
{
    if (index < 0 || index >= listLength()) return std::nullopt;
    if (attributes_.isLive) {
        std::int64_t firstVisible = 0;
        {
            std::lock_guard guard(stateLock_);
            firstVisible = liveFirstVisible_;
        }
        if (index < firstVisible) {
            logProvider("[HLSRemuxSession] seg" + std::to_string(index) +
                        ": below live window (firstVisible=" + std::to_string(firstVisible) + "), fast 404");
            return std::nullopt;
        }
    }
    const Serve serve{index, std::chrono::steady_clock::now()};
    handleTargetChange(index);
    // A file already in the cache is served before any producer state is consulted.
    if (auto file = cache_->peekFile(index)) return logServed(serve, std::move(file), false);
    // Nothing will write a segment that is not stored once the producer has ended (at the end of
    // the input, or after a wedge it could not be re-anchored from): waiting would only time out.
    if (producerEnded()) return restartPath(serve);
    const auto stored = cache_->storedRange();
    const auto highest = cache_->highestStoredIndex();
    const auto last = lastRestartIndex();
    const bool any = stored.count > 0;
    // Below the high-water mark, the near path is used only if the cache's stored range spans the
    // index and the index is no more than two before the last restart. Otherwise the producer is
    // restarted.
    if (index < highest) {
        if (any && index >= last - 2 && stored.lowest <= index && index <= stored.highest)
            return nearPath(serve, stored.highest);
        return restartPath(serve);
    }
    // An index more than two before the last restart point will not be cut by the current
    // producer.
    if (index < last - 2) return restartPath(serve);
    if (!any) {
        // A producer cuts from its base onward: a segment before the base of the one running
        // never comes by waiting (a session started at a resume point, asked for its start).
        if (behindRunningProducer(index)) return restartPath(serve);
        const auto again = lastRestartIndex();
        const auto distance = index > again ? index - again : again - index;
        // With an empty cache, only an index within 2 of the last restart is waited for. Example:
        // a last restart of 20 makes index 22 wait and index 23 restart.
        return distance < 3 ? longWait(serve, false) : restartPath(serve);
    }
    // An index below the lowest stored segment will not be cut by a producer that is already past
    // it.
    if (index < stored.lowest) return restartPath(serve);
    return nearPath(serve, stored.highest);
}

std::optional<SegmentFile> VideoSegmentProvider::nearPath(const Serve& serve, std::int64_t highest)
{
    // More than 8 ahead of the highest stored segment means a restart. From 2 to 8 ahead, the
    // producer must be fast enough. Exactly 1 ahead waits long. At or below the highest, the index
    // is a hole and is fetched with a short wait before falling back to a restart.
    if (serve.index > highest + 8) return restartPath(serve);
    const auto base = session_.activeProducerBase ? session_.activeProducerBase() : std::nullopt;
    if (serve.index > highest + 1 && !producerBringsInTime(serve.index, base)) return restartPath(serve);
    if (serve.index > highest) return longWait(serve, false);
    if (auto file = cache_->fetchFile(serve.index, timings_.holeWaitSeconds))
        return logServed(serve, std::move(file), false);
    return restartPath(serve);
}

// A producer reading a slow link cuts a segment in seconds: one several segments short of the
// asked one would bring it only after the player has given up on the answer, while a restart
// there brings it after about one segment's time (and a request's). So a wait longer than a
// quarter of the long wait is not taken. A producer whose pace is not known (fewer than two
// segments since it started or last waited for the player, or waiting for it now) is taken to
// be on its way.
bool VideoSegmentProvider::producerBringsInTime(std::int64_t index, std::optional<std::int64_t> base) const
{
    // Example: at 1.5 s per segment, with the last cut at 10 and longWaitSeconds 8, index 14 is 4
    // ahead: 6 s exceeds 2 s, so this is false. Index 11 is true.
    const auto run = cache_->latestRun();
    // A latest run that began before the active producer's base is treated like an unknown pace,
    // so the answer is true.
    if (!run.secondsPerSegment || (base && run.first < *base)) return true;
    const auto ahead = index - run.last;
    if (ahead <= 1) return true; // the segment it cuts now
    return double(ahead) * *run.secondsPerSegment <= timings_.longWaitSeconds / 4;
}

bool VideoSegmentProvider::behindRunningProducer(std::int64_t index) const
{
    // With no base callback, or a producer that has ended, no index counts as behind.
    if (!session_.activeProducerBase || producerEnded()) return false;
    const auto base = session_.activeProducerBase();
    return base && index < *base;
}

bool VideoSegmentProvider::producerEnded() const { return session_.producerEnded && session_.producerEnded(); }

// The restarted flag stops a wait entered from restartPath from calling restartPath again. When
// the producer ends and a handler exists, an unrestarted wait switches to the restart road.
std::optional<SegmentFile> VideoSegmentProvider::longWait(const Serve& serve, bool restarted)
{
    // The producer may end short of the segment (the input ends, or its last cut lies before
    // the segment): nothing writes it then, so the wait ends with the producer and the segment
    // takes the restart road, as it would had it been asked for after the end.
    const auto deadline = after(timings_.longWaitSeconds);
    while (true) {
        const auto left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        // Each pass waits only for the time left, so the total stays within the deadline however
        // often the wait is woken.
        if (auto file = cache_->fetchFileUntilWoken(serve.index, left))
            return logServed(serve, std::move(file), restarted);
        if (!restarted && session_.restartHandler && producerEnded()) return restartPath(serve);
        // A closed cache or a passed deadline ends the wait with a logged miss.
        if (cache_->isClosed() || std::chrono::steady_clock::now() >= deadline)
            return logServed(serve, std::nullopt, restarted);
    }
}

std::optional<SegmentFile> VideoSegmentProvider::restartPath(const Serve& serve)
{
    // Without a restart handler there is nothing to reposition, so the request only waits, flagged
    // as restarted.
    if (!session_.restartHandler) return longWait(serve, true);
    const auto rideDeadline = after(timings_.repositionRideCapSeconds);
    int attempts = 0;
    bool issued = false;
    // There are up to three attempts, each followed by a reposition-slice fetch. While a restart
    // is in flight, the passes do not count as attempts; they ride it until the ride cap, then
    // give up.
    do {
        const bool inFlight = session_.restartActivity && session_.restartActivity();
        if (inFlight) {
            if (std::chrono::steady_clock::now() >= rideDeadline) break;
        } else {
            maybeRestart(serve.index, attempts, issued);
            ++attempts;
        }
        if (auto file = cache_->fetchFile(serve.index, timings_.repositionWaitSlice))
            return logServed(serve, std::move(file), true);
    } while (attempts < 3);
    return logServed(serve, std::nullopt, true);
}

void VideoSegmentProvider::maybeRestart(std::int64_t index, int attempts, bool& issued)
{
    const bool ended = producerEnded();
    const auto base = session_.activeProducerBase && !ended ? session_.activeProducerBase() : std::nullopt;
    // The restart is skipped when another request has taken the target, or when the running
    // producer's base is 0 to 8 segments behind the index and it brings the segment in time.
    const bool near = base && *base <= index && index - *base < 9 && producerBringsInTime(index, base);
    if (cache_->currentTargetIndex() != index || near) return;
    const auto last = lastRestartIndex();
    // A second restart to the same index while the producer runs is held back. The exception is
    // the third attempt of a request that has not yet issued one.
    if (index == last && !ended && !(attempts == 2 && !issued)) return;
    const auto stored = cache_->storedRange();
    const std::string range =
        stored.count > 0 ? std::to_string(stored.lowest) + ".." + std::to_string(stored.highest) : std::string("empty");
    logProvider("[HLSRemuxSession] seg" + std::to_string(index) + ": out-of-range fetch (cache.range=" + range +
                " highWater=" + std::to_string(cache_->highestStoredIndex()) +
                " attempt=" + std::to_string(attempts + 1) + "/3), restarting producer");
    {
        std::lock_guard guard(stateLock_);
        lastRestartIndex_ = index;
    }
    session_.restartHandler(index);
    // The high-water mark is reset after the handler runs, so the new producer's segments set it
    // afresh.
    cache_->resetHighestStoredIndex();
    issued = true;
}

std::optional<SegmentFile> VideoSegmentProvider::logServed(const Serve& serve, std::optional<SegmentFile> file,
                                                           bool restarted)
{
    // The elapsed time runs from the request's start, so it covers all waits and restarts. The
    // file is returned unchanged.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - serve.start).count();
    const auto stored = std::to_string(cache_->count());
    const std::string flag = restarted ? "true" : "false";
    if (file) {
        logProvider("[HLSRemuxSession] seg" + std::to_string(serve.index) + ": served " + std::to_string(file->size()) +
                    " B (wait=" + numberText("%.1f", ms) + "ms cache=" + stored + " restarted=" + flag + ")");
    } else {
        logProvider("[HLSRemuxSession] seg" + std::to_string(serve.index) + ": cache miss after " +
                    numberText("%.0f", ms) + "ms (cache=" + stored + " restarted=" + flag + ")");
    }
    return file;
}

} // namespace brisen

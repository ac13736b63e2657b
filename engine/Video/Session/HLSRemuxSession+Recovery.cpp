/*
 * Reacts to the segment producer's pump exiting, choosing by exit kind and by live versus VOD. The
 * choices are: re-anchor the producer at the player's position after a backpressure wedge, rebuild
 * it after a VOD muxer failure, ask the host to retune, or reopen a live source by URL with
 * backoff. Counters guarded by restartLock_ cap each kind of recovery: wedge re-anchors at one
 * spot, muxer revives, and barren reopen cycles. Long work runs on detached threads that hold the
 * session weakly and check sessionEpoch_ or the current producer, so a stop or a newer producer
 * ends them. A successful reopen swaps demuxer and producer under restartLock_, then closes the
 * old demuxer and starts the new producer after unlocking.
 */
#include "engine/Video/Session/HLSRemuxSession.h"

#include "engine/Diagnostics/EngineLog.h"
#include "engine/Video/Producer/ProducerConstruction.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <pthread.h>

#include <cmath>
#include <cstdio>
#include <thread>

namespace brisen {

namespace {

// At most five re-anchors in a row at roughly the same playback position before the wedge handler
// gives up.
constexpr int kWedgeReanchorCap = 5;
// A position more than this far past the last re-anchor counts as progress and resets the streak.
constexpr double kSamePositionToleranceSeconds = 0.5;

void logRecovery(const std::string& line) { EngineLog::emit(line, EngineLog::Category::session); }

// Two decimals for log lines, for example 3.5 gives "3.50".
std::string seconds2(double value)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

} // namespace

// A stop request needs nothing. Source replay and segment stall matter only for live sessions,
// where the host retunes. End of stream, keyframe starvation and read errors go to the live reopen
// path and are ignored for VOD. A backpressure wedge is handled for both.
void HLSRemuxSession::handlePumpFinished(const std::shared_ptr<HLSSegmentProducer>& producer,
                                        HLSSegmentProducer::PumpExitReason reason)
{
    using Kind = HLSSegmentProducer::PumpExitKind;
    const bool live = settings_.isLiveSession;
    switch (reason.kind) {
    case Kind::backpressureWedge: handleBackpressureWedge(); return;
    case Kind::muxerFailed:
        if (!live) handleVODMuxerFailure();
        return;
    case Kind::stopRequested: return;
    case Kind::sourceReplay:
        if (!live) return;
        logRecovery("[HLSRemuxSession] live source replayed from start after reconnect; requesting host retune (fresh "
                    "playback session)");
        if (onLiveSourceReset) onLiveSourceReset();
        return;
    case Kind::segmentStall:
        if (!live) return;
        logRecovery("[HLSRemuxSession] live segment cutter stalled (likely SSAI ad pod); requesting host retune to the "
                    "server route");
        if (onLiveSourceReset) onLiveSourceReset();
        return;
    case Kind::eof:
    case Kind::keyframeStarvation:
    case Kind::readError:
        if (live) handleLiveExit(producer, reason);
        return;
    }
}

// --- Wedge re-anchor -------------------------------------------------------------------------------

void HLSRemuxSession::handleBackpressureWedge()
{
    // Without a player position there is no segment to re-anchor to.
    const std::optional<double> pos =
        currentPlaybackPositionProvider ? currentPlaybackPositionProvider() : std::nullopt;
    if (!pos) {
        logRecovery("[HLSRemuxSession] backpressure wedge but no system player position available; cannot re-anchor");
        return;
    }
    int attempt;
    {
        std::lock_guard guard(restartLock_);
        // The streak resets only when playback moved forward by more than half a second. A
        // position behind, equal to or just past the last one keeps counting. For example, after a
        // re-anchor at 100.0, a wedge at 100.3 counts up, and then one at 101.0 (more than 100.8)
        // resets the streak to 1.
        if (*pos > lastWedgeReanchorPosition_ + kSamePositionToleranceSeconds) consecutiveWedgeReanchors_ = 0;
        lastWedgeReanchorPosition_ = *pos;
        attempt = ++consecutiveWedgeReanchors_;
    }
    // The sixth consecutive wedge near one spot, and every later one there, gives up without
    // restarting.
    if (attempt > kWedgeReanchorCap) {
        logRecovery("[HLSRemuxSession] backpressure wedge re-anchor cap reached (" + std::to_string(attempt) +
                    " consecutive at pos=" + seconds2(*pos) +
                    "s); giving up (system player not resuming). Engine clock already reconciled by the seek-deadline "
                    "path.");
        return;
    }
    // A recovery seek target, when one is provided, wins over the player position. The log line
    // then shows both values.
    const std::optional<double> requested = recoverySeekTargetProvider ? recoverySeekTargetProvider() : std::nullopt;
    const double target = requested.value_or(*pos);
    const int index = segmentIndexForPlaylistTime(target);
    logRecovery("[HLSRemuxSession] backpressure wedge: re-anchoring producer to " + seconds2(target) + "s -> seg" +
                std::to_string(index) +
                (target != *pos ? " (requested seek target; frozen clock " + seconds2(*pos) + "s)"
                                : std::string(" (system player position)")) +
                " (attempt " + std::to_string(attempt) + "/" + std::to_string(kWedgeReanchorCap) + ")");
    requestRestart(index, true);
    // Takes the watchdog's fetch-count snapshot right after requesting the restart, so only
    // fetches made afterwards count as re-engagement.
    startReengageWatchdog(*pos);
}

// After a re-anchor the player should fetch again; when it does not within the watchdog's
// wait while the user wants playback, the owner nudges it.
void HLSRemuxSession::startReengageWatchdog(double position)
{
    uint64_t fetches = 0;
    uint64_t epoch;
    {
        std::lock_guard guard(restartLock_);
        // Epoch and fetch count are captured together under the lock, so the thread can detect
        // both a stop and any fetch since this point.
        epoch = sessionEpoch_;
        if (provider_) fetches = provider_->mediaFetchCount();
    }
    std::weak_ptr<HLSRemuxSession> weak = weak_from_this();
    const double wait = timings_.reengageWatchdogSeconds;
    // The detached thread holds the session weakly, so it never keeps a released session alive.
    // Its lock() returns null once the session is gone.
    std::thread([weak, position, fetches, epoch, wait] {
        pthread_setname_np(pthread_self(), "sess.reengage");
        // Sleeps the full wait unless the epoch moves first. The result is ignored because the
        // epoch is checked again below under restartLock_.
        if (auto self = weak.lock()) self->sleepUnlessStopped(wait, epoch);
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard guard(self->restartLock_);
            // A changed epoch means the session was stopped meanwhile, so no nudge is sent.
            if (self->sessionEpoch_ != epoch) return;
            const uint64_t now = self->provider_ ? self->provider_->mediaFetchCount() : 0;
            // Any media fetch since the snapshot means the player re-engaged by itself.
            if (now != fetches) return;
        }
        // The player is nudged only while the play-intent provider reports that playback is
        // wanted.
        if (!self->playIntentProvider || !self->playIntentProvider()) return;
        char waited[32];
        std::snprintf(waited, sizeof waited, "%g", wait);
        logRecovery(std::string("[HLSRemuxSession] consumer re-engage: no segment fetch for ") + waited +
                    "s after wedge re-anchor (pos=" + seconds2(position) + "s); asking host to nudge the system player");
        if (self->onConsumerReengageNeeded) self->onConsumerReengageNeeded(position);
    }).detach();
}

// --- VOD muxer revive ------------------------------------------------------------------------------

void HLSRemuxSession::handleVODMuxerFailure()
{
    int attempts, cap;
    {
        std::lock_guard guard(restartLock_);
        // The gate's attempts and maxAttempts are read together under the lock. Only attempts
        // above cap are refused, so the attempt that equals cap still revives.
        muxerFailureReviveGate_.recordFailure();
        attempts = muxerFailureReviveGate_.attempts;
        cap = muxerFailureReviveGate_.maxAttempts;
    }
    if (attempts > cap) {
        logRecovery("[HLSRemuxSession] VOD muxerFailed revive cap reached (" + std::to_string(attempts) +
                    " failures, cap " + std::to_string(cap) + "); giving up (source not muxable in this session)");
        return;
    }
    // The position starts at 0, is replaced by the player position, then by a recovery seek
    // target, each present source overriding the earlier one.
    double pos = 0;
    if (currentPlaybackPositionProvider)
        if (auto p = currentPlaybackPositionProvider()) pos = *p;
    if (recoverySeekTargetProvider)
        if (auto p = recoverySeekTargetProvider()) pos = *p;
    const int index = segmentIndexForPlaylistTime(pos);
    logRecovery("[HLSRemuxSession] VOD pump died with muxerFailed; rebuilding producer + muxer at " + seconds2(pos) +
                "s -> seg" + std::to_string(index) + " (attempt " + std::to_string(attempts) + "/" +
                std::to_string(cap) + ")");
    requestRestart(index, true);
}

// --- Live exit and reopen --------------------------------------------------------------------------

void HLSRemuxSession::handleLiveExit(const std::shared_ptr<HLSSegmentProducer>& producer,
                                    const HLSSegmentProducer::PumpExitReason& reason)
{
    // A source not opened from a URL cannot be reopened here, so the host is asked to retune
    // instead.
    if (!settings_.sourceReopenableByURL) {
        logRecovery("[HLSRemuxSession] live custom-source pump exited (reason=" + reason.description() +
                    "); URL reopen not possible, requesting host retune");
        if (onLiveSourceReset) onLiveSourceReset();
        return;
    }
    int barren;
    {
        std::lock_guard guard(restartLock_);
        const int count = provider_ ? int(provider_->segmentCount()) : 0;
        // A cycle is barren when the segment count has not changed since the previous reopen. For
        // example, if the last reopen saw 40 segments and the next three exits still see 40, the
        // count goes 1, 2, 3, and at 3 reopening stops.
        barrenReopenCycles_ = count == lastReopenSegmentCount_ ? barrenReopenCycles_ + 1 : 0;
        lastReopenSegmentCount_ = count;
        barren = barrenReopenCycles_;
    }
    if (barren > 2) {
        logRecovery("[HLSRemuxSession] live source produced no segments across " + std::to_string(barren) +
                    " reopen cycles; giving up (source considered dead)");
        return;
    }
    logRecovery("[HLSRemuxSession] live pump exited (reason=" + reason.description() + "); starting reopen");
    std::weak_ptr<HLSRemuxSession> weak = weak_from_this();
    // The reopen runs off the thread that reported the exit. It keeps the failed producer to
    // detect whether another producer has superseded it.
    std::thread([weak, producer] {
        pthread_setname_np(pthread_self(), "sess.reopen");
        if (auto self = weak.lock()) self->performLiveReopen(producer);
    }).detach();
}

void HLSRemuxSession::performLiveReopen(const std::shared_ptr<HLSSegmentProducer>& failedProducer)
{
    // A different producer already in place means this reopen has been superseded.
    if (!producerIs(failedProducer)) return;
    const uint64_t epoch = sessionEpoch();
    const int maxAttempts = timings_.liveReopenMaxAttempts;
    sleepUnlessStopped(timings_.liveReopenFirstDelaySeconds, epoch);
    for (int n = 1;; ++n) {
        if (!producerIs(failedProducer)) return;
        // Succeeded or superseded ends the loop. Only buildFailed goes on to another attempt.
        if (const auto outcome = liveReopenAttempt(failedProducer, n, epoch);
            outcome == LiveReopenOutcome::succeeded || outcome == LiveReopenOutcome::superseded)
            return;
        if (n >= maxAttempts) {
            logRecovery("[HLSRemuxSession] live reopen FAILED after " + std::to_string(maxAttempts) +
                        " attempts; source considered permanently lost");
            return;
        }
        if (!producerIs(failedProducer)) return;
        // The delay doubles per attempt up to the cap. For example, with a base of 0.5 s and a cap
        // of 8 s, the waits after attempts 1 to 5 are 1, 2, 4, 8 and 8 s.
        const double delay =
            std::min(timings_.liveReopenBackoffCapSeconds, std::pow(2.0, n) * timings_.liveReopenBackoffBaseSeconds);
        sleepUnlessStopped(delay, epoch);
    }
}

// One attempt; buildFailed stands for every failure that is worth another attempt.
HLSRemuxSession::LiveReopenOutcome
HLSRemuxSession::liveReopenAttempt(const std::shared_ptr<HLSSegmentProducer>& failedProducer, int n, uint64_t epoch)
{
    const std::string attempt = std::to_string(n);
    // Registering before opening lets a stop interrupt the blocking open. If the epoch already
    // moved, registerOpening interrupts the demuxer so the open fails at once.
    auto dem = newDemuxer(openProfile_);
    registerOpening(dem, epoch);
    try {
        openFromURL(*dem, true);
    } catch (const std::exception& e) {
        logRecovery("[HLSRemuxSession] live reopen attempt " + attempt + "/" +
                    std::to_string(timings_.liveReopenMaxAttempts) + " failed: " + e.what());
        unregisterReopenDemuxer(dem);
        dem->close();
        return LiveReopenOutcome::buildFailed;
    }
    AVFormatContext* ctx = dem->formatContext();
    // av_find_best_stream returns a negative error code when there is no video stream. That code,
    // like a missing context, is normalised to -1 so it can be compared with the session's
    // recorded index.
    int video = ctx ? av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
    if (video < 0) video = -1;
    int32_t expected;
    {
        std::lock_guard guard(restartLock_);
        expected = core_->videoStreamIndex;
    }
    // A different video stream index from the session's recorded one counts as a failed attempt
    // and is retried.
    if (video != expected) {
        logRecovery("[HLSRemuxSession] live reopen attempt " + attempt + ": video stream index changed (" +
                    std::to_string(video) + " != " + std::to_string(expected) + "), retrying");
        unregisterReopenDemuxer(dem);
        dem->close();
        return LiveReopenOutcome::buildFailed;
    }
    const auto outcome = finishLiveReopen(failedProducer, dem, n);
    // The registration is dropped whatever the outcome. On success the demuxer lives on as
    // core_->demuxer.
    unregisterReopenDemuxer(dem);
    return outcome;
}

HLSRemuxSession::LiveReopenOutcome
HLSRemuxSession::finishLiveReopen(const std::shared_ptr<HLSSegmentProducer>& failedProducer,
                                 const std::shared_ptr<Demuxer>& dem, int attempt)
{
    std::unique_lock guard(restartLock_);
    // If the producer was replaced or the provider is gone meanwhile, the new demuxer is
    // discarded. Closing happens after unlocking.
    if (producer_ != failedProducer || !provider_) {
        guard.unlock();
        dem->close();
        return LiveReopenOutcome::superseded;
    }
    // The new demuxer is put in place before the producer is built, and the old one is put back if
    // the build throws.
    auto old = std::exchange(core_->demuxer, dem);
    const int64_t count = provider_->segmentCount();
    double outputEnd = 0;
    // The new producer continues after the last listed segment. For example, with 120 segments
    // where the last starts at 714.0 s and lasts 6.0 s, it starts at index 120 with output time
    // 720.0. When segment returns nothing, the output time stays 0.
    if (auto last = provider_->segment(count - 1)) outputEnd = last->startSeconds + last->durationSeconds;
    std::shared_ptr<HLSSegmentProducer> fresh;
    try {
        fresh = core_->makeProducer(int(count), outputEnd);
    } catch (const std::exception& e) {
        core_->demuxer = old;
        guard.unlock();
        dem->close();
        logRecovery("[HLSRemuxSession] live reopen attempt " + std::to_string(attempt) + ": producer build failed (" +
                    e.what() + ")");
        return LiveReopenOutcome::buildFailed;
    }
    // The first segment from the reopened source is flagged discontinuous, marking the seam with
    // the old source's output.
    fresh->firstSegmentDiscontinuous = true;
    wireLiveAppend(fresh, provider_);
    std::weak_ptr<HLSRemuxSession> weak = weak_from_this();
    // Once the new producer knows its video timestamp shift, the playlist is rebased with the seam
    // at outputEnd. The callback holds the session weakly.
    fresh->onVideoShiftKnown = [weak, outputEnd](int64_t shift) {
        if (auto self = weak.lock()) self->handleLiveTimelineRebase(shift, outputEnd);
    };
    if (onNetworkPhaseChanged) dem->setOnNetworkPhaseChanged(onNetworkPhaseChanged);
    prepareProducerLocked(fresh);
    producer_ = fresh;
    guard.unlock();
    // The old demuxer is closed only after the swap and after unlocking, so core_ no longer hands
    // it out.
    if (old) old->close();
    fresh->start();
    char end[48];
    std::snprintf(end, sizeof end, "%.1f", outputEnd);
    logRecovery("[HLSRemuxSession] live reopen succeeded on attempt " + std::to_string(attempt) + ": continuing at seg" +
                std::to_string(count) + " (outputEnd=" + end + "s)");
    return LiveReopenOutcome::succeeded;
}

// Clears the registration only if it still names this demuxer, so a newer registration survives.
void HLSRemuxSession::unregisterReopenDemuxer(const std::shared_ptr<Demuxer>& dem)
{
    std::lock_guard guard(restartLock_);
    if (reopenDemuxer_ == dem) reopenDemuxer_.reset();
}

void HLSRemuxSession::registerOpening(const std::shared_ptr<Demuxer>& dem, uint64_t epoch)
{
    std::lock_guard guard(restartLock_);
    // Stopped, or its start cut short, already: the open fails at once.
    if (sessionEpoch_ != epoch || startInterrupted_) dem->interrupt();
    // The demuxer is kept registered even when interrupted. A later stop can then reach it through
    // reopenDemuxer_.
    reopenDemuxer_ = dem;
}

bool HLSRemuxSession::producerIs(const std::shared_ptr<HLSSegmentProducer>& producer) const
{
    std::lock_guard guard(restartLock_);
    return producer_ == producer;
}

bool HLSRemuxSession::stoppedSince(uint64_t epoch) const { return sessionEpoch() != epoch; }

// Waits on wake_ until the deadline passes or the epoch moves. Returns false when the session
// stopped before or during the wait, and true after an uninterrupted full wait.
bool HLSRemuxSession::sleepUnlessStopped(double seconds, uint64_t epoch) const
{
    std::unique_lock lock(wakeLock_);
    const auto deadline = std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    wake_.wait_until(lock, deadline, [&] { return stoppedSince(epoch); });
    return !stoppedSince(epoch);
}

// --- Live timeline rebase ---------------------------------------------------------------------------

void HLSRemuxSession::handleLiveTimelineRebase(int64_t videoShiftPts, double seamOutputSeconds)
{
    double tbSeconds;
    {
        std::lock_guard guard(restartLock_);
        tbSeconds = core_->sourceVideoTbSeconds;
    }
    // Converts the shift from the source video time base to seconds. For example, 180000 at
    // 1/90000 gives 2.0 s, and AV_NOPTS_VALUE (an unknown shift) gives 0.
    const double shift = videoShiftPts == AV_NOPTS_VALUE ? 0.0 : double(videoShiftPts) * tbSeconds;
    // The core's shift is updated before the host is told, so the host's callback sees the new
    // value.
    core_->setPlaylistShiftSeconds(shift);
    if (onPlaylistShiftRebased) onPlaylistShiftRebased(shift, seamOutputSeconds);
}

} // namespace brisen

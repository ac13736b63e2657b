/*
 * Repositions the remux session to a segment index by replacing its segment producer.
 * requestRestart admits a request through restartCoalescer_ under restartLock_, brackets the work
 * with seek-state notifications, and after each restart asks the coalescer for a further target
 * until none is left. performRestart is serialized by restartGate_. It snapshots the session under
 * restartLock_, stops the old producer with a bounded wait, and reopens the demuxer when that
 * producer stayed wedged and sharing the demuxer is not allowed. It then seeks, installs a fresh
 * producer and starts it. sessionEpoch_ is checked after the wait and again before installing, so
 * a stop() in between unwinds the restart.
 */
#include "engine/Video/Session/HLSRemuxSession.h"

#include "engine/Audio/AudioBridge.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Video/Producer/ProducerConstruction.h"

#include <chrono>
#include <cstdio>

namespace brisen {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Elapsed time on the monotonic clock, in fractional milliseconds; each phase timing below is
// measured with it.
double millisecondsSince(SteadyClock::time_point t)
{
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - t).count();
}

void logRestart(const std::string& line) { EngineLog::emit(line, EngineLog::Category::session); }

} // namespace

void HLSRemuxSession::requestRestart(int index, bool authoritative)
{
    // The start time in seconds of the target segment, passed to listeners with the repositioning
    // flag; it is empty when the index is outside the plan.
    std::optional<double> start;
    {
        std::lock_guard guard(restartLock_);
        // A request the coalescer refuses is not performed by this call; the loop below, run by
        // the caller that holds the in-flight restart, is where a later target gets picked up.
        if (!restartCoalescer_.admit(index, authoritative)) {
            logRestart("[HLSRemuxSession] restart at idx=" + std::to_string(index) +
                       " coalesced behind in-flight restart");
            return;
        }
        start = targetStartLocked(index);
    }
    // Listeners are notified after restartLock_ is released, so the callback never runs while that
    // lock is held.
    notifySeekState(true, start);
    performRestart(index);
    int done = index;
    // Drains further targets: next(done) is asked with the index just finished, and each index it
    // returns gets its own notification and restart. The target start is read in the same locked
    // block as the index.
    for (;;) {
        std::optional<int> next;
        {
            std::lock_guard guard(restartLock_);
            next = restartCoalescer_.next(done);
            if (next) start = targetStartLocked(*next);
        }
        if (!next) break;
        logRestart("[HLSRemuxSession] coalesced restart advancing to settled target idx=" + std::to_string(*next));
        notifySeekState(true, start);
        performRestart(*next);
        done = *next;
    }
    // Repositioning ends only once no further target is returned, so one true/false pair can span
    // several restarts.
    notifySeekState(false, std::nullopt);
}

// The caller holds restartLock_, since the plan in core_ is read without locking here. A negative
// or past-the-end index gives no start.
std::optional<double> HLSRemuxSession::targetStartLocked(int index) const
{
    const auto& plan = core_->segmentPlan;
    if (index < 0 || size_t(index) >= plan.size()) return std::nullopt;
    return plan[size_t(index)].startSeconds;
}

void HLSRemuxSession::notifySeekState(bool repositioning, std::optional<double> start) const
{
    if (onSeekStateChanged) onSeekStateChanged(repositioning, start);
}

// Each duration is truncated to whole milliseconds, and the reopen phase appears only when a
// reopen was tried. For example, 512.7, none, 30.2 and 80.9 give "stopWait=512ms seek=30ms
// build=80ms".
std::string HLSRemuxSession::restartPhaseSummary(double stopWaitMs, std::optional<double> reopenMs, double seekMs,
                                                 double buildMs)
{
    std::string text = "stopWait=" + std::to_string(int64_t(stopWaitMs)) + "ms";
    if (reopenMs) text += " reopen=" + std::to_string(int64_t(*reopenMs)) + "ms";
    text += " seek=" + std::to_string(int64_t(seekMs)) + "ms build=" + std::to_string(int64_t(buildMs)) + "ms";
    return text;
}

// What one restart works on, taken under the restart lock.
struct HLSRemuxSession::RestartSnapshot {
    uint64_t epoch = 0;
    std::shared_ptr<HLSSegmentProducer> old;
    std::shared_ptr<AudioBridge> bridge;
    double timeBaseSeconds = 0.001;
    int64_t startPts = 0;
    std::shared_ptr<Demuxer> demuxer;
    bool sharedReadIsSafe = false; // live or with side audio: a wedged producer is left behind
};

// Gives nothing when the index is outside the plan or no demuxer is open. The current producer is
// taken out of producer_ in the same locked step, so no one sees it as active during the restart.
// The time base stays 0.001 s unless a saved video config has a nonzero denominator.
std::optional<HLSRemuxSession::RestartSnapshot> HLSRemuxSession::takeRestartSnapshot(int index)
{
    std::lock_guard guard(restartLock_);
    const auto& plan = core_->segmentPlan;
    if (index < 0 || size_t(index) >= plan.size() || !core_->demuxer) return std::nullopt;
    RestartSnapshot s;
    s.epoch = sessionEpoch_;
    s.old = std::exchange(producer_, nullptr);
    s.bridge = core_->audioBridge;
    if (core_->savedVideoConfig && core_->savedVideoConfig->timeBase.den != 0)
        s.timeBaseSeconds = av_q2d(core_->savedVideoConfig->timeBase);
    s.startPts = plan[size_t(index)].startPts;
    s.demuxer = core_->demuxer;
    s.sharedReadIsSafe = settings_.isLiveSession || core_->sideAudioDemuxer != nullptr;
    return s;
}

void HLSRemuxSession::performRestart(int index)
{
    // restartGate_ is held for the whole restart, so two restarts never overlap, while
    // restartLock_ is taken only briefly inside.
    std::lock_guard gate(restartGate_);
    auto snapshot = takeRestartSnapshot(index);
    if (!snapshot) return;
    RestartSnapshot& s = *snapshot;
    const auto t0 = SteadyClock::now();

    double stopWaitMs = 0;
    std::optional<double> reopenMs;
    std::shared_ptr<Demuxer> reopened;
    if (s.old) {
        {
            std::lock_guard guard(restartLock_);
            restartingProducer_ = s.old; // stop() stops it too
        }
        // A stop is requested, then awaited with a bounded timeout; exited is false when the
        // producer is still running after it.
        s.old->requestStop();
        const bool exited = s.old->waitUntilFinished(timings_.restartStopWaitSeconds);
        stopWaitMs = millisecondsSince(t0);
        {
            std::lock_guard guard(restartLock_);
            // Cleared whether or not the producer exited; from here on, stop() no longer reaches
            // it.
            restartingProducer_.reset();
        }
        // stoppedSince(s.epoch) reports a stop() since the snapshot; going on would seek and
        // install a producer into a stopped session.
        if (stoppedSince(s.epoch)) {
            logRestart("[HLSRemuxSession] restart at idx=" + std::to_string(index) +
                       ": superseded by stop(), unwinding");
            return;
        }
        if (!exited && s.sharedReadIsSafe) {
            logRestart("[HLSRemuxSession] restart at idx=" + std::to_string(index) +
                       ": old producer didn't exit within 5s, abandoning it (its in-flight read shares the demuxer "
                       "and may consume the first post-seek packet; if the new session starts a GOP late, this is "
                       "why)");
        } else if (!exited) {
            // A wedged producer on a demuxer that must not be shared: a fresh demuxer is opened,
            // and if that fails the old one is kept.
            const auto tR = SteadyClock::now();
            reopened = reopenWedgedDemuxer(index, s.demuxer, s.epoch);
            if (reopened) s.demuxer = reopened;
            reopenMs = millisecondsSince(tR);
        }
        s.old.reset();
    }

    // Source seconds of the target, used only in the log; startPts 900000 with a 1/90000 time base
    // gives 10.00 s.
    const double seekSeconds = double(s.startPts) * s.timeBaseSeconds;
    const auto tS = SteadyClock::now();
    // The first segment begins at the head, with any audio that leads its keyframe.
    if (index == 0)
        seekToHead(*s.demuxer);
    else
        seekToSegment(*s.demuxer, s.startPts);
    // The bridge's segment start is counted inside seekMs.
    if (s.bridge) s.bridge->startSegment();
    const double seekMs = millisecondsSince(tS);

    // Returns false when stop() superseded the restart or building the producer threw; no restart
    // is logged then.
    if (!installRestartedProducer(index, s.epoch, reopened)) return;
    const double total = millisecondsSince(t0);
    // Build time is what remains of the total after the other phases, clamped at zero. A total of
    // 900 with stopWait 500, reopen 250 and seek 100 gives build 50.
    const double build = std::max(0.0, total - stopWaitMs - reopenMs.value_or(0) - seekMs);
    char seek[32], took[32];
    std::snprintf(seek, sizeof seek, "%.2f", seekSeconds);
    std::snprintf(took, sizeof took, "%.0f", total);
    logRestart("[HLSRemuxSession] producer restarted at idx=" + std::to_string(index) + " (seek=" + seek +
               "s [absolute source-PTS], restart took " + took + "ms; " +
               restartPhaseSummary(stopWaitMs, reopenMs, seekMs, build) + ")");
}

// A producer wedged inside a read holds the shared demuxer; reading it again would stall behind
// that read, so a fresh demuxer takes over and the old reader is made to fail.
std::shared_ptr<Demuxer> HLSRemuxSession::reopenWedgedDemuxer(int index, const std::shared_ptr<Demuxer>& old,
                                                              uint64_t epoch)
{
    auto fresh = newDemuxer(DemuxerOpenProfile::restartReopen());
    // The open is tied to the epoch while it runs; both the success and failure paths unregister
    // it, and a failed open also closes the fresh demuxer.
    registerOpening(fresh, epoch);
    try {
        openFromURL(*fresh, false);
        unregisterReopenDemuxer(fresh);
    } catch (const std::exception& e) {
        unregisterReopenDemuxer(fresh);
        fresh->close();
        logRestart("[HLSRemuxSession] restart at idx=" + std::to_string(index) +
                   ": old producer wedged; reopen failed (" + e.what() + "), abandoning it and reusing the demuxer");
        return nullptr;
    }
    // The old demuxer is interrupted only after the fresh one has opened, so a failed reopen
    // leaves the old reader as it was.
    old->interrupt();
    logRestart("[HLSRemuxSession] restart at idx=" + std::to_string(index) +
               ": old producer wedged in a read past 5s; aborted it and reopened a fresh demuxer (avoids the ~20s "
               "shared-read stall)");
    return fresh;
}

bool HLSRemuxSession::installRestartedProducer(int index, uint64_t epoch, const std::shared_ptr<Demuxer>& reopened)
{
    std::shared_ptr<HLSSegmentProducer> fresh;
    {
        std::unique_lock guard(restartLock_);
        // The epoch check and the install happen under one hold of the lock, so a stop() cannot
        // fall between them. A reopened demuxer is closed because it never became the session's.
        if (sessionEpoch_ != epoch) {
            guard.unlock();
            if (reopened) reopened->close();
            logRestart("[HLSRemuxSession] restart at idx=" + std::to_string(index) +
                       ": superseded by stop(), unwinding");
            return false;
        }
        if (reopened) {
            // The reopened demuxer replaces core_'s before makeProducer runs, so the new producer
            // reads from it.
            core_->demuxer = reopened;
            if (onNetworkPhaseChanged) reopened->setOnNetworkPhaseChanged(onNetworkPhaseChanged);
        }
        try {
            fresh = core_->makeProducer(index, std::nullopt);
        } catch (const std::exception& e) {
            guard.unlock();
            logRestart("[HLSRemuxSession] restart at idx=" + std::to_string(index) + " failed: " + e.what());
            return false;
        }
        prepareProducerLocked(fresh);
        producer_ = fresh;
    }
    // Started only after producer_ is set and restartLock_ is released.
    fresh->start();
    return true;
}

} // namespace brisen

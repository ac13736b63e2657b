// Back-pressure, wedges and stall exits: the park before a new segment opens too far ahead of
// the player, and the watchdogs that end a run the player or the source no longer moves.
#include "engine/Video/Producer/HLSSegmentProducer.h"
#include "engine/Video/Producer/HLSSegmentProducerLog.h"

#include "engine/Demuxer/Demuxer.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/IO/HTTP/AVIOReader.h"
#include "engine/Video/Muxing/SegmentCache.h"

#include <cmath>
#include <cstdio>

namespace brisen {

// Parks the pump until the player's target reaches `target`, one slice of parkSliceSeconds at a
// time. True on release; false when a wedge was already broken, stop is requested, the cache
// closes, or a VOD wedge is detected now.
bool HLSSegmentProducer::awaitBackpressureRelease(int target, int head, const char* context)
{
    {
        std::lock_guard guard(stateLock_);
        // Once breakWedge has set this flag, every later call fails at once and no further segment
        // opens.
        if (backpressureWedgeBroken_) return false;
    }
    int64_t lastTarget = cache_->currentTargetIndex();
    // Baselines for wedge detection: the target and playback position seen when the park began.
    std::optional<double> lastPos = playbackPositionProvider ? playbackPositionProvider() : std::nullopt;
    int parked = 0;
    // The first PARK line comes at parkFirstLogChecks checks, then every parkLogEveryChecks after.
    int nextLog = timings_.parkFirstLogChecks;
    int frozenTarget = 0;
    int frozenClock = 0;
    for (;;) {
        if (stopRequested()) return false;
        int64_t cacheTarget = 0;
        if (parkOnce(target, cacheTarget)) {
            // Logged only after at least parkFirstLogChecks checks, the point at which a PARK line
            // could first have appeared.
            if (parked >= timings_.parkFirstLogChecks)
                producerlog::line("backpressure released (" + std::string(context) +
                                  ") head=" + std::to_string(head) + " target=" + std::to_string(target) +
                                  " after=" + std::to_string(parked) + "s cacheTarget=" + std::to_string(cacheTarget) +
                                  " highStored=" + std::to_string(cache_->highestStoredIndex()) +
                                  " cached=" + std::to_string(cache_->count()));
            return true;
        }
        if (cache_->isClosed()) return false;
        ++parked;
        cacheTarget = cache_->currentTargetIndex();
        // Live runs skip noteParkCheck, so they log no PARK line and never break a wedge; they
        // wait for release, stop or close.
        if (isLive_) continue;
        bool fastPath = false;
        if (noteParkCheck(cacheTarget, parked, target, head, context, lastTarget, lastPos, nextLog, frozenTarget,
                          frozenClock, fastPath)) {
            breakWedge(head, target, cacheTarget, parked, fastPath, context);
            return false;
        }
    }
}

// One slice of the park: true when the player's target has reached `target`.
bool HLSSegmentProducer::parkOnce(int target, int64_t& cacheTarget)
{
    cacheTarget = cache_->currentTargetIndex();
    if (cacheTarget >= target) return true;
    if (cache_->isClosed()) return false;
    const bool released = cache_->waitForTargetAtLeast(target, timings_.parkSliceSeconds);
    cacheTarget = cache_->currentTargetIndex();
    return released;
}

// Counts one check of a parked VOD run; true when the player is wedged.
bool HLSSegmentProducer::noteParkCheck(int64_t cacheTarget, int parked, int target, int head, const char* context,
                                       int64_t& lastTarget, std::optional<double>& lastPos, int& nextLog,
                                       int& frozenTarget, int& frozenClock, bool& fastPath)
{
    // Without a provider the player is assumed to want playback.
    const bool wants = wantsToPlayProvider ? wantsToPlayProvider() : true;
    if (parked == nextLog) {
        nextLog += timings_.parkLogEveryChecks;
        producerlog::line("backpressure PARK (" + std::string(context) + ") head=" + std::to_string(head) +
                          " target=" + std::to_string(target) + " cacheTarget=" + std::to_string(cacheTarget) +
                          " highStored=" + std::to_string(cache_->highestStoredIndex()) +
                          " cached=" + std::to_string(cache_->count()) + " parked=" + std::to_string(parked) + "s " +
                          (wants ? "(no playback progress)" : "(consumer paused; wedge detection suspended)"));
    }
    const std::optional<double> p = playbackPositionProvider ? playbackPositionProvider() : std::nullopt;
    // While the player is paused the counters reset and baselines advance, so a pause of any
    // length never counts toward a wedge.
    if (!wants) {
        lastTarget = std::max(lastTarget, cacheTarget);
        if (p) lastPos = p;
        frozenTarget = frozenClock = 0;
        return false;
    }
    // frozenTarget counts checks in a row, while playback is wanted, in which the player's target
    // did not advance.
    const bool moved = cacheTarget > lastTarget;
    if (moved) {
        frozenTarget = 0;
        lastTarget = cacheTarget;
    } else {
        ++frozenTarget;
    }
    // With no position available the frozen-clock path stays at zero and only the target path can
    // detect a wedge.
    if (!p) {
        frozenClock = 0;
    } else if (!lastPos || moved) {
        frozenClock = 0;
        lastPos = p;
    } else if (std::fabs(*p - *lastPos) < timings_.frozenClockEpsilonSeconds) {
        ++frozenClock;
        lastPos = p;
        if (frozenClock >= timings_.wedgeFrozenClockChecks) {
            fastPath = true;
            return true;
        }
    } else {
        frozenClock = 0;
        lastPos = p;
    }
    // Otherwise a wedge needs wedgeFrozenTargetChecks target checks in a row without movement,
    // whatever the clock does.
    return frozenTarget >= timings_.wedgeFrozenTargetChecks;
}

void HLSSegmentProducer::breakWedge(int head, int target, int64_t cacheTarget, int parked, bool fastPath,
                                    const char* context)
{
    {
        std::lock_guard guard(stateLock_);
        // Set before logging so any concurrent or later awaitBackpressureRelease sees it and
        // returns false.
        backpressureWedgeBroken_ = true;
    }
    producerlog::line("backpressure WEDGE BROKEN (" + std::string(context) + ") head=" + std::to_string(head) +
                      " target=" + std::to_string(target) + " cacheTarget=" + std::to_string(cacheTarget) +
                      " parked=" + std::to_string(parked) + "s" +
                      (fastPath ? " (fast path: fetch target + rendered clock both frozen)" : "") +
                      "; exiting pump for host re-anchor on the system player position");
}

// Tallies packets by kind for the stall log; video also counts keyframes and records the first and
// last pts, skipping packets without one.
void HLSSegmentProducer::noteStallWindow(StallWindow& window, const AVPacket* packet, Kind kind) const
{
    switch (kind) {
    case Kind::audio: ++window.audio; break;
    case Kind::foreign:
        ++window.foreign;
        window.lastForeignIndex = packet->stream_index;
        break;
    case Kind::video:
        ++window.video;
        if (packet->flags & AV_PKT_FLAG_KEY) ++window.keyframes;
        if (packet->pts != AV_NOPTS_VALUE) {
            if (window.firstVideoPts == AV_NOPTS_VALUE) window.firstVideoPts = packet->pts;
            window.lastVideoPts = packet->pts;
        }
        break;
    }
}

// Chooses the limit from packets read per second since the last finalize: at or above
// liveStallFastRate the fast limit applies and the stall is named a cutter wedge, below it the
// slow limit and source starvation. E.g. 3000 packets in 20 s is 150 pkt/s. Before any live
// segment is finalized it never fires.
bool HLSSegmentProducer::liveStallExceeded(const StallWindow& window)
{
    if (!lastLiveSegmentFinalizeAt_) return false;
    const double since = secondsSince(*lastLiveSegmentFinalizeAt_);
    const int64_t sinceFinalize = packetsRead_ - window.packetsAtLastFinalize;
    const double rate = since > 0 ? double(sinceFinalize) / since : 0;
    const bool fast = rate >= timings_.liveStallFastRate;
    if (since <= (fast ? timings_.liveStallFastSeconds : timings_.liveStallSlowSeconds)) return false;
    std::string line = "no-cut stall: no segment finalized for " + std::to_string(int64_t(since)) +
        "s (packetsRead=" + std::to_string(packetsRead_) + ", sinceFinalize=" + std::to_string(sinceFinalize) +
        ", rate=" + producerlog::number("%.1f", rate) + "pkt/s, " + (fast ? "cutter wedge" : "source starvation") +
        "); window video=" + std::to_string(window.video) + " key=" + std::to_string(window.keyframes) +
        " audio=" + std::to_string(window.audio) + " foreign=" + std::to_string(window.foreign);
    if (window.lastForeignIndex >= 0) line += " lastForeignIdx=" + std::to_string(window.lastForeignIndex);
    // The video pts span is reported in seconds only when some video pts was seen and the time
    // base is positive.
    const double tb = tbSeconds(sourceVideoTimeBase_);
    if (window.firstVideoPts != AV_NOPTS_VALUE && tb > 0)
        line +=
            " videoPtsAdvance=" + producerlog::number("%.1f", double(window.lastVideoPts - window.firstVideoPts) * tb) +
            "s";
    producerlog::line(line + "; exiting for host retune");
    return true;
}

bool HLSSegmentProducer::keyframeStarved()
{
    // Fires only after the keyframe gate has waited longer than keyframeStarvationSeconds from
    // pregateWaitStart_.
    if (!pregateWaitStart_ || secondsSince(*pregateWaitStart_) <= timings_.keyframeStarvationSeconds) return false;
    producerlog::line("live keyframe gate timed out after " +
                      producerlog::number("%g", timings_.keyframeStarvationSeconds) +
                      "s (dropped=" + std::to_string(pregateVideoDropCount_) + "); exiting pump for reopen");
    return true;
}

bool HLSSegmentProducer::isSourceReplay(int64_t newDts, int64_t jumpTicks, int64_t firstSeenDts, double tb,
                                        const char* stream)
{
    // A replay needs a backward jump, a known first dts and a positive time base; the checks below
    // add a recent unplanned reconnect and a dts near the first one seen.
    if (jumpTicks >= 0 || firstSeenDts == AV_NOPTS_VALUE || tb <= 0) return false;
    std::optional<Clock::time_point> reconnect;
    // An injected provider wins; otherwise the reconnect time comes from the demuxer's AVIO
    // provider when it is an AVIOReader, and none means no replay.
    if (lastUnplannedReconnectProvider) {
        reconnect = lastUnplannedReconnectProvider();
    } else if (auto reader = std::dynamic_pointer_cast<AVIOReader>(demuxer_->avioProvider())) {
        reconnect = reader->lastUnplannedReconnectAt();
    }
    if (!reconnect) return false;
    const double ago = secondsSince(*reconnect);
    if (ago >= timings_.replayReconnectWindowSeconds) return false;
    // Converts replayNearStartSeconds to ticks, e.g. 5 s at 1/90000 allows up to 450000 ticks past
    // the first dts.
    if (newDts > firstSeenDts + int64_t(timings_.replayNearStartSeconds / tb)) return false;
    producerlog::line("live source REPLAY detected on " + std::string(stream) + ": srcDts=" + std::to_string(newDts) +
                      " firstSeenDts=" + std::to_string(firstSeenDts) + " jumpTicks=" + std::to_string(jumpTicks) +
                      " reconnect " + producerlog::number("%.1f", ago) +
                      "s ago; server restarted the stream from its beginning, exiting pump for host retune");
    return true;
}

} // namespace brisen

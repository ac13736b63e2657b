/*
 * Drives one producer run: start() launches a detached thread that keeps the producer alive and
 * loops pumpIteration until an exit reason appears. Each iteration reads one packet, then runs it
 * through parameter and programme checks, classification, taps, DTS repair, live jump handling,
 * gating, shift and writing. exitSequence writes the held packets, finalizes or discards the open
 * muxer according to stop, end of input and live mode, then signals waiters and the owner. State
 * shared across threads sits behind stateLock_, packetCounterLock_ and finishLock_.
 */
#include "engine/Video/Producer/HLSSegmentProducer.h"
#include "engine/Video/Producer/HLSSegmentProducerLog.h"

#include "engine/Demuxer/Demuxer.h"
#include "engine/Demuxer/DemuxerError.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Video/Muxing/SegmentCache.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <pthread.h>

#include <cinttypes>
#include <cstdio>
#include <thread>

namespace brisen {

std::string HLSSegmentProducer::PumpExitReason::description() const
{
    switch (kind) {
    case PumpExitKind::readError: return "readError(" + std::to_string(code) + ")";
    case PumpExitKind::eof: return "eof";
    case PumpExitKind::stopRequested: return "stopRequested";
    case PumpExitKind::muxerFailed: return "muxerFailed";
    case PumpExitKind::keyframeStarvation: return "keyframeStarvation";
    case PumpExitKind::sourceReplay: return "sourceReplay";
    case PumpExitKind::segmentStall: return "segmentStall";
    case PumpExitKind::backpressureWedge: return "backpressureWedge";
    }
    // Reached only for a value outside the enumerators.
    return "eof";
}

MP4SegmentMuxer::VideoConfig HLSSegmentProducer::StreamConfig::muxerConfig() const
{
    MP4SegmentMuxer::VideoConfig config;
    config.codecpar = codecpar ? codecpar->ptr() : nullptr;
    config.timeBase = timeBase;
    config.codecTagOverride = codecTagOverride;
    config.stripDolbyVisionMetadata = stripDolbyVisionMetadata;
    config.rewriteDoviConfigTo81 = rewriteDoviConfigTo81;
    config.colorOverride = colorOverride;
    config.extradataOverride = extradataOverride;
    config.sideData = sideData;
    return config;
}

// restartTargetVideoDts seeds both the mutable target and the constant restartPlanStartPts_.
// INT32_MIN marks that no muxer segment is open yet.
HLSSegmentProducer::HLSSegmentProducer(Inputs in)
    : demuxer_(std::move(in.demuxer))
    , sideAudioDemuxer_(std::move(in.sideAudioDemuxer))
    , cache_(std::move(in.cache))
    , baseIndex_(in.baseIndex)
    , sourceVideoTimeBase_(in.sourceVideoTimeBase)
    , videoConfig_(std::move(in.videoConfig))
    , audioConfig_(std::move(in.audioConfig))
    , segmentBoundaries_(std::move(in.segmentBoundaries))
    , isLive_(in.isLive)
    , videoFallbackDurationPts_(in.videoFallbackDurationPts)
    , audioFallbackDurationPts_(in.audioFallbackDurationPts)
    , desiredFirstVideoTfdtPts_(in.desiredFirstVideoTfdtPts)
    , desiredFirstAudioTfdtPts_(in.desiredFirstAudioTfdtPts)
    , presentationStartPts_(in.presentationStartPts)
    , joins_(std::move(in.joins))
    , bufferAheadSegments_(in.bufferAheadSegments)
    , closedCaptionStreamIndex_(in.closedCaptionStreamIndex)
    , timings_(in.timings)
    , packedSideAudioClock_(in.packedSideAudioClock)
    , videoStreamIndex_(in.videoStreamIndex)
    , liveCurrentSegmentIndex_(in.baseIndex)
    , currentMuxerSegmentIndex_(INT32_MIN)
    , convertP7Active_(videoConfig_.convertP7ToProfile81)
    , restartTargetVideoDts_(in.restartTargetVideoDts)
    , restartPlanStartPts_(in.restartTargetVideoDts)
    , subtitleTapStreamIndices_(std::move(in.subtitleTapStreamIndices))
{
    // Keeps each synthesized timestamp step at least one tick.
    if (packedSideAudioClock_ && packedSideAudioClock_->fallbackDurationPts < 1)
        packedSideAudioClock_->fallbackDurationPts = 1;
    vodCutter_.boundaries = segmentBoundaries_;
    vodCutter_.baseIndex = baseIndex_;
    vodCutter_.current = baseIndex_;
}

HLSSegmentProducer::~HLSSegmentProducer()
{
    // Only reached with a muxer still open when the pump never ran its exit sequence.
    if (!muxerOwner_) return;
    // Live keeps the partial segment by finalizing it into the cache, while VOD drops it.
    if (isLive_)
        finalizeSessionMuxerAndAdopt();
    else
        discardSessionMuxer();
}

void HLSSegmentProducer::start()
{
    {
        std::lock_guard guard(stateLock_);
        // The flag under the lock lets concurrent start() calls launch only one thread.
        if (pumpStarted_) return;
        pumpStarted_ = true;
    }
    // The weak pointer is empty unless a shared_ptr owns the producer, in which case the pump
    // never runs. If the owner lets go before the thread locks it, nothing runs.
    std::weak_ptr<HLSSegmentProducer> weak = weak_from_this();
    std::thread([weak] {
        pthread_setname_np(pthread_self(), "hls.pump");
        // Held for the whole run: the owner may drop its reference while the pump works.
        if (auto self = weak.lock()) self->runPump();
    }).detach();
}

void HLSSegmentProducer::requestStop()
{
    {
        std::lock_guard guard(stateLock_);
        shouldStop_ = true;
    }
    // Wakes a pump parked on back-pressure so it sees the flag.
    if (cache_) cache_->wakeWaiters();
}

bool HLSSegmentProducer::waitUntilFinished(double timeoutSeconds)
{
    std::unique_lock lock(finishLock_);
    const auto deadline = Clock::now() +
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(0.0, timeoutSeconds)));
    return finishCondition_.wait_until(lock, deadline, [this] { return didFinishFlag_; });
}

bool HLSSegmentProducer::didFinish() const
{
    std::lock_guard guard(finishLock_);
    return didFinishFlag_;
}

void HLSSegmentProducer::setSubtitleTap(std::set<int32_t> streams, SubtitleTapObserver observer)
{
    std::lock_guard guard(tapLock_);
    subtitleTapStreamIndices_ = std::move(streams);
    subtitleTapObserver_ = std::move(observer);
}

int HLSSegmentProducer::packetsWrittenCount() const
{
    std::lock_guard guard(packetCounterLock_);
    return packetsWrittenCount_;
}

int HLSSegmentProducer::restartCount() const
{
    std::lock_guard guard(packetCounterLock_);
    return restartCount_;
}

double HLSSegmentProducer::lastAVGapMs() const
{
    std::lock_guard guard(packetCounterLock_);
    return lastAVGapMs_;
}

void HLSSegmentProducer::bumpRestartCount()
{
    std::lock_guard guard(packetCounterLock_);
    ++restartCount_;
}

int64_t HLSSegmentProducer::currentMuxerLifetimeBytes() const
{
    std::lock_guard guard(stateLock_);
    return currentMuxer_ ? currentMuxer_->lifetimeFragmentBytes() : 0;
}

int64_t HLSSegmentProducer::currentMuxerFragmentCuts() const
{
    std::lock_guard guard(stateLock_);
    return currentMuxer_ ? currentMuxer_->fragmentCuts() : 0;
}

bool HLSSegmentProducer::stopRequested() const
{
    std::lock_guard guard(stateLock_);
    return shouldStop_;
}

double HLSSegmentProducer::tbSeconds(AVRational tb)
{
    // Returns 0 for a non-positive part, and callers treat 0 as an unusable base. Example: 1/90000
    // gives about 1.11e-5 s.
    return tb.num > 0 && tb.den > 0 ? double(tb.num) / double(tb.den) : 0.0;
}

HLSSegmentProducer::Clock::time_point HLSSegmentProducer::now() const
{
    return timings_.clock ? timings_.clock->now() : Clock::now();
}

double HLSSegmentProducer::secondsSince(Clock::time_point t) const
{
    return std::chrono::duration<double>(now() - t).count();
}

// ---------------------------------------------------------------------------------------------
// The loop

void HLSSegmentProducer::runPump()
{
    // A run with a restart target counts as one restart.
    if (restartTargetVideoDts_ != AV_NOPTS_VALUE) bumpRestartCount();
    const auto startedAt = Clock::now();
    StallWindow window;
    window.snapshot = lastLiveSegmentFinalizeAt_;
    std::optional<PumpExitReason> reason;
    // A stop requested before the loop means no packet is read.
    if (stopRequested()) reason = PumpExitReason{PumpExitKind::stopRequested};
    while (!reason) reason = pumpIteration(window);
    exitSequence(*reason, startedAt);
}

std::optional<HLSSegmentProducer::PumpExitReason> HLSSegmentProducer::pumpIteration(StallWindow& window)
{
    // A finalize, or a programme switch that moved the timestamp, starts a fresh stall window
    // counting from the packets read so far.
    if (lastLiveSegmentFinalizeAt_ != window.snapshot) {
        window = StallWindow{};
        window.packetsAtLastFinalize = packetsRead_;
        window.snapshot = lastLiveSegmentFinalizeAt_;
    }
    if (isLive_ && liveStallExceeded(window)) return PumpExitReason{PumpExitKind::segmentStall};

    std::optional<Origined> item;
    try {
        // A DemuxerError keeps its code, and any other exception reports -1.
        item = nextPacket();
    } catch (const DemuxerError& error) {
        producerlog::line("demuxer.readPacket threw: " + std::string(error.what()));
        lastReadError_ = error.code();
        return PumpExitReason{PumpExitKind::readError, lastReadError_};
    } catch (const std::exception& error) {
        producerlog::line("demuxer.readPacket threw: " + std::string(error.what()));
        lastReadError_ = -1;
        return PumpExitReason{PumpExitKind::readError, -1};
    }
    if (!item) {
        // The restart's segment lies after the stream's last keyframe.
        if (isVodRestart() && firstActualVideoDts_ == AV_NOPTS_VALUE &&
            rewindToFallbackKeyframe("end of input before a keyframe at or after it"))
            return std::nullopt;
        return PumpExitReason{PumpExitKind::eof};
    }

    AVPacket* packet = item->packet.get();
    checkInBandParameters(packet, item->origin);
    // Runs after checkInBandParameters has read the new extradata, and strips the side data from
    // the packet.
    av_packet_free_side_data(packet);
    // The switch takes effect before the packet is classified.
    checkProgramSwitch(packet, item->origin);
    const Kind kind = classify(packet, item->origin);
    runTaps(packet, item->origin);
    // A failed repair drops the packet. Buffered leading audio is held and replayed later, and the
    // loop goes on.
    if (!repairMissingDts(packet, kind)) return std::nullopt;
    if (bufferLeadingAudio(*item, kind)) return std::nullopt;

    // Live jumps are handled after the missing-DTS repair but before the backward repairs, so a
    // large jump becomes a rebase.
    if (isLive_ && kind == Kind::video && liveVideoJump(packet) == Step::exit)
        return PumpExitReason{PumpExitKind::sourceReplay};
    if (isLive_ && kind == Kind::audio && liveAudioJump(packet) == Step::exit)
        return PumpExitReason{PumpExitKind::sourceReplay};

    if (kind == Kind::video && !repairBackwardVideoDts(packet)) return std::nullopt;
    if (kind == Kind::audio) repairBackwardAudioDts(packet);

    noteStallWindow(window, packet, kind);
    // Foreign packets still count in the stall window, but they are never written.
    if (kind == Kind::foreign) return std::nullopt;
    const Step admitted = kind == Kind::audio ? admitAudio(packet) : admitVideo(packet);
    if (admitted == Step::exit) return PumpExitReason{PumpExitKind::keyframeStarvation};
    if (admitted == Step::consumed) return std::nullopt;

    applyShift(packet, kind);
    const bool written =
        kind == Kind::video ? writeVideo(std::move(item->packet)) : writeAudio(std::move(item->packet));
    // Which reason applies depends on flags the stop and wedge paths set.
    if (!written) return exitForMissingMuxer();
    if (stopRequested()) return PumpExitReason{PumpExitKind::stopRequested};
    return std::nullopt;
}

HLSSegmentProducer::PumpExitReason HLSSegmentProducer::exitForMissingMuxer()
{
    std::lock_guard guard(stateLock_);
    // Priority: stop, then broken wedge, then muxer failure.
    if (shouldStop_) return {PumpExitKind::stopRequested};
    if (backpressureWedgeBroken_) return {PumpExitKind::backpressureWedge};
    return {PumpExitKind::muxerFailed};
}

void HLSSegmentProducer::exitSequence(const PumpExitReason& reason, Clock::time_point startedAt)
{
    // Lookaheads and the pre-gate audio buffer are dropped first. Then the held packets are
    // written so the muxer sees them before it is finalized.
    freeMergeLookaheads();
    pregateAudioBuffer_.clear();
    pregateAudioReplayNext_ = 0;
    pregateAudioBufferBytes_ = 0;
    writeHeldPacketsAtExit();

    if (stopRequested()) {
        // A stopped run writes no further segment, live or not.
        discardSessionMuxer();
    } else if (reason.kind == PumpExitKind::eof) {
        // At the end of input the bridge's remaining encoded audio is written and the queued
        // segment switch is flushed before the final segment closes.
        if (audioConfig_ && audioConfig_->bridge && writeBridgeOutput(bridgeFlush())) flushSegmentSwitch();
        finalizeSessionMuxerAndAdopt();
    } else if (isLive_) {
        finalizeSessionMuxerAndAdopt();
    } else {
        discardSessionMuxer();
    }

    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.0f",
                  std::chrono::duration<double, std::milli>(Clock::now() - startedAt).count());
    producerlog::line("pump finished: reason=" + reason.description() + " packetsRead=" + std::to_string(packetsRead_) +
                      " packetsWritten=" + std::to_string(packetsWrittenCount()) +
                      " lastError=" + std::to_string(reason.kind == PumpExitKind::readError ? lastReadError_ : 0) +
                      " elapsed=" + elapsed + "ms cacheCount=" + std::to_string(cache_ ? cache_->count() : 0));
    {
        std::lock_guard guard(finishLock_);
        // The flag is set under finishLock_ before notify_all, so a waiter's predicate sees it.
        didFinishFlag_ = true;
    }
    finishCondition_.notify_all();
    // A serve waiting for a segment this run did not write would wait in vain: it looks again.
    if (cache_) cache_->wakeWaiters();
    if (onPumpFinished) onPumpFinished(reason);
}

// Packets are written one behind. At exit none follows, so each is finalized with AV_NOPTS_VALUE
// as its next DTS. VOD audio recomputes its segment from its pts.
void HLSSegmentProducer::writeHeldPacketsAtExit()
{
    if (pendingVideoPkt_) {
        auto packet = std::move(pendingVideoPkt_);
        finalizeVideo(packet.get(), AV_NOPTS_VALUE);
        writeToSegment(std::move(packet), true, pendingVideoSegIndex_);
    }
    if (pendingAudioPkt_) {
        auto packet = std::move(pendingAudioPkt_);
        const int index = isLive_ ? pendingAudioSegIndex_ : vodAudioSegmentIndex(packet->pts);
        finalizeAudio(packet.get(), AV_NOPTS_VALUE);
        writeToSegment(std::move(packet), false, index);
    }
    // Writes first packets of the next segment that are still queued.
    flushSegmentSwitch();
}

} // namespace brisen

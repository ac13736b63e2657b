// Packet intake: where packets come from, what they are, how their timestamps are repaired and
// gated at the start of a run, and how they are written one behind.
#include "engine/Video/Producer/HLSSegmentProducer.h"
#include "engine/Video/Producer/HLSSegmentProducerLog.h"

#include "engine/Demuxer/Demuxer.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Video/Bitstream/DoviRpuConverter.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cstdio>
#include <limits>

namespace brisen {

namespace {

// Orders packets by decode time, falling back to presentation time when there is no dts. A packet
// with neither yields AV_NOPTS_VALUE, which FFmpeg defines as INT64_MIN, so such a packet sorts
// ahead of every timed one.
int64_t producerSortKey(const AVPacket* packet) { return packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts; }

// Common clock used when the merge compares main and side timestamps that come in different time
// bases.
constexpr AVRational kProducerMicroseconds{1, 1000000};
// Byte pattern that containsHDR10PlusMarker looks for anywhere in a video payload. Its first hit
// in a run fires onFirstHDR10PlusDetected.
constexpr uint8_t kProducerHDR10PlusPrefix[] = {0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04};

} // namespace

// Falls back to the video time base when there is no audio config, so the merge comparison and the
// gap computation still get a defined clock.
AVRational HLSSegmentProducer::audioSourceTimeBase() const
{
    return audioConfig_ ? audioConfig_->sourceTimeBase : sourceVideoTimeBase_;
}

// Unlike audioSourceTimeBase, this falls back to milliseconds. openAudioGate uses it to rescale
// the video shift onto the audio clock.
AVRational HLSSegmentProducer::audioTbForShift() const
{
    return audioConfig_ ? audioConfig_->sourceTimeBase : AVRational{1, 1000};
}

int64_t HLSSegmentProducer::videoWindowTicks() const
{
    const double tb = tbSeconds(sourceVideoTimeBase_);
    return tb > 0 ? int64_t(0.5 / tb) : std::numeric_limits<int64_t>::max() - 1;
}

// The same half second on the audio clock, computed from den/num directly: 1/48000 gives 24000
// ticks. It uses the video window when the audio time base is missing or non-positive.
int64_t HLSSegmentProducer::audioWindowTicks() const
{
    if (audioConfig_ && audioConfig_->sourceTimeBase.num > 0 && audioConfig_->sourceTimeBase.den > 0)
        return int64_t(double(audioConfig_->sourceTimeBase.den) * 0.5 / double(audioConfig_->sourceTimeBase.num));
    return videoWindowTicks();
}

// ---------------------------------------------------------------------------------------------
// Reading

std::optional<HLSSegmentProducer::Origined> HLSSegmentProducer::nextPacket()
{
    // Once the video gate has released audio, buffered leading audio is replayed in full before
    // anything new is read from the source.
    if (!audioWaitForVideo_ && pregateAudioReplayNext_ < pregateAudioBuffer_.size()) {
        // The buffer is sorted once per batch. The sort is stable, so packets with equal keys keep
        // their read order. repositionAt clears the flag.
        if (!pregateAudioReplaySorted_) {
            pregateAudioReplaySorted_ = true;
            std::stable_sort(pregateAudioBuffer_.begin(), pregateAudioBuffer_.end(),
                             [](const Origined& a, const Origined& b) {
                                 return producerSortKey(a.packet.get()) < producerSortKey(b.packet.get());
                             });
        }
        // The slot keeps a moved-from entry until the whole buffer is cleared once the batch ends.
        Origined next = std::move(pregateAudioBuffer_[pregateAudioReplayNext_++]);
        // The size is clamped at zero, the same way bufferLeadingAudio counted it, so the byte
        // total returns to zero exactly.
        pregateAudioBufferBytes_ -= std::max(0, next.packet->size);
        // After the last replayed packet the buffer and index are reset, so the replay condition
        // above turns false and reading resumes from the source.
        if (pregateAudioReplayNext_ == pregateAudioBuffer_.size()) {
            pregateAudioBuffer_.clear();
            pregateAudioReplayNext_ = 0;
        }
        return next;
    }
    auto item = readNextSourcePacket();
    // Counts only source reads, not replays. The bridge failure log reports this number.
    if (item) ++packetsRead_;
    return item;
}

std::optional<HLSSegmentProducer::Origined> HLSSegmentProducer::readNextSourcePacket()
{
    // Only the first read of a run is timed. Its log line is raised to info when it took more than
    // a second.
    if (pumpFirstReadLogged_) return readNextSourcePacketMerged();
    pumpFirstReadLogged_ = true;
    const auto began = Clock::now();
    auto item = readNextSourcePacketMerged();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
    producerlog::line("first source read after start took " + producerlog::number("%.0f", ms) + "ms",
                      ms > 1000 ? EngineLog::Level::info : EngineLog::Level::verbose);
    return item;
}

std::optional<HLSSegmentProducer::Origined> HLSSegmentProducer::readNextSourcePacketMerged()
{
    // Single-source path. When joins_ exists, it records each packet's byte position against its
    // time so that repositionAt can later seek by byte.
    if (!sideAudioDemuxer_) {
        auto packet = demuxer_->readPacket();
        if (!packet) return std::nullopt;
        if (joins_) {
            // A packet that carries no position was read right after the one before it.
            if (packet->pos >= 0) lastReadPosition_ = packet->pos;
            // A packet whose stream index the demuxer does not know is passed on without being
            // placed.
            if (const AVStream* stream = demuxer_->stream(packet->stream_index))
                joins_->place(packet.get(), stream->time_base, lastReadPosition_);
        }
        return Origined{std::move(packet), PacketOrigin::main};
    }
    // Two-way merge. Each source keeps one lookahead packet, and only an empty slot is refilled,
    // so the packet not chosen waits for the next call.
    if (!mergeMainLookahead_ && !mergeMainEOF_) {
        mergeMainLookahead_ = demuxer_->readPacket();
        mergeMainEOF_ = !mergeMainLookahead_;
    }
    if (!mergeSideLookahead_ && !mergeSideEOF_) {
        mergeSideLookahead_ = sideAudioDemuxer_->readPacket();
        mergeSideEOF_ = !mergeSideLookahead_;
        // Side packets get their synthesized timestamps before the comparison below sees them.
        if (mergeSideLookahead_) assignSynthClock(mergeSideLookahead_.get());
    }
    // The merge ends as soon as either source ends. The other source's lookahead stays held until
    // freeMergeLookaheads.
    if (mergeMainEOF_ || mergeSideEOF_ || !mergeMainLookahead_ || !mergeSideLookahead_) return std::nullopt;

    const int64_t sideKey = producerSortKey(mergeSideLookahead_.get());
    const int64_t mainKey = producerSortKey(mergeMainLookahead_.get());
    bool takeSide;
    // A side packet with no time goes first. A main packet with no time goes only when the side
    // one has a time. Otherwise both are compared in microseconds and ties go to main: side 48000
    // at 1/48000 and main 90000 at 1/90000 are both 1000000 µs, so main is taken.
    if (sideKey == AV_NOPTS_VALUE)
        takeSide = true;
    else if (mainKey == AV_NOPTS_VALUE)
        takeSide = false;
    else
        takeSide = av_rescale_q(sideKey, audioSourceTimeBase(), kProducerMicroseconds) <
            av_rescale_q(mainKey, sourceVideoTimeBase_, kProducerMicroseconds);
    if (takeSide) return Origined{std::move(mergeSideLookahead_), PacketOrigin::side};
    return Origined{std::move(mergeMainLookahead_), PacketOrigin::main};
}

void HLSSegmentProducer::assignSynthClock(AVPacket* packet)
{
    // Only the configured audio stream is retimed, and only when a packed clock exists. Both pts
    // and dts are overwritten with the running clock. For example, nextPts 0 with duration 1024
    // stamps 0, and the next packet gets 1024. A packet with no duration advances the clock by the
    // fallback duration.
    if (!packedSideAudioClock_ || !audioConfig_ || packet->stream_index != audioConfig_->sourceStreamIndex) return;
    packet->pts = packet->dts = packedSideAudioClock_->nextPts;
    if (packet->duration <= 0) packet->duration = packedSideAudioClock_->fallbackDurationPts;
    packedSideAudioClock_->nextPts += packet->duration;
}

void HLSSegmentProducer::freeMergeLookaheads()
{
    mergeMainLookahead_.reset();
    mergeSideLookahead_.reset();
}

// ---------------------------------------------------------------------------------------------
// Classification, taps, repairs

HLSSegmentProducer::Kind HLSSegmentProducer::classify(const AVPacket* packet, PacketOrigin origin) const
{
    // A side-origin packet is audio only when its stream index matches. On the main source, the
    // audio track counts as audio only when no side demuxer supplies it; otherwise it is foreign.
    const bool audioStream = audioConfig_ && packet->stream_index == audioConfig_->sourceStreamIndex;
    if (origin == PacketOrigin::side) return audioStream ? Kind::audio : Kind::foreign;
    if (packet->stream_index == videoStreamIndex_) return Kind::video;
    return !sideAudioDemuxer_ && audioStream ? Kind::audio : Kind::foreign;
}

void HLSSegmentProducer::runTaps(const AVPacket* packet, PacketOrigin origin)
{
    // Taps see main-source packets only, whether or not those packets are later gated or dropped.
    if (origin != PacketOrigin::main) return;
    if (packet->stream_index == closedCaptionStreamIndex_ && closedCaptionObserver)
        closedCaptionObserver(packet, closedCaptionStreamTimeBase);
    SubtitleTapObserver observer;
    {
        // The observer is copied under tapLock_ and called after the guard is released, so the
        // callback never runs while the lock is held.
        std::lock_guard guard(tapLock_);
        if (!subtitleTapObserver_ || !subtitleTapStreamIndices_.count(packet->stream_index)) return;
        observer = subtitleTapObserver_;
    }
    // A tapped stream with no registered time base is reported in milliseconds.
    const auto tb = subtitleTapTimeBases.find(packet->stream_index);
    observer(packet->stream_index, packet, tb != subtitleTapTimeBases.end() ? tb->second : AVRational{1, 1000});
}

bool HLSSegmentProducer::repairMissingDts(AVPacket* packet, Kind kind)
{
    if (kind == Kind::video) {
        // Taken from the packet as read, before any repair. openVideoGate uses it to recognise a
        // source whose head video came without a decode time.
        if (!firstVideoPacketHadDts_) firstVideoPacketHadDts_ = packet->dts != AV_NOPTS_VALUE;
        // Notes whether this packet's dts is about to be synthesized. admitVideo uses this to
        // decide on a preroll for a restart's gate keyframe.
        lastVideoDtsRepaired_ = packet->dts == AV_NOPTS_VALUE;
    }
    if (packet->dts != AV_NOPTS_VALUE) return true;
    // Foreign packets have no history. They can only gain a dts through the keyframe rule below.
    const int64_t last = kind == Kind::video ? lastVideoSourceDts_
        : kind == Kind::audio                ? lastAudioSourceDts_
                                             : AV_NOPTS_VALUE;
    if (last != AV_NOPTS_VALUE) {
        // The missing dts becomes one tick past the previous one of its kind: a last dts of 3000
        // gives 3001. A missing pts is filled with the same value.
        packet->dts = last + 1;
        if (packet->pts == AV_NOPTS_VALUE) packet->pts = packet->dts;
        return true;
    }
    // With no history, a keyframe takes its pts as its dts.
    if ((packet->flags & AV_PKT_FLAG_KEY) && packet->pts != AV_NOPTS_VALUE) {
        packet->dts = packet->pts;
        return true;
    }
    // The packet still has no dts. The false result reports that to the caller.
    return false;
}

bool HLSSegmentProducer::bufferLeadingAudio(Origined& item, Kind kind)
{
    // Only audio that arrives while waiting for the video gate is held. A live restart with a
    // video target skips the buffer, so its early audio reaches admitAudio and is counted as
    // dropped.
    if (kind != Kind::audio || !audioWaitForVideo_ || (isLive_ && restartTargetVideoDts_ != AV_NOPTS_VALUE))
        return false;
    const int64_t size = std::max(0, item.packet->size);
    // A packet that would exceed the cap is not held: with a cap of 1000 and 900 bytes held, a
    // 200-byte packet is refused, yet a later 50-byte one still fits. The overflow is logged once.
    if (pregateAudioBufferBytes_ + size > timings_.pregateAudioCapBytes) {
        if (!pregateAudioOverflowLogged_) {
            pregateAudioOverflowLogged_ = true;
            producerlog::line("pre-gate audio buffer hit the " + std::to_string(timings_.pregateAudioCapBytes) +
                              "-byte cap; dropping further leading audio (wide interleave beyond cap)");
        }
        return false;
    }
    pregateAudioBufferBytes_ += size;
    pregateAudioBuffer_.push_back(std::move(item));
    return true;
}

bool HLSSegmentProducer::repairBackwardVideoDts(AVPacket* packet)
{
    const int64_t last = lastVideoSourceDts_;
    // The packet is left as it is when a time is missing, the dts moves forward, or it steps back
    // by more than half a second (a real jump). An equal dts counts as a backward step and is
    // repaired.
    if (packet->dts == AV_NOPTS_VALUE || last == AV_NOPTS_VALUE || packet->dts > last ||
        last - packet->dts > videoWindowTicks())
        return true;
    const int64_t repaired = last + 1;
    // The bumped dts must not pass the pts, otherwise the packet is dropped. With last 1000 and
    // dts 990, a pts of 995 is below 1001 and the packet is dropped. A pts of 1200 lets the dts
    // become 1001.
    if (packet->pts != AV_NOPTS_VALUE && packet->pts < repaired) {
        if (!loggedFirstDtsDrop_) {
            loggedFirstDtsDrop_ = true;
            producerlog::line("video dts unrecoverable, dropping: orig=" + producerlog::timestamp(packet->dts) +
                              " lastValid=" + producerlog::timestamp(last) +
                              " pts=" + producerlog::timestamp(packet->pts));
        }
        return false;
    }
    if (!loggedFirstDtsBump_) {
        loggedFirstDtsBump_ = true;
        producerlog::line("video dts non-monotonic at source: orig=" + producerlog::timestamp(packet->dts) +
                          " lastValid=" + producerlog::timestamp(last) + " pts=" + producerlog::timestamp(packet->pts) +
                          " → bumped to " + producerlog::timestamp(repaired));
    }
    packet->dts = repaired;
    return true;
}

void HLSSegmentProducer::repairBackwardAudioDts(AVPacket* packet)
{
    const int64_t last = lastAudioSourceDts_;
    // Same window as the video repair, but audio is never dropped: the dts is bumped whatever the
    // pts is, and the pts is left untouched.
    if (packet->dts == AV_NOPTS_VALUE || last == AV_NOPTS_VALUE || packet->dts > last ||
        last - packet->dts > audioWindowTicks())
        return;
    if (!loggedFirstAudioDtsBump_) {
        loggedFirstAudioDtsBump_ = true;
        producerlog::line("audio dts non-monotonic at source: orig=" + producerlog::timestamp(packet->dts) +
                          " lastValid=" + producerlog::timestamp(last) + " → bumped to " +
                          producerlog::timestamp(last + 1));
    }
    packet->dts = last + 1;
}

// ---------------------------------------------------------------------------------------------
// Gates

HLSSegmentProducer::Step HLSSegmentProducer::admitAudio(AVPacket* packet)
{
    const int64_t dts = packet->dts;
    // The first and last source dts are recorded before gating, so the repairs track every audio
    // packet, including ones dropped here.
    if (firstSeenAudioSourceDts_ == AV_NOPTS_VALUE) firstSeenAudioSourceDts_ = dts;
    lastAudioSourceDts_ = dts;
    // Logs once every 200 drops and reports the packet as consumed.
    auto countDrop = [&](const std::string& what, const std::string& extra) {
        ++pregateAudioDropCount_;
        if (pregateAudioDropCount_ - lastPregateAudioLog_ >= 200) {
            lastPregateAudioLog_ = pregateAudioDropCount_;
            producerlog::line(what + "dropped=" + std::to_string(pregateAudioDropCount_) + " lastDts=" +
                              producerlog::timestamp(dts) + extra + " baseIndex=" + std::to_string(baseIndex_));
        }
        return Step::consumed;
    };
    if (audioWaitForVideo_) return countDrop("audio waiting for video gate: ", "");
    // Once the gate is open, every later audio packet passes through.
    if (firstActualAudioDts_ != AV_NOPTS_VALUE) return Step::proceed;
    // A run with no audio target opens the gate on its first audio packet that reaches this point.
    if (restartTargetAudioDts_ == AV_NOPTS_VALUE) {
        openAudioGate(dts);
        return Step::proceed;
    }
    const std::string target = " target=" + producerlog::timestamp(restartTargetAudioDts_);
    if (dts != AV_NOPTS_VALUE && dts >= restartTargetAudioDts_) {
        openAudioGate(dts);
        return Step::proceed;
    }
    // A VOD run waits for the target for as long as it takes.
    if (!isLive_) return countDrop("audio waiting for target dts: ", target);
    // A live run starts its timer at the first waiting packet. After the timeout, the next packet
    // that has a dts opens the gate.
    if (!audioGateWaitStart_) audioGateWaitStart_ = now();
    if (secondsSince(*audioGateWaitStart_) > timings_.liveAudioGateTimeoutSeconds && dts != AV_NOPTS_VALUE) {
        producerlog::line("live audio gate timed out after " +
                          producerlog::number("%g", timings_.liveAudioGateTimeoutSeconds) +
                          "s (dropped=" + std::to_string(pregateAudioDropCount_) +
                          " pts=" + producerlog::timestamp(dts) + target + "); accepting current packet");
        openAudioGate(dts);
        return Step::proceed;
    }
    return countDrop("audio waiting for target dts: ", target);
}

void HLSSegmentProducer::openAudioGate(int64_t dts)
{
    firstActualAudioDts_ = dts;
    // Audio takes the video shift rescaled to its own clock. Without a video shift it stays
    // AV_NOPTS_VALUE, and applyShift then leaves audio untouched.
    audioShiftPts_ = videoShiftPts_ == AV_NOPTS_VALUE
        ? AV_NOPTS_VALUE
        : av_rescale_q(videoShiftPts_, sourceVideoTimeBase_, audioTbForShift());
    // Without a video restart target, any pending inherited seam-out is dropped.
    if (restartTargetVideoDts_ == AV_NOPTS_VALUE) pendingAudioInheritSeamOut_.reset();
    double gapMs = 0;
    // The gap is measured only for restarts with both targets. For example, with 1/48000, an
    // actual dts of 48480 against a target of 48000 is 480 ticks, which is 10 ms.
    if (restartTargetVideoDts_ != AV_NOPTS_VALUE && restartTargetAudioDts_ != AV_NOPTS_VALUE)
        gapMs = double(firstActualAudioDts_ - restartTargetAudioDts_) * 1000.0 * tbSeconds(audioSourceTimeBase());
    {
        // lastAVGapMs_ is written under packetCounterLock_, the same lock that guards the
        // written-packet counter in finalizeVideo.
        std::lock_guard guard(packetCounterLock_);
        lastAVGapMs_ = gapMs;
    }
    producerlog::line("audio gate open: actual=" + producerlog::timestamp(firstActualAudioDts_) +
                      " target=" + producerlog::timestamp(restartTargetAudioDts_) +
                      " desired=" + producerlog::timestamp(desiredFirstAudioTfdtPts_) + " shift=" +
                      producerlog::timestamp(audioShiftPts_) + " gapMs=" + producerlog::number("%.1f", gapMs));
    // The warning fires at more than 50 ms in either direction.
    if (std::abs(gapMs) > 50)
        producerlog::line(
            "WARNING: audio gate opened " + producerlog::number("%.1f", gapMs) + " ms after video gate (baseIndex=" +
            std::to_string(baseIndex_) + "). Audio content for seg-" + std::to_string(baseIndex_) +
            "'s first video frame is offset from the video by this much, expect A/V drift to be audible.");
}

HLSSegmentProducer::Step HLSSegmentProducer::admitVideo(AVPacket* packet)
{
    const int64_t dts = packet->dts;
    // Recorded before gating, so repairBackwardVideoDts compares each packet against the one read
    // just before it, including dropped ones.
    if (firstSeenVideoSourceDts_ == AV_NOPTS_VALUE) firstSeenVideoSourceDts_ = dts;
    lastVideoSourceDts_ = dts;
    const bool key = packet->flags & AV_PKT_FLAG_KEY;
    if (firstActualVideoDts_ == AV_NOPTS_VALUE) {
        const int64_t keyPts = packet->pts != AV_NOPTS_VALUE ? packet->pts : dts;
        // A keyframe opens the gate when there is no target, when its dts reaches the target, or
        // when it is the preroll keyframe. The preroll keyframe is matched by its pts because its
        // dts is derived.
        const bool opens = key &&
            (restartTargetVideoDts_ == AV_NOPTS_VALUE || (dts != AV_NOPTS_VALUE && dts >= restartTargetVideoDts_) ||
             (prerollGateKeyPts_ != AV_NOPTS_VALUE && keyPts == prerollGateKeyPts_));
        // During a VOD restart, each keyframe seen before the target replaces the last one, so the
        // fallback is the latest keyframe before the target.
        if (key && !opens && keyPts != AV_NOPTS_VALUE && isVodRestart()) {
            restartFallbackKeyPts_ = keyPts;
            restartFallbackKeyDts_ = dts;
        }
        // The first keyframe at or after the target lies beyond the segment: the segment has no
        // keyframe of its own, and a sequential run would have carried it on from the keyframe
        // before it.
        const int64_t segmentEnd = segmentBoundaries_.size() >= 2 ? segmentBoundaries_[1] : AV_NOPTS_VALUE;
        if (opens && isVodRestart() && segmentEnd != AV_NOPTS_VALUE && keyPts >= segmentEnd &&
            rewindToFallbackKeyframe("the next keyframe is past its end"))
            return Step::consumed;
        // The gate keyframe's dts was synthesized by repairMissingDts, so the run reads on to it
        // from the indexed keyframe before it instead.
        if (opens && isVodRestart() && lastVideoDtsRepaired_ && prerollBeforeGateKeyframe(packet))
            return Step::consumed;
        if (!opens) {
            ++pregateVideoDropCount_;
            // pregateWaitStart_ holds the time of the first dropped packet.
            if (!pregateWaitStart_) pregateWaitStart_ = now();
            if (pregateVideoDropCount_ - lastPregateVideoLog_ >= 200) {
                lastPregateVideoLog_ = pregateVideoDropCount_;
                producerlog::line(
                    "still waiting for video keyframe: dropped=" + std::to_string(pregateVideoDropCount_) +
                    " lastDts=" + producerlog::timestamp(dts) + " isKey=" + (key ? "true" : "false") + " target=" +
                    producerlog::timestamp(restartTargetVideoDts_) + " baseIndex=" + std::to_string(baseIndex_));
            }
            // Only live runs can give up here, and only when keyframeStarved reports it.
            return isLive_ && keyframeStarved() ? Step::exit : Step::consumed;
        }
        openVideoGate(packet);
    }
    // After the gate opens, any packet presenting earlier than the gate keyframe is dropped. The
    // gate keyframe itself has exactly that pts and passes.
    if (packet->pts != AV_NOPTS_VALUE && packet->pts < firstActualVideoPts_) {
        if (!loggedFirstBFrameDrop_) {
            loggedFirstBFrameDrop_ = true;
            producerlog::line("drop pre-keyframe leading B-frame: pts=" + producerlog::timestamp(packet->pts) +
                              " dts=" + producerlog::timestamp(dts) +
                              " anchor=" + producerlog::timestamp(firstActualVideoPts_) + " (open-GOP RASL)");
        }
        return Step::consumed;
    }
    // Live discontinuity handling runs only on packets that passed the gate.
    if (isLive_) livePtsDiscontinuity(packet);
    return Step::proceed;
}

bool HLSSegmentProducer::isVodRestart() const { return !isLive_ && restartPlanStartPts_ != AV_NOPTS_VALUE; }

// Back to the latest keyframe read before the restart's target, once per run: the demuxer is
// repositioned there and the gate opens on it.
bool HLSSegmentProducer::rewindToFallbackKeyframe(const std::string& why)
{
    // Runs at most once, guarded by restartRewound_, and needs a keyframe that admitVideo
    // remembered.
    if (restartRewound_ || restartFallbackKeyPts_ == AV_NOPTS_VALUE) return false;
    restartRewound_ = true;
    const double tb = tbSeconds(sourceVideoTimeBase_);
    producerlog::line("restart at seg-" + std::to_string(baseIndex_) + " has no keyframe of its own (" + why +
                      "); starting from the keyframe at " +
                      producerlog::number("%.3f", double(restartFallbackKeyPts_) * tb) + "s before it");
    // Retargets the gate at the fallback keyframe's dts (its pts if it had none), so the reread
    // keyframe satisfies the dts condition in admitVideo.
    restartTargetVideoDts_ = restartFallbackKeyDts_ != AV_NOPTS_VALUE ? restartFallbackKeyDts_ : restartFallbackKeyPts_;
    repositionAt(restartFallbackKeyPts_);
    return true;
}

// A keyframe read right after a repositioning may come without a decode time where the
// container keeps none (Matroska: FFmpeg derives it from the presentation times read before).
// A run from the head reads on to it and gets the derived one; a restart that guessed one would
// time the segment's first pictures otherwise. The restart reads on to it from the keyframe
// before, once, and opens the gate on it by its presentation time.
bool HLSSegmentProducer::prerollBeforeGateKeyframe(const AVPacket* keyframe)
{
    // Runs once, because prerollGateKeyPts_ blocks a second attempt. It needs the keyframe's pts
    // to search the index.
    if (prerollGateKeyPts_ != AV_NOPTS_VALUE || keyframe->pts == AV_NOPTS_VALUE) return false;
    int64_t before = AV_NOPTS_VALUE;
    // Finds the greatest indexed keyframe before this one. With an index of {0, 250000, 500000}
    // and a keyframe pts of 500000, the result is 250000.
    for (const int64_t pts : demuxer_->indexedKeyframes(videoStreamIndex_))
        if (pts < keyframe->pts && (before == AV_NOPTS_VALUE || pts > before)) before = pts;
    if (before == AV_NOPTS_VALUE) return false;
    // When the keyframe is reread, admitVideo matches it by this pts, since its dts may again be
    // derived.
    prerollGateKeyPts_ = keyframe->pts;
    producerlog::line("restart at seg-" + std::to_string(baseIndex_) +
                      ": its keyframe came without a decode time; reading on to it from the keyframe at " +
                      producerlog::number("%.3f", double(before) * tbSeconds(sourceVideoTimeBase_)) + "s");
    repositionAt(before);
    return true;
}

void HLSSegmentProducer::repositionAt(int64_t keyframePts)
{
    // Drops the held audio and the dts history, so neither the buffer nor the backward repairs
    // span the jump.
    pregateAudioBuffer_.clear();
    pregateAudioReplayNext_ = 0;
    pregateAudioBufferBytes_ = 0;
    pregateAudioReplaySorted_ = false;
    lastVideoSourceDts_ = AV_NOPTS_VALUE;
    lastAudioSourceDts_ = AV_NOPTS_VALUE;
    // Clearing the lookaheads and the EOF flags makes the next merge read refill both sources from
    // the new position.
    freeMergeLookaheads();
    mergeMainEOF_ = mergeSideEOF_ = false;
    const auto position = joins_ ? joins_->positionOf(keyframePts) : std::nullopt;
    // Seeks by byte when joins_ knows the keyframe's position and the byte seek succeeds,
    // otherwise by time in seconds.
    if (!position || !demuxer_->seekToByte(*position))
        demuxer_->seek(double(keyframePts) * tbSeconds(sourceVideoTimeBase_));
}

bool HLSSegmentProducer::indexHoldsDecodeTimeOf(const AVPacket* keyframe) const
{
    // True only when the keyframe's dts differs from its pts, its dts is in the index, and its pts
    // is not. For example, dts 1001 and pts 3003 with 1001 indexed means the index holds decode
    // times.
    if (keyframe->dts == AV_NOPTS_VALUE || keyframe->dts == keyframe->pts) return false;
    const auto index = demuxer_->indexedKeyframes(videoStreamIndex_);
    const auto holds = [&](int64_t t) { return std::find(index.begin(), index.end(), t) != index.end(); };
    return holds(keyframe->dts) && !holds(keyframe->pts);
}

void HLSSegmentProducer::openVideoGate(const AVPacket* packet)
{
    firstActualVideoDts_ = packet->dts;
    firstActualVideoPts_ = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    // The live finalize clock starts when the first gate opens, unless it is already set.
    if (isLive_ && !lastLiveSegmentFinalizeAt_) lastLiveSegmentFinalizeAt_ = now();
    // A restart keeps the source's own timeline: a gate keyframe away from the planned start
    // (a grid that is not aligned to keyframes, or the keyframe before a segment without one)
    // keeps its distance from it, as in a run from the beginning. A planned start on the gate
    // keyframe itself is matched by its DTS or its PTS (container indexes hold either).
    // The distance is measured on the clock the plan was made on: the index's, which holds decode
    // times in some containers (MP4, FLV), and presentation times where it holds those or there
    // is none.
    int64_t desired = desiredFirstVideoTfdtPts_;
    // Worked case: a plan start of 9000 with a fallback gate keyframe at pts 8100, on an index
    // holding pts, adds -900 to desired.
    if (isVodRestart() && firstActualVideoDts_ != restartPlanStartPts_ && firstActualVideoPts_ != restartPlanStartPts_)
        desired +=
            (indexHoldsDecodeTimeOf(packet) ? firstActualVideoDts_ : firstActualVideoPts_) - restartPlanStartPts_;
    // A source whose packets carry no decode time after a repositioning (Matroska: FFmpeg derives
    // it from the presentation times read since) gave its head keyframe none either, so a run
    // from the head took that keyframe's presentation time for its decode time. A restart's
    // keyframe, read some way past the repositioning, comes with a derived one up to the reorder
    // delay earlier: measured from it, the restart would time every packet that much later.
    // Its audio starts at the same place.
    const bool headHadNoDts = isVodRestart() && firstVideoPacketHadDts_ == false;
    const int64_t anchor = headHadNoDts ? firstActualVideoPts_ : firstActualVideoDts_;
    // Subtracting the shift maps the anchor onto desired. An anchor of 8100 with desired 1000
    // gives a shift of 7100, so the gate keyframe lands at 1000.
    videoShiftPts_ = anchor - desired;
    if (audioWaitForVideo_ && audioConfig_) {
        // A restart starts its audio with the segment's keyframe, the audio before it being the
        // previous segment's. A VOD run from the head keeps the audio that leads the first
        // picture: the session put the output's zero early enough for it, so both streams keep
        // their distance from each other.
        const bool fromHead = !isLive_ && !isVodRestart();
        // From the head, audio targets the earlier of the shift and the first video dts. The shift
        // is where shifted time reaches zero, so leading audio down to output zero is kept.
        // Restarts use the anchor instead.
        restartTargetAudioDts_ = av_rescale_q(fromHead ? std::min(videoShiftPts_, firstActualVideoDts_) : anchor,
                                              sourceVideoTimeBase_, audioConfig_->sourceTimeBase);
        // Releases audio. nextPacket then replays the held audio, and admitAudio judges it against
        // this target.
        audioWaitForVideo_ = false;
    }
    producerlog::line("video gate open: actual=" + producerlog::timestamp(firstActualVideoDts_) +
                      " anchorPts=" + producerlog::timestamp(firstActualVideoPts_) + " target=" +
                      producerlog::timestamp(restartTargetVideoDts_) + " desired=" + producerlog::timestamp(desired) +
                      " shift=" + producerlog::timestamp(videoShiftPts_));
    // The playlist's zero is where presentation begins.
    if (onVideoShiftKnown) onVideoShiftKnown(videoShiftPts_ + presentationOffsetPts());
}

int64_t HLSSegmentProducer::presentationOffsetPts() const
{
    // The offset is how far the presentation start lies past the shift, never below zero. A start
    // of 3000 with a shift of 2000 gives 1000. A start of 1000 gives 0.
    if (presentationStartPts_ == AV_NOPTS_VALUE || videoShiftPts_ == AV_NOPTS_VALUE) return 0;
    return std::max<int64_t>(0, presentationStartPts_ - videoShiftPts_);
}

void HLSSegmentProducer::applyShift(AVPacket* packet, Kind kind) const
{
    const int64_t shift = kind == Kind::video ? videoShiftPts_ : audioShiftPts_;
    // Both timestamps move by the same amount, which keeps each packet's pts-dts reorder distance.
    if (shift == AV_NOPTS_VALUE || shift == 0) return;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts -= shift;
    if (packet->pts != AV_NOPTS_VALUE) packet->pts -= shift;
}

// ---------------------------------------------------------------------------------------------
// Writing

bool HLSSegmentProducer::writeVideo(DemuxerPacket packet)
{
    if (!loggedFirstVideoPktInfo_) {
        loggedFirstVideoPktInfo_ = true;
        producerlog::line("first video pkt: dts=" + producerlog::timestamp(packet->dts) +
                          " pts=" + producerlog::timestamp(packet->pts) +
                          " duration=" + std::to_string(packet->duration) + " size=" + std::to_string(packet->size) +
                          " (fallback=" + std::to_string(videoFallbackDurationPts_) + " in srcVideoTb)");
    }
    // Converts only while convertP7Active_ is set. A failed packet is still written, and the
    // failure is logged once per run.
    if (convertP7Active_ && !DoviRpuConverter::convertPacketToProfile81(packet.get()) && !loggedP7ConversionFailure_) {
        loggedP7ConversionFailure_ = true;
        producerlog::line("DV P7->8.1 conversion failed for a packet; muxing unconverted");
    }
    const bool key = packet->flags & AV_PKT_FLAG_KEY;
    // Adding the shift back gives the source pts that the VOD cutter's boundaries are in. Live
    // indexing uses the packet's pts as it stands.
    const int64_t shift = videoShiftPts_ == AV_NOPTS_VALUE ? 0 : videoShiftPts_;
    // The plan's boundaries are source timestamps: the cutter compares the source PTS.
    const int index = isLive_
        ? liveVideoSegmentIndex(packet->pts, key)
        : vodCutter_.index(packet->pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : packet->pts + shift, key);
    // Writing runs one packet behind. The held packet is finished with the new packet's dts as its
    // end, then written under the index chosen when it arrived.
    if (pendingVideoPkt_) {
        auto held = std::move(pendingVideoPkt_);
        // The ledger line goes to whichever is later, the held packet's segment or the muxer's
        // current one.
        if (!isLive_) logLedger(std::max(pendingVideoSegIndex_, currentMuxerSegmentIndex_), held->dts);
        finalizeVideo(held.get(), packet->dts);
        if (!writeToSegment(std::move(held), true, pendingVideoSegIndex_)) return false;
    }
    pendingVideoPkt_ = std::move(packet);
    pendingVideoSegIndex_ = index;
    return true;
}

bool HLSSegmentProducer::writeAudio(DemuxerPacket packet)
{
    // Audio whose dts lies before output zero is counted and dropped. Returning true lets the run
    // continue.
    if (packet->dts < 0) {
        ++droppedLeadingAudioCount_;
        if (!loggedFirstLeadingDrop_) {
            loggedFirstLeadingDrop_ = true;
            producerlog::line("dropping leading audio before the video anchor (out dts=" +
                              producerlog::timestamp(packet->dts) + "); the output timeline starts at 0");
        }
        return true;
    }
    return audioConfig_->bridge ? writeBridgedAudio(std::move(packet)) : writeCopiedAudio(std::move(packet));
}

int HLSSegmentProducer::vodAudioSegmentIndex(int64_t inputPts) const
{
    // Without a time, the packet goes to the muxer's current segment, or to baseIndex_ while
    // INT32_MIN shows that no muxer segment has started yet.
    if (inputPts == AV_NOPTS_VALUE)
        return currentMuxerSegmentIndex_ == INT32_MIN ? baseIndex_ : currentMuxerSegmentIndex_;
    return segmentIndexForSourcePts(av_rescale_q(inputPts, audioConfig_->inputTimeBase, sourceVideoTimeBase_));
}

bool HLSSegmentProducer::writeCopiedAudio(DemuxerPacket packet)
{
    // The ADTS header is removed before the packet is held, so the later write sees raw frames.
    if (audioConfig_->stripAacAdts) stripADTSHeader(packet.get());
    if (pendingAudioPkt_) {
        auto held = std::move(pendingAudioPkt_);
        // A VOD run picks the held packet's segment at write time from its pts. A live run uses
        // the index saved when the packet was held.
        const int index = isLive_ ? pendingAudioSegIndex_ : vodAudioSegmentIndex(held->pts);
        finalizeAudio(held.get(), packet->dts);
        if (!writeToSegment(std::move(held), false, index)) return false;
    }
    pendingAudioPkt_ = std::move(packet);
    // Saved for every held packet. Only the live branch above reads it.
    pendingAudioSegIndex_ = liveCurrentSegmentIndex_;
    return true;
}

bool HLSSegmentProducer::writeBridgedAudio(DemuxerPacket packet)
{
    std::vector<DemuxerPacket> encoded;
    try {
        // A bridge failure drops this packet and is logged. Returning true keeps the run going.
        encoded = bridgeFeed(packet.get());
    } catch (const std::exception& error) {
        producerlog::line("audio bridge.feed failed at pkt#" + std::to_string(packetsRead_) + ": " + error.what());
        return true;
    }
    return writeBridgeOutput(std::move(encoded));
}

bool HLSSegmentProducer::writeBridgeOutput(std::vector<DemuxerPacket> encoded)
{
    const int64_t shift = videoShiftPts_ == AV_NOPTS_VALUE ? 0 : videoShiftPts_;
    // Encoded packets are written at once, not one behind. VOD runs place each by its pts (or dts)
    // on the video clock, plus the shift, against the boundaries.
    for (auto& out : encoded) {
        int index = liveCurrentSegmentIndex_;
        if (!isLive_) {
            const int64_t pts = out->pts == AV_NOPTS_VALUE ? out->dts : out->pts;
            // Without any time, an encoded packet goes to the later of the base segment and the
            // current muxer segment.
            index = pts == AV_NOPTS_VALUE ? std::max(baseIndex_, currentMuxerSegmentIndex_)
                                          : baseIndex_ +
                    segmentOffset(av_rescale_q(pts, audioConfig_->inputTimeBase, sourceVideoTimeBase_) + shift,
                                  segmentBoundaries_);
        }
        out->stream_index = 1;
        if (!writeToSegment(std::move(out), false, index)) return false;
    }
    return true;
}

void HLSSegmentProducer::finalizeVideo(AVPacket* packet, int64_t nextDts)
{
    // Video takes its duration from the gap to the next dts when that gap is at least one tick:
    // dts 1000 and next 4003 give 3003. Otherwise it keeps its own positive duration, or gets the
    // fallback.
    if (nextDts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE && nextDts - packet->dts >= 1)
        packet->duration = nextDts - packet->dts;
    else if (packet->duration < 1)
        packet->duration = videoFallbackDurationPts_;
    packet->stream_index = 0;
    // The payload is searched only until the first hit. The callback fires once per run.
    if (!hdr10PlusDetected_ && containsHDR10PlusMarker(packet->data, packet->size)) {
        hdr10PlusDetected_ = true;
        if (onFirstHDR10PlusDetected) onFirstHDR10PlusDetected();
    }
    // The counter is shared under packetCounterLock_, which also guards lastAVGapMs_.
    std::lock_guard guard(packetCounterLock_);
    ++packetsWrittenCount_;
}

void HLSSegmentProducer::finalizeAudio(AVPacket* packet, int64_t nextDts) const
{
    // Unlike video, audio keeps its own positive duration. Only a missing one comes from the gap
    // to the next dts, or from the fallback when that gap is not positive.
    if (packet->duration <= 0)
        packet->duration =
            nextDts != AV_NOPTS_VALUE && nextDts - packet->dts > 0 ? nextDts - packet->dts : audioFallbackDurationPts_;
    packet->stream_index = 1;
}

// A VOD run holds the first packets of a new segment until the other stream reaches it too, so
// the late packets of that stream still land in the segment they belong to and both streams of
// every segment start together. Live runs and runs without audio write straight through.
bool HLSSegmentProducer::writeToSegment(DemuxerPacket packet, bool video, int index)
{
    const int current = currentMuxerSegmentIndex_;
    // Live runs, runs without audio, the first muxer segment, and packets for the current or an
    // earlier segment are written straight away. Only a step into a later segment is held.
    if (isLive_ || !audioConfig_ || current == INT32_MIN || index <= current)
        return writeNow(std::move(packet), video, index);
    // The hold window is measured in each stream's own seconds, from the first packet queued.
    const double seconds = double(packet->dts) * tbSeconds(video ? sourceVideoTimeBase_ : audioConfig_->inputTimeBase);
    // The first held packet opens a fresh window, and both streams are marked as not yet arrived.
    if (segmentSwitchQueue_.empty()) {
        segmentSwitchFirstSeconds_ = seconds;
        segmentSwitchSeen_[0] = segmentSwitchSeen_[1] = false;
    }
    segmentSwitchSeen_[video ? 0 : 1] = true;
    segmentSwitchQueue_.push_back(Deferred{std::move(packet), video, index});
    const bool bothArrived = segmentSwitchSeen_[0] && segmentSwitchSeen_[1];
    // The queue is flushed in arrival order once both streams have reached the new segment, once
    // the hold time is exceeded, or once the packet cap is hit. For example, with a 1 s hold,
    // video at 10.0 s and then audio at 10.2 s flush on the audio packet.
    if (bothArrived || seconds - segmentSwitchFirstSeconds_ > timings_.segmentSwitchHoldSeconds ||
        segmentSwitchQueue_.size() >= size_t(timings_.segmentSwitchHoldPackets))
        return flushSegmentSwitch();
    return true;
}

bool HLSSegmentProducer::flushSegmentSwitch()
{
    // The queue is emptied before any write. If a write fails, the packets left in the local copy
    // are discarded with it.
    auto queue = std::move(segmentSwitchQueue_);
    segmentSwitchQueue_.clear();
    for (auto& entry : queue)
        if (!writeNow(std::move(entry.packet), entry.video, entry.index)) return false;
    return true;
}

bool HLSSegmentProducer::writeNow(DemuxerPacket packet, bool video, int index)
{
    // A segment whose muxer cannot be obtained fails the write, and the caller stops on false.
    MP4SegmentMuxer* muxer = ensureMuxer(index);
    if (!muxer) return false;
    // Each stream is rescaled from its source clock to the muxer's own time base just before
    // writing.
    if (video)
        av_packet_rescale_ts(packet.get(), sourceVideoTimeBase_, muxer->muxerVideoTimeBase());
    else
        av_packet_rescale_ts(packet.get(), audioConfig_->inputTimeBase, muxer->muxerAudioTimeBase());
    muxer->writePacket(packet.get());
    return true;
}

void HLSSegmentProducer::logLedger(int segmentIndex, int64_t outputDts)
{
    const double tb = tbSeconds(sourceVideoTimeBase_);
    // Logs only when the segment index changes, and needs a dts and a positive time base.
    if (segmentIndex == lastLedgerIndex_ || outputDts == AV_NOPTS_VALUE || tb <= 0) return;
    lastLedgerIndex_ = segmentIndex;
    const int64_t shift = videoShiftPts_ == AV_NOPTS_VALUE ? 0 : videoShiftPts_;
    std::string line = "ledger seg-" + std::to_string(segmentIndex) + " base=" + std::to_string(baseIndex_) +
        " itemAxis=" + producerlog::number("%.3f", double(outputDts) * tb) +
        "s sourceStart=" + producerlog::number("%.3f", double(outputDts + shift) * tb) + "s ";
    // k is the segment's offset from the base. The signed check comes first, so a segment below
    // the base never indexes the boundaries through a wrapped size_t.
    const size_t k = size_t(segmentIndex - baseIndex_);
    if (segmentIndex >= baseIndex_ && k < segmentBoundaries_.size()) {
        const int64_t planned = segmentBoundaries_[k];
        // Drift is how far the source start lies from the plan. Output dts 900 plus shift 7100
        // against a planned 8000 is 0.
        line += "planSource=" + producerlog::number("%.3f", double(planned) * tb) +
            "s drift=" + producerlog::number("%.3f", double(outputDts + shift - planned) * tb) + "s ";
    } else {
        line += "planSource=n/a drift=n/a ";
    }
    producerlog::line(line + "shift=" + producerlog::number("%.3f", double(shift) * tb) + "s",
                      EngineLog::Level::verbose);
}

void HLSSegmentProducer::stripADTSHeader(AVPacket* packet)
{
    // Strips only when the payload starts with the ADTS sync word (0xFFF in 12 bits) and is longer
    // than 6 bytes.
    if (!packet->data || packet->size <= 6 || packet->data[0] != 0xFF || packet->data[1] < 0xF0) return;
    // In ADTS, a set protection_absent bit means a 7-byte header, and a clear one means 9 bytes
    // including the CRC.
    const int header = (packet->data[1] & 0x01) ? 7 : 9;
    // A packet that is header only is left untouched, so no empty payload is produced.
    if (packet->size - header < 1) return;
    packet->data += header;
    packet->size -= header;
}

bool HLSSegmentProducer::containsHDR10PlusMarker(const uint8_t* data, int size)
{
    // Payloads shorter than the 6-byte pattern are rejected before the linear search over the
    // whole payload.
    if (!data || size <= 5) return false;
    return std::search(data, data + size, std::begin(kProducerHDR10PlusPrefix), std::end(kProducerHDR10PlusPrefix)) !=
        data + size;
}

} // namespace brisen

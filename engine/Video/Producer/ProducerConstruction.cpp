/*
 * Builds one HLSSegmentProducer for a start segment from the session's saved configuration,
 * segment plan and demuxers. makeProducer drives the order: it works out the start anchors and
 * boundaries, builds the producer's inputs, then narrows the demuxers to the streams read, fills
 * the tap time bases, logs and wires the callbacks. The callbacks hold this object and the
 * producer weakly. The playlist shift and the HDR10+ report flag are each guarded by their own
 * lock.
 */
#include "engine/Video/Producer/ProducerConstruction.h"

#include "engine/Demuxer/Demuxer.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Video/Producer/HLSRemuxSessionError.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cstdio>

namespace brisen {

namespace {

std::string constructionRational(AVRational r) { return std::to_string(r.num) + "/" + std::to_string(r.den); }

} // namespace

double ProducerConstruction::playlistShiftSeconds() const
{
    std::lock_guard guard(shiftLock_);
    return playlistShiftSeconds_;
}

void ProducerConstruction::setPlaylistShiftSeconds(double seconds)
{
    std::lock_guard guard(shiftLock_);
    playlistShiftSeconds_ = seconds;
}

// Picks where the first video fragment time should land, in source video time-base units. A live
// reopen converts the prior output end; a mid-plan start uses that segment's start relative to the
// first keyframe and sets the restart DTS. For example, a 1/90000 time base and a 10 s reopen end
// give 900000.
ProducerConstruction::Anchors ProducerConstruction::startAnchors(int baseIndex,
                                                                 std::optional<double> liveReopenOutputEndSeconds) const
{
    Anchors anchors;
    if (liveReopenOutputEndSeconds) {
        // A non-positive seconds-per-tick value would divide badly, so the anchor falls back to 0.
        anchors.desiredVideo =
            sourceVideoTbSeconds > 0 ? int64_t(*liveReopenOutputEndSeconds / sourceVideoTbSeconds) : 0;
    } else if (baseIndex > 0 && size_t(baseIndex) < segmentPlan.size()) {
        anchors.restartTargetVideoDts = segmentPlan[size_t(baseIndex)].startPts;
        anchors.desiredVideo = segmentPlan[size_t(baseIndex)].startPts - firstKeyframePts;
    } else if (!segmentPlan.empty()) {
        // From the head: the first keyframe lies after the origin when audio leads it.
        anchors.desiredVideo = std::max<int64_t>(0, segmentPlan.front().startPts - firstKeyframePts);
    }
    // Relies on savedVideoConfig being set, which makeProducer checks first. With a 1/48000 audio
    // time base, 900000 at 1/90000 becomes 480000.
    if (savedAudioConfig)
        anchors.desiredAudio =
            av_rescale_q(anchors.desiredVideo, savedVideoConfig->timeBase, savedAudioConfig->sourceTimeBase);
    return anchors;
}

// N segments from baseIndex give N+1 values: each start pts plus the plan's last end pts. With a
// plan of 5 and base 3, that is 3 values. An out-of-range index gives an empty list.
std::vector<int64_t> ProducerConstruction::boundaries(int baseIndex) const
{
    std::vector<int64_t> bounds;
    if (baseIndex < 0 || size_t(baseIndex) >= segmentPlan.size()) return bounds;
    for (size_t i = size_t(baseIndex); i < segmentPlan.size(); ++i) bounds.push_back(segmentPlan[i].startPts);
    bounds.push_back(segmentPlan.back().endPts);
    return bounds;
}

std::shared_ptr<HLSSegmentProducer> ProducerConstruction::makeProducer(int baseIndex,
                                                                       std::optional<double> liveReopenOutputEndSeconds)
{
    // A missing demuxer, cache or video configuration means the session has not started.
    if (!demuxer || !cache || !savedVideoConfig) throw HLSRemuxSessionError::notStarted();
    const Anchors anchors = startAnchors(baseIndex, liveReopenOutputEndSeconds);
    // Unset subtitle entries are skipped, and duplicates fold into one tap.
    std::set<int32_t> taps;
    for (const auto& index : nativeSubtitleSourceStreamIndicesForSession)
        if (index) taps.insert(*index);

    HLSSegmentProducer::Inputs in;
    in.demuxer = demuxer;
    in.sideAudioDemuxer = sideAudioDemuxer;
    // The synthesized clock's fallback duration is clamped to at least 1 pts.
    if (packedSideAudioStartPts)
        in.packedSideAudioClock = HLSSegmentProducer::PackedAudioSynthClock{
            *packedSideAudioStartPts, std::max<int64_t>(packedSideAudioFallbackDurationPts, 1)};
    in.videoStreamIndex = videoStreamIndex;
    in.cache = cache;
    in.baseIndex = baseIndex;
    in.sourceVideoTimeBase = savedVideoConfig->timeBase;
    in.videoConfig = *savedVideoConfig;
    in.audioConfig = savedAudioConfig;
    in.segmentBoundaries = boundaries(baseIndex);
    in.isLive = isLiveSession;
    in.videoFallbackDurationPts = videoFallbackDurationPts;
    in.audioFallbackDurationPts = audioFallbackDurationPts;
    in.restartTargetVideoDts = anchors.restartTargetVideoDts;
    in.desiredFirstVideoTfdtPts = anchors.desiredVideo;
    in.desiredFirstAudioTfdtPts = anchors.desiredAudio;
    // Live inputs leave presentation start and joins at their defaults.
    if (!isLiveSession) {
        in.presentationStartPts = presentationStartPts;
        in.joins = joins;
    }
    in.bufferAheadSegments = forwardWindowSegments;
    in.closedCaptionStreamIndex = closedCaptionStreamIndexForSession;
    in.subtitleTapStreamIndices = taps;
    in.timings = timings;
    // Copied before `in` is moved, because logInit needs the boundaries afterwards.
    const auto bounds = in.segmentBoundaries;
    auto producer = std::make_shared<HLSSegmentProducer>(std::move(in));

    selectStreams(taps);
    fillTapTimeBases(*producer, taps);
    logInit(baseIndex, bounds);
    wireCallbacks(producer);
    return producer;
}

// When a side demuxer carries the audio, the main demuxer drops audio and the side demuxer keeps
// only that stream.
void ProducerConstruction::selectStreams(const std::set<int32_t>& taps) const
{
    std::set<int32_t> keep = taps;
    keep.insert(videoStreamIndex);
    if (closedCaptionStreamIndexForSession >= 0) keep.insert(closedCaptionStreamIndexForSession);
    if (sideAudioDemuxer) {
        if (savedAudioConfig) sideAudioDemuxer->discardAllStreamsExcept({savedAudioConfig->sourceStreamIndex});
    } else if (savedAudioConfig) {
        keep.insert(savedAudioConfig->sourceStreamIndex);
    }
    demuxer->discardAllStreamsExcept(keep);
}

void ProducerConstruction::fillTapTimeBases(HLSSegmentProducer& producer, const std::set<int32_t>& taps) const
{
    // A stream that cannot be found gets 1/1 for captions and 1/1000 for subtitle taps.
    if (closedCaptionStreamIndexForSession >= 0) {
        const AVStream* stream = demuxer->stream(closedCaptionStreamIndexForSession);
        producer.closedCaptionStreamTimeBase = stream ? stream->time_base : AVRational{1, 1};
    }
    for (int32_t index : taps) {
        const AVStream* stream = demuxer->stream(index);
        producer.subtitleTapTimeBases[index] = stream ? stream->time_base : AVRational{1, 1000};
    }
}

void ProducerConstruction::logInit(int baseIndex, const std::vector<int64_t>& bounds) const
{
    char target[32];
    std::snprintf(target, sizeof target, "%.2f", timings.liveTargetSegmentSeconds);
    // The segment count is the boundaries minus one, so an empty list logs 0.
    std::string line = "[HLSSegmentProducer] init OK (baseIndex=" + std::to_string(baseIndex) +
        ", segments=" + std::to_string(bounds.empty() ? 0 : bounds.size() - 1) + ", targetDur=" + target +
        "s, srcVideoTb=" + constructionRational(savedVideoConfig->timeBase) + ")";
    if (savedAudioConfig) {
        line += std::string(" audio=") + (savedAudioConfig->bridge ? "bridge" : "stream-copy");
        if (packedSideAudioStartPts)
            line += " (side demuxer, packed synth clock start=" + std::to_string(*packedSideAudioStartPts) + ")";
        else if (sideAudioDemuxer)
            line += " (side demuxer)";
        line += " inTb=" + constructionRational(savedAudioConfig->inputTimeBase);
    }
    EngineLog::emit(line, EngineLog::Category::session);
}

void ProducerConstruction::wireCallbacks(const std::shared_ptr<HLSSegmentProducer>& producer)
{
    // weak_from_this gives an empty pointer unless a shared_ptr owns this object. Once this object
    // or the producer is gone, every callback does nothing.
    std::weak_ptr<ProducerConstruction> weak = weak_from_this();
    std::weak_ptr<HLSSegmentProducer> weakProducer = producer;
    producer->onFirstHDR10PlusDetected = [weak] {
        if (auto self = weak.lock()) self->firstHDR10Plus();
    };
    producer->onVideoShiftKnown = [weak](int64_t shift) {
        if (auto self = weak.lock()) self->videoShiftKnown(shift);
    };
    producer->onLiveTimelineRebase = [weak](int64_t shift, double seam) {
        if (auto self = weak.lock(); self && self->handleLiveTimelineRebase)
            self->handleLiveTimelineRebase(shift, seam);
    };
    // The handler gets the producer itself, but only while both it and this object still exist.
    producer->onPumpFinished = [weak, weakProducer](HLSSegmentProducer::PumpExitReason reason) {
        auto self = weak.lock();
        auto run = weakProducer.lock();
        if (self && run && self->handlePumpFinished) self->handlePumpFinished(run, reason);
    };
    producer->wantsToPlayProvider = playIntentProvider;
    producer->playbackPositionProvider = currentPlaybackPositionProvider;
    producer->closedCaptionObserver = closedCaptionObserverForSession;
}

// An unset shift counts as 0 s; 90000 pts at 1/90000 is 1 s.
void ProducerConstruction::videoShiftKnown(int64_t videoShiftPts)
{
    const double seconds = videoShiftPts == AV_NOPTS_VALUE ? 0.0 : double(videoShiftPts) * sourceVideoTbSeconds;
    {
        std::lock_guard guard(shiftLock_);
        playlistShiftSeconds_ = seconds;
    }
    // The cue-store callback is copied under restartLock and then called after the lock is
    // released.
    std::function<void(double)> applyToStores;
    {
        std::lock_guard guard(restartLock);
        applyToStores = applyShiftToCueStores;
    }
    if (applyToStores) applyToStores(seconds);
    if (onPlaylistShiftChanged) onPlaylistShiftChanged(seconds);
}

// The flag is tested and set in one locked step, so the listener fires once even when several
// producers built here detect HDR10+.
void ProducerConstruction::firstHDR10Plus()
{
    bool already;
    {
        std::lock_guard guard(hdr10PlusLock_);
        already = hasReportedHDR10Plus_;
        hasReportedHDR10Plus_ = true;
    }
    if (!already && onFirstHDR10PlusDetected) onFirstHDR10PlusDetected();
}

} // namespace brisen

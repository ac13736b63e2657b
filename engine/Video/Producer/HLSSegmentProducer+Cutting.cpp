// Segment cutting and muxer rotation: which segment a packet belongs to, and how the producer
// obtains, cuts, rotates, finishes or discards its muxer and hands files to the store.
#include "engine/Video/Producer/HLSSegmentProducer.h"
#include "engine/Video/Producer/HLSSegmentProducerLog.h"

#include "engine/Diagnostics/EngineLog.h"
#include "engine/Video/Muxing/SegmentCache.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace brisen {

namespace {

// Deleter that frees the ad codec parameters on every return path of allocateMuxer, extradata
// included.
struct ProducerCodecParametersFree {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};

} // namespace

// Maps a pts to its span among ascending boundaries, clamped to the first and last span. With
// {0,100,200}: 150 gives upper_bound 2, so 1; -5 gives 0; 250 gives 3, clamped to 1. Fewer than
// two boundaries means span 0.
int HLSSegmentProducer::segmentOffset(int64_t absolutePts, const std::vector<int64_t>& boundaries)
{
    if (boundaries.size() < 2) return 0;
    const auto u = std::upper_bound(boundaries.begin(), boundaries.end(), absolutePts) - boundaries.begin();
    return int(std::min<int64_t>(std::max<int64_t>(u - 1, 0), int64_t(boundaries.size()) - 2));
}

int HLSSegmentProducer::segmentIndexForSourcePts(int64_t outputPts) const
{
    // The shift moves output pts back onto the plan's timeline; an unknown shift counts as zero.
    const int64_t shift = videoShiftPts_ == AV_NOPTS_VALUE ? 0 : videoShiftPts_;
    return baseIndex_ + segmentOffset(outputPts + shift, segmentBoundaries_);
}

// Live runs have no plan: the first packet opens baseIndex_, and a later keyframe opens the next
// index once liveTargetSegmentSeconds have passed or a force cut is pending, e.g. start 10.0 s,
// target 6, keyframe at 16.2 s. Non-keyframes stay in the current segment.
int HLSSegmentProducer::liveVideoSegmentIndex(int64_t pts, bool isKeyframe)
{
    const double s = double(pts) * tbSeconds(sourceVideoTimeBase_);
    if (!liveFirstSegmentOpened_) {
        liveFirstSegmentOpened_ = true;
        liveCurrentSegmentIndex_ = baseIndex_;
        liveSegmentStartPtsSeconds_ = s;
        liveSegmentStartByIndex_[baseIndex_] = s;
        liveSegmentDiscontinuousByIndex_[baseIndex_] = firstSegmentDiscontinuous;
        pendingForceCutFlag_ = false;
        return baseIndex_;
    }
    if (isKeyframe && (pendingForceCutFlag_ || s - liveSegmentStartPtsSeconds_ >= timings_.liveTargetSegmentSeconds)) {
        ++liveCurrentSegmentIndex_;
        liveSegmentStartPtsSeconds_ = s;
        liveSegmentStartByIndex_[liveCurrentSegmentIndex_] = s;
        pendingForceCutFlag_ = false;
        // A pending discontinuity is carried onto the segment just opened and then cleared.
        liveSegmentDiscontinuousByIndex_[liveCurrentSegmentIndex_] = pendingDiscontinuityFlag_;
        pendingDiscontinuityFlag_ = false;
    }
    return liveCurrentSegmentIndex_;
}

// Targets max(index, current), so the muxer never moves back; with no muxer (current is INT32_MIN)
// it allocates, a forward move with a pending program switch rotates to a fresh init, and any
// other change cuts forward.
MP4SegmentMuxer* HLSSegmentProducer::ensureMuxer(int index)
{
    const int c = currentMuxerSegmentIndex_;
    const int t = std::max(index, c);
    if (!muxerOwner_) return allocateMuxer(t, std::nullopt);
    if (muxerOwner_->currentSegmentIndex() == t) return muxerOwner_.get();
    if (c < index && pendingVideoProgramSwitch_) return rotateMuxerForProgramSwitch(t);
    return advanceMuxer(t);
}

MP4SegmentMuxer* HLSSegmentProducer::allocateMuxer(int index, std::optional<AdVideoConfig> ad)
{
    // The first segment opens at once; later ones wait until the player's target is within
    // bufferAheadSegments_, e.g. index 12 with 4 ahead waits for target 8.
    if (index != baseIndex_ && !awaitBackpressureRelease(index - bufferAheadSegments_, index, "alloc")) return nullptr;
    if (stopRequested()) return nullptr;

    std::unique_ptr<AVCodecParameters, ProducerCodecParametersFree> adParameters;
    MP4SegmentMuxer::VideoConfig video;
    // The ad path builds H.264 parameters from the parsed config, with zeroed padded extradata,
    // while keeping the session's time base and tag override.
    if (ad) {
        adParameters.reset(avcodec_parameters_alloc());
        if (!adParameters) return nullptr;
        adParameters->codec_type = AVMEDIA_TYPE_VIDEO;
        adParameters->codec_id = AV_CODEC_ID_H264;
        adParameters->width = ad->width;
        adParameters->height = ad->height;
        adParameters->extradata =
            static_cast<uint8_t*>(av_mallocz(ad->extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!adParameters->extradata) return nullptr;
        std::copy(ad->extradata.begin(), ad->extradata.end(), adParameters->extradata);
        adParameters->extradata_size = int(ad->extradata.size());
        video.codecpar = adParameters.get();
        video.timeBase = videoConfig_.timeBase;
        video.codecTagOverride = videoConfig_.codecTagOverride;
    } else {
        video = videoConfig_.muxerConfig();
        video.presentationStartSeconds = double(presentationOffsetPts()) * tbSeconds(sourceVideoTimeBase_);
    }
    std::optional<MP4SegmentMuxer::AudioConfig> audio;
    if (audioConfig_) audio = MP4SegmentMuxer::AudioConfig{audioConfig_->codecpar->ptr(), audioConfig_->inputTimeBase};

    // The init callback holds a weak reference, so it does nothing once the producer is gone.
    std::weak_ptr<HLSSegmentProducer> weak = weak_from_this();
    const bool versioned = ad.has_value();
    std::unique_ptr<MP4SegmentMuxer> muxer;
    // Construction errors are logged and end the run with nullptr instead of propagating.
    try {
        muxer = std::make_unique<MP4SegmentMuxer>(index, cache_->sessionDir(), video, audio,
                                                  timings_.maxBufferedFragmentSeconds,
                                                  [weak, versioned, index](std::vector<uint8_t> bytes) {
                                                      if (auto self = weak.lock())
                                                          self->onInitCaptured(std::move(bytes), versioned, index);
                                                  });
    } catch (const std::exception& error) {
        producerlog::line("muxer alloc for seg-" + std::to_string(index) + " failed: " + error.what());
        return nullptr;
    }
    muxerOwner_ = std::move(muxer);
    {
        std::lock_guard guard(stateLock_);
        currentMuxer_ = muxerOwner_.get();
    }
    currentMuxerSegmentIndex_ = index;
    return muxerOwner_.get();
}

// Versioned inits from program switches are each stored against their first segment; the plain
// init is stored once and later captures are ignored.
void HLSSegmentProducer::onInitCaptured(std::vector<uint8_t> bytes, bool versioned, int index)
{
    const std::string size = std::to_string(bytes.size());
    if (versioned) {
        cache_->addInitVersion(std::string(bytes.begin(), bytes.end()), index);
        producerlog::line("versioned init captured for seg-" + std::to_string(index) + " (" + size +
                          " B, SSAI program switch)");
        return;
    }
    if (initCaptured_) return;
    initCaptured_ = true;
    cache_->setInitSegment(std::string(bytes.begin(), bytes.end()));
    producerlog::line("init.mp4 captured (" + size + " B)");
}

MP4SegmentMuxer* HLSSegmentProducer::advanceMuxer(int index)
{
    if (!muxerOwner_) return nullptr;
    // A stopped run writes no further segment.
    if (stopRequested()) return nullptr;
    const int c = currentMuxerSegmentIndex_;
    // Cuts the open fragment off as segment c and re-points the same muxer at index; the finished
    // file is adopted even if the muxer then reports a wedge.
    auto finished = muxerOwner_->cutFragmentForNextSegment(index);
    if (!finished) {
        producerlog::line("seg-" + std::to_string(c) + ".m4s cut FAILED; muxer is wedged, ending pump");
        return nullptr;
    }
    producerlog::line("seg-" + std::to_string(c) + ".m4s captured (" + std::to_string(finished->bytesWritten) + " B)",
                      EngineLog::Level::verbose);
    cache_->adopt(c, finished->path, finished->bytesWritten);
    if (isLive_) reportLiveSegmentFinalized(c, index);
    if (muxerOwner_->isWedged()) {
        producerlog::line("muxer wedged after seg-" + std::to_string(c) +
                          " cut (next staging fd open failed), ending pump");
        return nullptr;
    }
    currentMuxerSegmentIndex_ = index;
    // The park comes after adoption, so segment c is already in the cache while the pump waits.
    if (!awaitBackpressureRelease(index - bufferAheadSegments_, index, "advance") || stopRequested()) return nullptr;
    return muxerOwner_.get();
}

// Finalizes the current segment on its old init, then opens a muxer with a versioned init for the
// ad config; without a parsed config the run ends, and the pending flag is cleared either way.
MP4SegmentMuxer* HLSSegmentProducer::rotateMuxerForProgramSwitch(int index)
{
    const int c = currentMuxerSegmentIndex_;
    finalizeSessionMuxerAndAdopt(index);
    pendingVideoProgramSwitch_ = false;
    if (!pendingAdVideoConfig_) {
        producerlog::line("program switch: no parsed ad video config; cannot re-init muxer");
        return nullptr;
    }
    auto config = std::move(*pendingAdVideoConfig_);
    pendingAdVideoConfig_.reset();
    producerlog::line("muxer rotation at SSAI program switch: seg-" + std::to_string(c) +
                      " finalized on old init, fresh init for seg-" + std::to_string(index) + " (" +
                      std::to_string(config.width) + "x" + std::to_string(config.height) + ")");
    return allocateMuxer(index, std::move(config));
}

// A failed finalize adopts nothing, but the muxer is still dropped.
void HLSSegmentProducer::finalizeSessionMuxerAndAdopt(std::optional<int> nextIndex)
{
    if (!muxerOwner_) return;
    const int c = currentMuxerSegmentIndex_;
    auto finished = muxerOwner_->finalize();
    if (!finished) {
        producerlog::line("seg-" + std::to_string(c) + ".m4s final finalize failed; not adopted");
    } else {
        producerlog::line("seg-" + std::to_string(c) + ".m4s captured (" + std::to_string(finished->bytesWritten) +
                              " B)",
                          EngineLog::Level::verbose);
        cache_->adopt(c, finished->path, finished->bytesWritten);
        if (isLive_) reportLiveSegmentFinalized(c, nextIndex);
    }
    dropCurrentMuxer();
}

// Teardown path: the partial file is deleted, with errors ignored, and never reaches the cache.
void HLSSegmentProducer::discardSessionMuxer()
{
    if (!muxerOwner_) return;
    const int c = currentMuxerSegmentIndex_;
    if (auto finished = muxerOwner_->finalize()) {
        std::error_code ignored;
        std::filesystem::remove(finished->path, ignored);
        producerlog::line("seg-" + std::to_string(c) + ".m4s partial at teardown (" +
                          std::to_string(finished->bytesWritten) + " B) discarded, not adopted");
    }
    dropCurrentMuxer();
}

void HLSSegmentProducer::dropCurrentMuxer()
{
    {
        std::lock_guard guard(stateLock_);
        currentMuxer_ = nullptr;
    }
    muxerOwner_.reset();
    // INT32_MIN marks no muxer, so ensureMuxer's max(index, c) yields the requested index.
    currentMuxerSegmentIndex_ = INT32_MIN;
}

void HLSSegmentProducer::reportLiveSegmentFinalized(int index, std::optional<int> nextIndex)
{
    const auto start = liveSegmentStartByIndex_.find(index);
    if (start == liveSegmentStartByIndex_.end()) {
        producerlog::line("live finalize: no recorded start for seg-" + std::to_string(index) + "; skipping append");
        return;
    }
    // Duration is the gap to the next segment's recorded start when known and positive, else
    // liveTargetSegmentSeconds; e.g. starts 40.0 and 46.2 give 6.2.
    double duration = timings_.liveTargetSegmentSeconds;
    if (nextIndex) {
        const auto next = liveSegmentStartByIndex_.find(*nextIndex);
        if (next != liveSegmentStartByIndex_.end() && next->second - start->second > 0)
            duration = next->second - start->second;
    }
    const double startSeconds = start->second;
    const auto mark = liveSegmentDiscontinuousByIndex_.find(index);
    const bool discontinuous = mark != liveSegmentDiscontinuousByIndex_.end() && mark->second;
    // Erasing the finished index's entries stops both maps growing over a long run.
    liveSegmentStartByIndex_.erase(index);
    liveSegmentDiscontinuousByIndex_.erase(index);
    // Restarts the clock that liveStallExceeded measures from.
    lastLiveSegmentFinalizeAt_ = now();
    producerlog::line(
        "live seg-" + std::to_string(index) + " finalized: start=" + producerlog::number("%.3f", startSeconds) +
        "s dur=" + producerlog::number("%.3f", duration) + "s" + (discontinuous ? " [DISCONTINUITY]" : ""));
    if (onLiveSegmentFinalized) onLiveSegmentFinalized(index, duration, startSeconds, discontinuous);
}

} // namespace brisen

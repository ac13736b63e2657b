#pragma once

#include "engine/AudioBridgeMode.h"
#include "engine/TrackInfo.h"
#include "engine/Video/Producer/HLSSegmentProducer.h"
#include "engine/Video/Producer/Segment.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brisen {

class AudioBridge;

// The part of a remux session that every segment producer is built from: the saved video and
// audio configurations, the plan, the anchors and the session's callbacks, plus makeProducer(),
// which builds one producer for a run from a segment index (the first run, every restart and
// every live reopen). The session fills the fields during its start, before the first
// makeProducer(); the audio route and the session audio selection write the audio fields.
//
// Held by shared_ptr: the callbacks wired into each producer hold it weakly and do nothing
// once it is gone. Lock order: restartLock before shiftLock; hdr10PlusLock alone.
class ProducerConstruction : public std::enable_shared_from_this<ProducerConstruction> {
public:
    using PumpFinishedHandler =
        std::function<void(const std::shared_ptr<HLSSegmentProducer>&, HLSSegmentProducer::PumpExitReason)>;

    // --- Components and saved configuration (under restartLock once producers run) ---
    std::shared_ptr<Demuxer> demuxer;
    std::shared_ptr<Demuxer> sideAudioDemuxer;
    std::shared_ptr<SegmentCache> cache;
    std::optional<HLSSegmentProducer::StreamConfig> savedVideoConfig;
    std::optional<HLSSegmentProducer::AudioConfig> savedAudioConfig;
    std::shared_ptr<AudioBridge> audioBridge;
    std::vector<std::shared_ptr<OwnedCodecParameters>> ownedCodecParams;
    std::vector<Segment> segmentPlan;

    // --- Fixed once the session has started ---
    bool isLiveSession = false;
    AudioBridgeMode audioBridgeMode = AudioBridgeMode::lossless;
    int32_t videoStreamIndex = -1;
    // The output timeline's origin: the first keyframe, or the start of audio that leads it.
    int64_t firstKeyframePts = 0;
    // Where the source's own presentation begins when an edit list cut away its head (after the
    // first keyframe); unset otherwise. Video ticks.
    int64_t presentationStartPts = AV_NOPTS_VALUE;
    // Joined recordings: the running timeline the plan is on (null otherwise).
    std::shared_ptr<const TimestampJoins> joins;
    double sourceVideoTbSeconds = 0.001;
    int64_t videoFallbackDurationPts = 40;
    int64_t audioFallbackDurationPts = 0;
    std::optional<int64_t> packedSideAudioStartPts;
    int64_t packedSideAudioFallbackDurationPts = 0;
    int forwardWindowSegments = 10;
    int initialProducerBaseIndex = 0;
    int32_t closedCaptionStreamIndexForSession = -1;
    std::vector<std::optional<int32_t>> nativeSubtitleSourceStreamIndicesForSession;
    std::vector<TrackInfo> companionAudioTracks;
    int32_t activeAudioSourceStreamIndex = -1;
    std::optional<std::string> audioPipelineDescription;
    ProducerTimings timings;

    // --- The session's providers and callbacks (set before the first makeProducer) ---
    std::function<bool()> playIntentProvider;
    std::function<std::optional<double>()> currentPlaybackPositionProvider;
    std::function<void(const AVPacket*, AVRational)> closedCaptionObserverForSession;
    std::function<void()> onFirstHDR10PlusDetected;
    std::function<void(double)> onPlaylistShiftChanged;
    // Applies a new playlist shift to the session's subtitle cue stores (each under its lock).
    std::function<void(double)> applyShiftToCueStores;
    // The session's recovery: a live video rebase, and the end of a pump run.
    std::function<void(int64_t videoShiftPts, double seamOutputSeconds)> handleLiveTimelineRebase;
    PumpFinishedHandler handlePumpFinished;

    std::mutex restartLock;

    // Builds (does not start) the producer of one run. `baseIndex` is the run's first segment;
    // `liveReopenOutputEndSeconds`, given only by a live reopen, is where the new run's output
    // timeline continues. Throws HLSRemuxSessionError::notStarted without a demuxer, a cache or
    // a saved video configuration.
    std::shared_ptr<HLSSegmentProducer> makeProducer(int baseIndex, std::optional<double> liveReopenOutputEndSeconds);

    // `_playlistShiftSeconds` under the shift lock.
    double playlistShiftSeconds() const;
    // A live timeline rebase sets the shift directly.
    void setPlaylistShiftSeconds(double seconds);

private:
    struct Anchors {
        int64_t restartTargetVideoDts = AV_NOPTS_VALUE;
        int64_t desiredVideo = 0;
        int64_t desiredAudio = 0;
    };
    Anchors startAnchors(int baseIndex, std::optional<double> liveReopenOutputEndSeconds) const;
    std::vector<int64_t> boundaries(int baseIndex) const;
    void selectStreams(const std::set<int32_t>& taps) const;
    void fillTapTimeBases(HLSSegmentProducer& producer, const std::set<int32_t>& taps) const;
    void logInit(int baseIndex, const std::vector<int64_t>& bounds) const;
    void wireCallbacks(const std::shared_ptr<HLSSegmentProducer>& producer);
    void videoShiftKnown(int64_t videoShiftPts);
    void firstHDR10Plus();

    mutable std::mutex shiftLock_;
    double playlistShiftSeconds_ = 0;
    std::mutex hdr10PlusLock_;
    bool hasReportedHDR10Plus_ = false;
};

} // namespace brisen

#pragma once

#include "engine/Demuxer/DemuxerPacket.h"
#include "engine/Demuxer/TimestampJoins.h"
#include "engine/Video/Muxing/MP4SegmentMuxer.h"
#include "engine/Video/Producer/OwnedCodecParameters.h"
#include "engine/Video/Producer/ProducerTimings.h"
#include "engine/Video/Producer/VODSegmentCutter.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/rational.h>
}

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace brisen {

class AudioBridge;
class Demuxer;
class SegmentCache;

// The pump of one native-path run: on a thread of its own it reads demuxed packets (merged
// with a live companion audio demuxer when there is one), repairs and gates their timestamps,
// writes them one behind into a fragmented-MP4 muxer and hands every finished segment to the
// session's SegmentCache. One producer serves one run from one start index; a seek, restart or
// reopen builds a new one. The owner positions the demuxer first; the producer seeks only to go
// back to the keyframe before a restart's first segment when that segment has none of its own.
//
// Ownership: the producer co-owns its demuxers, its codec parameters and the audio bridge, so a
// run left behind after its session stopped only ever meets closed (never freed) objects; the
// pump thread holds the producer for the whole run.
//
// Threads: construct and configure on the owner's thread, then start(). The pump thread runs
// the whole loop and every callback (which must not block for long nor wait for the pump).
// Other threads may call requestStop(), waitUntilFinished(), the counters and
// setSubtitleTap(); nothing else.
class HLSSegmentProducer : public std::enable_shared_from_this<HLSSegmentProducer> {
public:
    using Clock = std::chrono::steady_clock;

    // The video side as the muxer receives it.
    struct StreamConfig {
        std::shared_ptr<OwnedCodecParameters> codecpar;
        AVRational timeBase{1, 1};
        std::optional<std::string> codecTagOverride;
        bool stripDolbyVisionMetadata = false;
        bool convertP7ToProfile81 = false;
        bool rewriteDoviConfigTo81 = false;
        std::optional<MP4SegmentMuxer::ColorOverride> colorOverride;
        std::optional<std::vector<uint8_t>> extradataOverride;
        std::vector<MP4SegmentMuxer::SideData> sideData; // the input stream's side data

        MP4SegmentMuxer::VideoConfig muxerConfig() const;
    };

    // The audio route: `codecpar` and `inputTimeBase` describe what enters the muxer (the
    // source's for stream copy, the bridge's output when re-encoding).
    struct AudioConfig {
        std::shared_ptr<OwnedCodecParameters> codecpar;
        AVRational timeBase{1, 1};
        int32_t sourceStreamIndex = -1;
        AVRational inputTimeBase{1, 1};
        AVRational sourceTimeBase{1, 1};
        std::shared_ptr<AudioBridge> bridge;
        bool stripAacAdts = false;
    };

    // Synthetic timestamps for packed companion audio that carries none of its own.
    struct PackedAudioSynthClock {
        int64_t nextPts = 0;
        int64_t fallbackDurationPts = 1;
    };

    enum class PumpExitKind {
        readError,
        eof,
        stopRequested,
        muxerFailed,
        keyframeStarvation,
        sourceReplay,
        segmentStall,
        backpressureWedge
    };
    struct PumpExitReason {
        PumpExitKind kind = PumpExitKind::eof;
        int32_t code = 0; // readError only
        std::string description() const;
        bool operator==(const PumpExitReason&) const = default;
    };

    // Everything the construction (the session) hands in.
    struct Inputs {
        std::shared_ptr<Demuxer> demuxer;
        std::shared_ptr<Demuxer> sideAudioDemuxer;
        std::optional<PackedAudioSynthClock> packedSideAudioClock;
        int32_t videoStreamIndex = -1;
        std::shared_ptr<SegmentCache> cache;
        int baseIndex = 0;
        AVRational sourceVideoTimeBase{1, 1};
        StreamConfig videoConfig;
        std::optional<AudioConfig> audioConfig;
        std::vector<int64_t> segmentBoundaries;
        bool isLive = false;
        int64_t videoFallbackDurationPts = 40;
        int64_t audioFallbackDurationPts = 1;
        int64_t restartTargetVideoDts = AV_NOPTS_VALUE;
        int64_t desiredFirstVideoTfdtPts = 0;
        int64_t desiredFirstAudioTfdtPts = 0;
        // VOD: the source time (video ticks) at which the source's own presentation begins when
        // that lies after the first keyframe (an edit list cut the head away); unset otherwise.
        int64_t presentationStartPts = AV_NOPTS_VALUE;
        // VOD: joined recordings; every packet read is moved onto their running timeline.
        std::shared_ptr<const TimestampJoins> joins;
        int bufferAheadSegments = 10;
        int32_t closedCaptionStreamIndex = -1;
        std::set<int32_t> subtitleTapStreamIndices;
        ProducerTimings timings;
    };

    using SubtitleTapObserver = std::function<void(int32_t streamIndex, const AVPacket* packet, AVRational tb)>;

    // Set by the owner before start(), never afterwards.
    std::function<void()> onFirstHDR10PlusDetected;
    std::function<void(int64_t videoShiftPts)> onVideoShiftKnown;
    std::function<void(int64_t videoShiftPts, double seamOutputSeconds)> onLiveTimelineRebase;
    std::function<void(int index, double durationSeconds, double startSeconds, bool discontinuous)>
        onLiveSegmentFinalized;
    std::function<void(PumpExitReason)> onPumpFinished;
    std::function<bool()> wantsToPlayProvider;
    std::function<std::optional<double>()> playbackPositionProvider;
    std::function<void(const AVPacket*, AVRational)> closedCaptionObserver;
    std::map<int32_t, AVRational> subtitleTapTimeBases;
    AVRational closedCaptionStreamTimeBase{1, 1};
    bool firstSegmentDiscontinuous = false;
    // How the pump learns the HTTP reader's last unplanned reconnect, a time on the pump's clock
    // (none: the reader's own record, on the steady clock).
    std::function<std::optional<Clock::time_point>()> lastUnplannedReconnectProvider;

    explicit HLSSegmentProducer(Inputs inputs);
    ~HLSSegmentProducer();
    HLSSegmentProducer(const HLSSegmentProducer&) = delete;
    HLSSegmentProducer& operator=(const HLSSegmentProducer&) = delete;

    // Starts the pump thread once; later calls do nothing. Never blocks.
    void start();
    // Sets the stop flag and wakes a pump parked on back-pressure. Any thread.
    void requestStop();
    // Waits until the pump has finished or the deadline passed; true when it finished.
    bool waitUntilFinished(double timeoutSeconds);
    bool didFinish() const;

    // The session may swap the subtitle tap while the pump runs.
    void setSubtitleTap(std::set<int32_t> streams, SubtitleTapObserver observer);

    int packetsWrittenCount() const;
    int restartCount() const;
    double lastAVGapMs() const;
    void bumpRestartCount();
    int baseIndex() const { return baseIndex_; }
    bool isLive() const { return isLive_; }
    // Byte counter of the open muxer (diagnostics); 0 without one.
    int64_t currentMuxerLifetimeBytes() const;
    // Fragment cuts of the open muxer (diagnostics); 0 without one.
    int64_t currentMuxerFragmentCuts() const;

    // The boundary offset of a PTS: max(u - 1, 0) limited to count - 2, where u is the number
    // of boundaries at or below it; 0 with fewer than two boundaries.
    static int segmentOffset(int64_t absolutePts, const std::vector<int64_t>& boundaries);
    // Removes an AAC ADTS header in place (7 or 9 bytes) when one leads the payload and at
    // least one byte follows it.
    static void stripADTSHeader(AVPacket* packet);
    // Whether a payload carries the ITU-T T.35 prefix of an HDR10+ dynamic-metadata message.
    static bool containsHDR10PlusMarker(const uint8_t* data, int size);

private:
    enum class PacketOrigin { main, side };
    struct Origined {
        DemuxerPacket packet;
        PacketOrigin origin = PacketOrigin::main;
    };
    enum class Kind { video, audio, foreign };
    struct StallWindow {
        int64_t packetsAtLastFinalize = 0;
        int64_t video = 0, keyframes = 0, audio = 0, foreign = 0;
        int32_t lastForeignIndex = -1;
        int64_t firstVideoPts = AV_NOPTS_VALUE, lastVideoPts = AV_NOPTS_VALUE;
        std::optional<Clock::time_point> snapshot;
    };
    struct AdVideoConfig {
        int width = 0;
        int height = 0;
        std::vector<uint8_t> extradata;
    };
    // A pump step's verdict: go on with the packet, the packet was consumed, or end the run.
    enum class Step { proceed, consumed, exit };

    // --- Pump skeleton ---
    void runPump();
    std::optional<PumpExitReason> pumpIteration(StallWindow& window);
    PumpExitReason exitForMissingMuxer();
    void exitSequence(const PumpExitReason& reason, Clock::time_point startedAt);
    void writeHeldPacketsAtExit();
    bool stopRequested() const;

    // --- Intake ---
    std::optional<Origined> nextPacket();
    std::optional<Origined> readNextSourcePacket();
    std::optional<Origined> readNextSourcePacketMerged();
    void assignSynthClock(AVPacket* packet);
    void freeMergeLookaheads();
    Kind classify(const AVPacket* packet, PacketOrigin origin) const;
    void runTaps(const AVPacket* packet, PacketOrigin origin);
    bool repairMissingDts(AVPacket* packet, Kind kind);
    bool bufferLeadingAudio(Origined& item, Kind kind);
    bool repairBackwardVideoDts(AVPacket* packet);
    void repairBackwardAudioDts(AVPacket* packet);
    Step admitAudio(AVPacket* packet);
    void openAudioGate(int64_t dts);
    Step admitVideo(AVPacket* packet);
    bool isVodRestart() const;
    bool rewindToFallbackKeyframe(const std::string& why);
    bool prerollBeforeGateKeyframe(const AVPacket* keyframe);
    void repositionAt(int64_t keyframePts);
    // Whether the demuxer's index lists this keyframe by its decode time rather than its presentation time.
    bool indexHoldsDecodeTimeOf(const AVPacket* keyframe) const;
    void openVideoGate(const AVPacket* packet);
    // Output ticks (video) before the source's own presentation begins: the edit list the
    // muxer writes; 0 when presentation begins at the first picture written.
    int64_t presentationOffsetPts() const;
    void applyShift(AVPacket* packet, Kind kind) const;
    bool writeVideo(DemuxerPacket packet);
    bool writeAudio(DemuxerPacket packet);
    bool writeCopiedAudio(DemuxerPacket packet);
    bool writeBridgedAudio(DemuxerPacket packet);
    bool writeBridgeOutput(std::vector<DemuxerPacket> encoded);
    void finalizeVideo(AVPacket* packet, int64_t nextDts);
    void finalizeAudio(AVPacket* packet, int64_t nextDts) const;
    bool writeToSegment(DemuxerPacket packet, bool video, int index);
    bool flushSegmentSwitch();
    bool writeNow(DemuxerPacket packet, bool video, int index);
    void logLedger(int segmentIndex, int64_t outputDts);
    int vodAudioSegmentIndex(int64_t inputPts) const;

    // --- Bridge (kept apart: the only code that calls the audio bridge) ---
    std::vector<DemuxerPacket> bridgeFeed(const AVPacket* packet);
    std::vector<DemuxerPacket> bridgeFlush();
    void bridgeNoteTimelineJump(double deltaSeconds);

    // --- Cutting ---
    int segmentIndexForSourcePts(int64_t outputPts) const;
    int liveVideoSegmentIndex(int64_t pts, bool isKeyframe);
    MP4SegmentMuxer* ensureMuxer(int index);
    MP4SegmentMuxer* allocateMuxer(int index, std::optional<AdVideoConfig> ad);
    MP4SegmentMuxer* advanceMuxer(int index);
    MP4SegmentMuxer* rotateMuxerForProgramSwitch(int index);
    void onInitCaptured(std::vector<uint8_t> bytes, bool versioned, int index);
    // `nextIndex`: the segment that follows (a rotation), whose start gives the live duration.
    void finalizeSessionMuxerAndAdopt(std::optional<int> nextIndex = std::nullopt);
    void discardSessionMuxer();
    void dropCurrentMuxer();
    void reportLiveSegmentFinalized(int index, std::optional<int> nextIndex);

    // --- Back-pressure and watchdogs ---
    bool awaitBackpressureRelease(int target, int head, const char* context);
    bool parkOnce(int target, int64_t& cacheTarget);
    bool noteParkCheck(int64_t cacheTarget, int parked, int target, int head, const char* context, int64_t& lastTarget,
                       std::optional<double>& lastPos, int& nextLog, int& frozenTarget, int& frozenClock,
                       bool& fastPath);
    void breakWedge(int head, int target, int64_t cacheTarget, int parked, bool fastPath, const char* context);
    bool liveStallExceeded(const StallWindow& window);
    bool keyframeStarved();
    bool isSourceReplay(int64_t newDts, int64_t jumpTicks, int64_t firstSeenDts, double tbSeconds, const char* stream);
    void noteStallWindow(StallWindow& window, const AVPacket* packet, Kind kind) const;

    // --- Live timeline ---
    void checkInBandParameters(const AVPacket* packet, PacketOrigin origin);
    void checkProgramSwitch(const AVPacket* packet, PacketOrigin origin);
    static std::optional<AdVideoConfig> extractAdVideoConfig(const AVPacket* packet);
    std::optional<AdVideoConfig> videoConfigFromExtradata(const std::vector<uint8_t>& extradata) const;
    Step liveVideoJump(const AVPacket* packet);
    Step liveAudioJump(const AVPacket* packet);
    void applyPendingAudioOverride(const AVPacket* packet);
    void livePtsDiscontinuity(const AVPacket* packet);
    bool recordFresh(Clock::time_point at) const;

    // The pump's time (the injected clock of the timings, else the steady clock).
    Clock::time_point now() const;
    double secondsSince(Clock::time_point t) const;
    static double tbSeconds(AVRational tb);
    AVRational audioSourceTimeBase() const;
    AVRational audioTbForShift() const;
    int64_t videoWindowTicks() const;
    int64_t audioWindowTicks() const;

    // ---- Fixed at construction ----
    std::shared_ptr<Demuxer> demuxer_;
    std::shared_ptr<Demuxer> sideAudioDemuxer_;
    std::shared_ptr<SegmentCache> cache_;
    const int baseIndex_;
    const AVRational sourceVideoTimeBase_;
    const StreamConfig videoConfig_;
    const std::optional<AudioConfig> audioConfig_;
    const std::vector<int64_t> segmentBoundaries_;
    const bool isLive_;
    const int64_t videoFallbackDurationPts_;
    const int64_t audioFallbackDurationPts_;
    const int64_t desiredFirstVideoTfdtPts_;
    const int64_t desiredFirstAudioTfdtPts_;
    const int64_t presentationStartPts_;
    const std::shared_ptr<const TimestampJoins> joins_;
    const int bufferAheadSegments_;
    const int32_t closedCaptionStreamIndex_;
    const ProducerTimings timings_;

    // ---- Pump thread only ----
    int64_t lastReadPosition_ = -1; // byte position of the last packet read that had one
    std::optional<PackedAudioSynthClock> packedSideAudioClock_;
    DemuxerPacket mergeMainLookahead_;
    DemuxerPacket mergeSideLookahead_;
    bool mergeMainEOF_ = false;
    bool mergeSideEOF_ = false;
    int32_t videoStreamIndex_;
    VODSegmentCutter vodCutter_;
    int liveCurrentSegmentIndex_;
    double liveSegmentStartPtsSeconds_ = 0;
    bool liveFirstSegmentOpened_ = false;
    std::map<int, double> liveSegmentStartByIndex_;
    std::map<int, bool> liveSegmentDiscontinuousByIndex_;
    int64_t lastRawVideoPts_ = AV_NOPTS_VALUE;
    bool pendingDiscontinuityFlag_ = false;
    bool pendingForceCutFlag_ = false;
    bool pendingVideoProgramSwitch_ = false;
    std::optional<AdVideoConfig> pendingAdVideoConfig_;
    struct InheritSeam {
        int64_t seamOutAudioTb;
        Clock::time_point at;
    };
    struct IndependentRebase {
        int64_t boundarySrcDts;
        Clock::time_point at;
    };
    struct ShiftOverride {
        int64_t seamOutAudioTb;
        int64_t boundarySrcDts;
        Clock::time_point at;
    };
    std::optional<InheritSeam> pendingAudioInheritSeamOut_;
    std::optional<IndependentRebase> lastIndependentAudioRebase_;
    std::optional<ShiftOverride> pendingAudioShiftOverride_;
    std::optional<std::vector<uint8_t>> lastSeenVideoExtradata_;
    int codecParamChangeCount_ = 0;
    bool loggedFirstDiscontinuity_ = false;
    int currentMuxerSegmentIndex_;
    bool initCaptured_ = false;
    int64_t lastVideoSourceDts_ = AV_NOPTS_VALUE;
    int64_t lastAudioSourceDts_ = AV_NOPTS_VALUE;
    int64_t firstSeenVideoSourceDts_ = AV_NOPTS_VALUE;
    int64_t firstSeenAudioSourceDts_ = AV_NOPTS_VALUE;
    DemuxerPacket pendingVideoPkt_;
    DemuxerPacket pendingAudioPkt_;
    int pendingVideoSegIndex_ = 0;
    int pendingAudioSegIndex_ = 0;
    bool loggedFirstVideoPktInfo_ = false;
    bool loggedP7ConversionFailure_ = false;
    bool convertP7Active_;
    bool loggedFirstDtsBump_ = false;
    bool loggedFirstDtsDrop_ = false;
    bool loggedFirstAudioDtsBump_ = false;
    int64_t restartTargetVideoDts_;
    const int64_t restartPlanStartPts_;
    int64_t restartFallbackKeyPts_ = AV_NOPTS_VALUE; // the latest keyframe read before the target
    int64_t restartFallbackKeyDts_ = AV_NOPTS_VALUE;
    // Whether the run's first video packet came with a decode time of its own (unset until it came).
    std::optional<bool> firstVideoPacketHadDts_;
    bool lastVideoDtsRepaired_ = false;          // the latest video packet came without a decode time
    int64_t prerollGateKeyPts_ = AV_NOPTS_VALUE; // the keyframe a restart's pre-roll reads up to
    bool restartRewound_ = false;
    int64_t restartTargetAudioDts_ = AV_NOPTS_VALUE;
    bool audioWaitForVideo_ = true;
    int64_t firstActualVideoDts_ = AV_NOPTS_VALUE;
    int64_t firstActualAudioDts_ = AV_NOPTS_VALUE;
    int64_t firstActualVideoPts_ = AV_NOPTS_VALUE;
    bool loggedFirstLeadingDrop_ = false;
    bool loggedFirstBFrameDrop_ = false;
    int droppedLeadingAudioCount_ = 0;
    int pregateVideoDropCount_ = 0;
    std::optional<Clock::time_point> pregateWaitStart_;
    std::optional<Clock::time_point> audioGateWaitStart_;
    int pregateAudioDropCount_ = 0;
    std::vector<Origined> pregateAudioBuffer_;
    size_t pregateAudioReplayNext_ = 0;
    int64_t pregateAudioBufferBytes_ = 0;
    bool pregateAudioReplaySorted_ = false;
    bool pregateAudioOverflowLogged_ = false;
    std::optional<Clock::time_point> lastLiveSegmentFinalizeAt_;
    int lastPregateVideoLog_ = 0;
    int lastPregateAudioLog_ = 0;
    int64_t videoShiftPts_ = AV_NOPTS_VALUE;
    int64_t audioShiftPts_ = AV_NOPTS_VALUE;
    bool hdr10PlusDetected_ = false;
    bool pumpFirstReadLogged_ = false;
    int64_t packetsRead_ = 0;
    int32_t lastReadError_ = 0;
    int lastLedgerIndex_ = -1;
    std::unique_ptr<MP4SegmentMuxer> muxerOwner_; // the object; currentMuxer_ mirrors it
    struct Deferred {
        DemuxerPacket packet;
        bool video = false;
        int index = 0;
    };
    std::vector<Deferred> segmentSwitchQueue_; // first packets of the next segment, held back
    double segmentSwitchFirstSeconds_ = 0;
    bool segmentSwitchSeen_[2] = {false, false}; // video, audio

    // ---- Guarded by stateLock_ ----
    mutable std::mutex stateLock_;
    bool pumpStarted_ = false;
    bool shouldStop_ = false;
    bool backpressureWedgeBroken_ = false;
    MP4SegmentMuxer* currentMuxer_ = nullptr;

    // ---- Guarded by packetCounterLock_ ----
    mutable std::mutex packetCounterLock_;
    int packetsWrittenCount_ = 0;
    int restartCount_ = 0;
    double lastAVGapMs_ = 0;

    // ---- Guarded by finishLock_ ----
    mutable std::mutex finishLock_;
    std::condition_variable finishCondition_;
    bool didFinishFlag_ = false;

    // ---- Guarded by tapLock_ (the session swaps them while the pump reads) ----
    mutable std::mutex tapLock_;
    std::set<int32_t> subtitleTapStreamIndices_;
    SubtitleTapObserver subtitleTapObserver_;
};

} // namespace brisen

#pragma once
// HLSRemuxSession: one native-path session. It opens a source (or takes an opened demuxer),
// checks that its video can be remuxed, plans the segments, chooses the codec tagging and the
// audio route, and runs the segment store, the segment provider, the loopback HLS server and one
// segment producer at a time, so that the system player can play the source from the playlist
// URL start() returns. While it runs it restarts its producer where the player needs media,
// recovers producers that wedge or fail, reopens lost live sources, feeds the subtitle tap and
// reports its counters. stop() ends it; teardown finishes on a thread of its own.
//
// Ownership: always held by std::shared_ptr (create()); every callback the session hands to
// its components holds it weakly and does nothing once it is gone. The last release runs
// stop(). Producers co-own the demuxers, codec parameters and audio bridge they use, so a
// producer left behind after a stop or a restart only meets closed objects.
//
// Threads:
// - The owner constructs, fills in the callbacks and subtitle fields, then calls start() on a
//   worker (it blocks on network and disk I/O). Those fields are not written afterwards.
// - requestRestart() runs on server work threads, the owner's tasks and exiting pumps; the
//   recovery handlers run on the exiting pump's thread; live reopens and the re-engage
//   watchdog run on detached threads ("sess.reopen", "sess.reengage"); teardown runs on
//   "sess.teardown".
// - Getters, diagnostics and stop() are callable from any thread.
// - Callbacks are called with none of the session's locks held, except onSubtitleTapEvent,
//   which runs on a pump thread under the tap lock and must only hand the event on.
//
// Locks (private, in this order): the restart gate, the restart lock (the construction's),
// the subtitle tap lock, a cue store's own lock. The provider's, the producer's, the cache's and
// the server's locks are taken alone or inside the restart lock, never around it.
#include "engine/AudioBridgeMode.h"
#include "engine/Demuxer/Demuxer.h"
#include "engine/Network/HLSServerTimings.h"
#include "engine/ReaderNetworkPhase.h"
#include "engine/TrackInfo.h"
#include "engine/Video/Producer/HLSSegmentProducer.h"
#include "engine/Video/Bitstream/HLSVideoRange.h"
#include "engine/Video/Session/MuxerFailureReviveGate.h"
#include "engine/Video/Producer/NativeSubtitleRenditionInfo.h"
#include "engine/Video/Producer/ProducerTimings.h"
#include "engine/Video/Session/RestartCoalescer.h"
#include "engine/Video/Producer/SessionSubtitleTap.h"
#include "engine/Video/Producer/VideoSegmentProvider.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/rational.h>
}

#include <condition_variable>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plat {
class Scheduler;
}

namespace brisen {

class AudioBridge;
class HLSLocalServer;
class IOReader;
class ProducerConstruction;
class SegmentCache;
struct CodecRoute;

class HLSRemuxSession : public std::enable_shared_from_this<HLSRemuxSession> {
public:
    using HeaderMap = std::map<std::string, std::string>;

    // The load's settings, fixed for the session.
    struct Settings {
        std::string url; // http(s) URL, file URL or absolute path; opened unless preopened
        HeaderMap sourceHTTPHeaders;
        bool dvModeAvailable = false;
        bool displaySupportsHDR = false;
        bool keepDvh1TagWithoutDV = false;
        bool matchContentEnabled = false; // logged only
        bool panelIsInHDRMode = false;
        std::optional<int32_t> audioSourceStreamIndexOverride;
        AudioBridgeMode audioBridgeMode = AudioBridgeMode::surroundCompat;
        bool isLiveSession = false;
        std::optional<double> dvrWindowSeconds;
        std::optional<double> liveSourceCadenceHint;
        std::shared_ptr<Demuxer> preopenedDemuxer; // the session takes it over
        bool sourceReopenableByURL = false;
        std::shared_ptr<IOReader> companionAudioReader;
        std::optional<int64_t> probesize;
        std::optional<int64_t> maxAnalyzeDuration;
        std::optional<int> forwardBufferSegments;
    };

    // Every wait of the session and its components, with the production values as defaults.
    struct Timings {
        ProducerTimings producer{};
        VideoSegmentProvider::Timings provider = VideoSegmentProvider::Timings::forSystemPlayer();
        HLSServerTimings server = HLSServerTimings::forSystemPlayer();
        double teardownProducerWaitSeconds = 3.0;
        double restartStopWaitSeconds = 5.0;
        double prewarmTimeoutSeconds = 10.0;
        // The read of a whole source of joined recordings before its plan; past it, the plan
        // runs on the container's timeline.
        double joinScanTimeoutSeconds = 30.0;
        double reengageWatchdogSeconds = 6.0;
        double liveReopenFirstDelaySeconds = 0.5;
        double liveReopenBackoffBaseSeconds = 0.5; // after failed attempt n: base * 2^n ...
        double liveReopenBackoffCapSeconds = 8.0;  // ... at most this
        int liveReopenMaxAttempts = 6;
    };

    // Where the session keeps its files and how it reaches the network (tests redirect both).
    struct Environment {
        std::optional<std::filesystem::path> segmentRoot;            // default: the per-user root
        std::optional<Demuxer::NetworkSettings> networkSettings;     // for every demuxer it opens
        std::function<std::optional<int64_t>()> availableSpaceBytes; // default: the root's volume
        plat::Scheduler* scheduler = nullptr;                        // the server's slow-serve timers
    };

    // A snapshot of the session's counters (each read under its own component's lock).
    struct DiagnosticStats {
        int segmentCacheCount = 0;
        int segmentCacheBytes = 0;
        int producerPacketsWritten = 0;
        int64_t avioBytesFetched = 0;
        int audioFifoSamples = 0;
        int audioBridgeFifoBytes = 0;
        int audioBridgeSwrBytes = 0;
        int muxerLifetimeFragmentBytes = 0;
        int muxerFragmentCuts = 0;
        int serverConnectionCount = 0;
        int serverLifetimeBytesSent = 0;
        int serverSendfileBytesSent = 0;
        int packetsAlive = 0;
        int packetsTotalAllocs = 0;
        int producerRestartCount = 0;
        double lastAVGapMs = 0;
        int serverRequestCount = 0;

        int audioBridgeTotalBytes() const { return audioBridgeFifoBytes + audioBridgeSwrBytes; }
        bool operator==(const DiagnosticStats&) const = default;
    };

    // The bytes of a stored live segment with its init segment in front: a self-contained
    // fragmented-MP4 file.
    struct ScrubSource {
        std::string data;
        int64_t segmentIndex = 0;
    };

    // (Overloads rather than default arguments: the nested structs' defaults are not usable
    // inside the class.)
    static std::shared_ptr<HLSRemuxSession> create(Settings settings);
    static std::shared_ptr<HLSRemuxSession> create(Settings settings, Timings timings);
    static std::shared_ptr<HLSRemuxSession> create(Settings settings, Timings timings, Environment environment);
    // Runs stop().
    ~HLSRemuxSession();
    HLSRemuxSession(const HLSRemuxSession&) = delete;
    HLSRemuxSession& operator=(const HLSRemuxSession&) = delete;

    // --- Set by the owner before start() (all optional) ---------------------------------
    std::function<void()> onFirstHDR10PlusDetected;
    std::function<void(double shiftSeconds)> onPlaylistShiftChanged; // on a pump thread
    std::function<void(bool repositioning, std::optional<double> targetStartSeconds)> onSeekStateChanged;
    std::function<void(ReaderNetworkPhase)> onNetworkPhaseChanged;
    std::function<std::optional<double>()> currentPlaybackPositionProvider;
    std::function<bool()> playIntentProvider;
    std::function<std::optional<double>()> recoverySeekTargetProvider;
    std::function<void(double position)> onConsumerReengageNeeded;
    std::function<void(double shiftSeconds, double seamOutputSeconds)> onPlaylistShiftRebased;
    std::function<void()> onLiveSourceReset;

    // Native subtitle renditions and the subtitle tap.
    SessionSubtitleServices subtitleServices;
    bool enableNativeSubtitleTrackForSession = false;
    bool preserveASSMarkupForSubtitleTap = false;
    std::function<void(int32_t streamIndex, const SubtitleTapEvent& event)> onSubtitleTapEvent;
    std::vector<std::shared_ptr<SessionCueStore>> nativeSubtitleCueStoresForSession;
    std::vector<std::optional<std::string>> nativeSubtitleLanguagesForSession;
    std::vector<NativeSubtitleRenditionInfo> nativeSubtitleRenditionInfosForSession;
    std::vector<std::optional<int32_t>> nativeSubtitleSourceStreamIndicesForSession;
    int nativeSubtitleDefaultOrdinal = 0;
    bool nativeSubtitleWholeProgram = false;
    double subtitleStreamStartSeconds = 0;

    // Closed captions: every packet of this stream reaches the observer on the pump thread.
    int32_t closedCaptionStreamIndexForSession = -1;
    std::function<void(const AVPacket*, AVRational)> closedCaptionObserverForSession;

    std::optional<double> initialStartSeconds; // resume position of the first producer

    // --- Lifecycle ------------------------------------------------------------------------
    // Opens the source and builds the pipeline; returns the master or media playlist URL.
    // Blocking. Throws HLSRemuxSessionError, or the codec route's, the audio route's or the
    // server's error unchanged. A session starts at most once.
    std::string start();
    // Ends the session: clears every component at once and tears them down on a thread of its
    // own (the producer gets a bounded wait). Never blocks on I/O; idempotent.
    void stop();
    // Waits until the teardown of every session stopped so far has finished, or `within` has
    // passed; true when none runs any more. How the process ends what its sessions started
    // before it goes.
    static bool awaitTeardowns(std::chrono::milliseconds within);
    // Cuts a start() that waits on its source short, from any thread: the source it opens or
    // reads fails at once (also one it opens later), so start() ends, with an error or with a
    // session the caller then stops, instead of waiting out the reader's time-outs and retries.
    // Releases nothing: a stop() meanwhile would pull the components from under the start.
    void interruptStart();

    // --- Restarts and recovery -----------------------------------------------------------
    // Restarts the producer at a segment of the plan. Runs the restart (and any requested
    // meanwhile) on the calling thread when none is in flight; otherwise records the target and
    // returns at once. Failures are logged only.
    void requestRestart(int index, bool authoritative);
    int segmentIndexForPlaylistTime(double seconds) const;
    // Called for every producer's end (wired by the producer construction).
    void handlePumpFinished(const std::shared_ptr<HLSSegmentProducer>& producer,
                            HLSSegmentProducer::PumpExitReason reason);
    void handleBackpressureWedge();
    void handleVODMuxerFailure();
    void handleLiveTimelineRebase(int64_t videoShiftPts, double seamOutputSeconds);

    // --- Subtitle tap ----------------------------------------------------------------------
    void requestNativeSubtitleTrack();
    void attachNativeSubtitleStores(int count, const std::vector<std::optional<std::string>>& languages,
                                    const std::vector<std::optional<int32_t>>& sourceStreamIndices);
    std::vector<std::optional<std::string>> attachAllNativeSubtitleStores();
    // Whether packets of this source stream feed a rendition (and the tap event callback).
    bool isSubtitleStreamTapped(int32_t streamIndex) const;
    std::vector<int32_t> tappedSubtitleStreams() const;
    // The renditions' cue stores once started (the owner's list, or the ones the start attached).
    std::vector<std::shared_ptr<SessionCueStore>> nativeSubtitleCueStores() const;

    // --- Getters ---------------------------------------------------------------------------
    std::optional<std::string> mediaPlaylistURL() const;
    bool servingMasterPlaylist() const;
    void setServingMasterPlaylist(bool value); // the owner's master-to-media fallback
    double playlistShiftSeconds() const;
    double firstKeyframeSeconds() const;
    std::optional<std::string> audioPipelineDescription() const;
    int32_t activeAudioSourceStreamIndex() const;
    std::vector<TrackInfo> companionAudioTracks() const;
    int liveSegmentCount() const;
    bool restartInFlight() const;
    bool isLiveSession() const { return settings_.isLiveSession; }
    int forwardWindowSegments() const { return forwardWindowSegments_; }
    const DemuxerOpenProfile& openProfile() const { return openProfile_; }
    bool liveBlockingReloadEnabled() const { return liveBlockingReloadEnabled_; }
    std::optional<double> liveTargetDurationFloorSeconds() const { return liveTargetDurationFloorSeconds_; }
    uint64_t sessionEpoch() const;
    // The components now in place (each read under the restart lock); null when absent.
    std::shared_ptr<Demuxer> demuxer() const;
    std::shared_ptr<SegmentCache> cache() const;
    std::shared_ptr<HLSSegmentProducer> producer() const;
    std::shared_ptr<HLSLocalServer> server() const;
    std::shared_ptr<VideoSegmentProvider> provider() const;
    std::vector<Segment> segmentPlan() const;

    // --- Diagnostics -----------------------------------------------------------------------
    DiagnosticStats diagnosticStats() const;
    int muxedBytesLifetime() const;
    // Live sessions only: the stored segment under `seconds`, with the init segment; nothing
    // when either is not stored (never waits).
    std::optional<ScrubSource> liveScrubThumbnailSource(double seconds) const;

    // Whether to hand the player the master playlist rather than the media playlist.
    // "stopWait=..ms [reopen=..ms ]seek=..ms build=..ms", each figure truncated to whole ms.
    static std::string restartPhaseSummary(double stopWaitMs, std::optional<double> reopenMs, double seekMs,
                                           double buildMs);
    static bool resolveUseMasterPlaylist(HLSVideoRange videoRange, bool effectiveDvMode, bool panelIsInHDRMode,
                                         bool displaySupportsHDR, bool hasNativeSubs, bool builtInPanelEngagesOnDemand);

private:
    struct TapRoute {
        std::shared_ptr<SubtitleTapDecoder> decoder;
        std::shared_ptr<SessionCueStore> store; // none: the stream's rendition is filled elsewhere
    };
    struct StartState; // what the start sequence carries from step to step
    enum class LiveReopenOutcome { succeeded, superseded, buildFailed };

    HLSRemuxSession(Settings settings, Timings timings, Environment environment);

    // Start sequence (HLSRemuxSession+Start.cpp).
    void openSource(StartState& st);
    std::shared_ptr<Demuxer> newDemuxer(const DemuxerOpenProfile& profile) const;
    // Opens the session's URL; only http(s) and local files are opened. Throws openFailed.
    void openFromURL(Demuxer& demuxer, bool isLive) const;
    int32_t findVideoStream(StartState& st) const;
    void checkCodec(const AVStream* stream) const;
    void planSegments(StartState& st);
    void storeTimelineLocked(StartState& st);
    void settlePresentation(StartState& st);
    void seekToHead(Demuxer& demuxer) const;
    void seekToSegment(Demuxer& demuxer, int64_t startPts) const;
    void configureVideo(StartState& st);
    int64_t retentionBudget(std::optional<int64_t>& available) const;
    void buildCache(StartState& st);
    void anchorInitialProducer(StartState& st);
    void wireConstruction();
    void autoAttachSubtitleStores(StartState& st);
    void buildFirstProducer(StartState& st);
    void buildProvider(StartState& st);
    VideoSegmentProvider::Subtitles providerSubtitlesLocked();
    void wireLiveAppend(const std::shared_ptr<HLSSegmentProducer>& producer,
                        const std::shared_ptr<VideoSegmentProvider>& provider);
    std::string preparedLine(const StartState& st) const;
    void startServerAndProducer(StartState& st);
    std::string choosePlaylist(const StartState& st);

    // Restarts (HLSRemuxSession+Restart.cpp).
    struct RestartSnapshot;
    std::optional<RestartSnapshot> takeRestartSnapshot(int index);
    void performRestart(int index);
    std::shared_ptr<Demuxer> reopenWedgedDemuxer(int index, const std::shared_ptr<Demuxer>& old, uint64_t epoch);
    bool installRestartedProducer(int index, uint64_t epoch, const std::shared_ptr<Demuxer>& reopened);
    void notifySeekState(bool repositioning, std::optional<double> start) const;
    std::optional<double> targetStartLocked(int index) const;

    // Recovery (HLSRemuxSession+Recovery.cpp).
    void handleLiveExit(const std::shared_ptr<HLSSegmentProducer>& producer,
                        const HLSSegmentProducer::PumpExitReason& reason);
    void startReengageWatchdog(double position);
    void performLiveReopen(const std::shared_ptr<HLSSegmentProducer>& failedProducer);
    LiveReopenOutcome liveReopenAttempt(const std::shared_ptr<HLSSegmentProducer>& failedProducer, int attempt,
                                        uint64_t epoch);
    LiveReopenOutcome finishLiveReopen(const std::shared_ptr<HLSSegmentProducer>& failedProducer,
                                       const std::shared_ptr<Demuxer>& dem, int attempt);
    // A demuxer being opened is registered so that stop() can make the open fail at once.
    void registerOpening(const std::shared_ptr<Demuxer>& dem, uint64_t epoch);
    void unregisterReopenDemuxer(const std::shared_ptr<Demuxer>& dem);
    bool producerIs(const std::shared_ptr<HLSSegmentProducer>& producer) const;
    bool stoppedSince(uint64_t epoch) const;
    // Sleeps, ending early when the session stops; true when it was not stopped.
    bool sleepUnlessStopped(double seconds, uint64_t epoch) const;

    // Subtitle tap (HLSRemuxSession+SubtitleTap.cpp).
    void rebuildSubtitleTapRoutesLocked();
    void armSubtitleTap(const std::shared_ptr<HLSSegmentProducer>& producer);
    void prepareProducerLocked(const std::shared_ptr<HLSSegmentProducer>& producer);
    void handleSubtitleTapPacket(int32_t streamIndex, const AVPacket* packet, AVRational timeBase);
    void applyShiftToCueStores(double shiftSeconds);

    // Teardown (HLSRemuxSession.cpp).
    struct Taken;
    Taken takeComponentsLocked();
    static void tearDown(Taken taken, double producerWaitSeconds);

    const Settings settings_;
    const Timings timings_;
    const Environment environment_;
    const DemuxerOpenProfile openProfile_;
    const int forwardWindowSegments_;
    const bool liveBlockingReloadEnabled_;
    const std::optional<double> liveTargetDurationFloorSeconds_;

    // The saved configuration, plan, demuxers, cache and audio bridge every producer is built
    // from, and the restart lock that guards them and the fields below once started.
    const std::shared_ptr<ProducerConstruction> core_;
    std::mutex& restartLock_;

    // Serialises whole restarts.
    std::mutex restartGate_;

    // Guarded by restartLock_.
    std::shared_ptr<HLSSegmentProducer> producer_;
    std::shared_ptr<HLSLocalServer> server_;
    std::shared_ptr<VideoSegmentProvider> provider_;
    std::shared_ptr<Demuxer> preopenedDemuxer_;
    std::shared_ptr<Demuxer> reopenDemuxer_;
    RestartCoalescer restartCoalescer_;
    uint64_t sessionEpoch_ = 0;
    bool started_ = false;
    bool startInterrupted_ = false;
    int consecutiveWedgeReanchors_ = 0;
    double lastWedgeReanchorPosition_ = std::numeric_limits<double>::lowest();
    MuxerFailureReviveGate muxerFailureReviveGate_;
    int barrenReopenCycles_ = 0;
    int lastReopenSegmentCount_ = -1;
    bool servingMasterPlaylist_ = false;
    double firstKeyframeSeconds_ = 0;
    // The carried audio stream and its start (seconds) when it starts before the first keyframe.
    std::optional<std::pair<int32_t, double>> leadingAudioStart_;
    int64_t sourceBitrate_ = 0;
    std::shared_ptr<HLSSegmentProducer> restartingProducer_; // the old producer a restart waits on

    // Where the first open's timeline starts (Demuxer::timelineStart); every later open of the
    // source (a restart's, a live reopen's) reads on the same timeline.
    std::atomic<bool> sourceTimelineKnown_{false};
    std::atomic<int64_t> sourceTimelineStart_{0};
    std::vector<std::shared_ptr<SessionCueStore>> cueStores_;
    std::vector<std::optional<std::string>> subtitleLanguages_;

    // Guarded by subtitleTapLock_.
    mutable std::mutex subtitleTapLock_;
    std::map<int32_t, TapRoute> subtitleTapRoutes_;

    // Wakes the session's sleeping recovery threads when it stops.
    mutable std::mutex wakeLock_;
    mutable std::condition_variable wake_;
};

} // namespace brisen

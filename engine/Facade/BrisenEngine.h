#pragma once
// BrisenEngine: the playback engine's one facade. The application loads a source through it,
// drives its transport and watches its published values; the facade opens the source, picks a
// backend (native remux to loopback HLS for the system player, software decoding, audio
// through the system player or through FFmpeg, or a remote HLS URL handed straight to the
// system player), starts it and tears it down again.
//
// Threads: every member runs on the Qt main thread, and every published value is assigned (and
// so delivered) there. Blocking work (demuxer opens and closes, remux session starts) runs on
// the engine's own worker pools; its results come back to the main thread, where each step
// re-checks that the engine still exists and that its load is still the current one (the load
// generation). The only state other threads read is kept in lock-guarded mirrors.
//
// Published values: every assignment publishes, also of an equal value, except the playback
// phase and the seek flag, which are published only when they change. A subscriber gets the
// current value at once. Callers read them; only the facade assigns them.
//
// Failures: a failed load publishes state error("Failed to load: ...") (or one of the fixed
// texts of the open road) and throws the error; a load superseded by a newer load, a reload or
// stop() throws plat::CancellationError and publishes nothing more. Destroying the engine stops
// its session first; a load or reload still running then ends with plat::CancellationError before
// the destructor returns (its caller's continuation runs inside the destructor and must not call
// the engine again).
//
// What a player uses of it (published values, clock, load, transport, tracks, view binding) is
// PlaybackFacade (PlaybackFacade.h); the application's adapter holds the engine through it.
//
// The running session's backend is one object behind a small interface (BrisenEngineBackends.h):
// transport, seek, layer and teardown go through it, and a reload starts the backend it ran on
// through the same dispatch as a load.
//
// Concern files: BrisenEngine.cpp (state, phase, view), +Loading (load entry and source
// opening), +Dispatch (backend choice and start), +Backends (the backends), +Native (native
// start), +Software (software start), +Audio (audio-only starts), +RemoteHLS, +Watchers (native
// watchers), +Recovery, +LiveWatchdog, +Transport (play, pause, rate, volume), +Seek,
// +Switching (audio track, title and chapter), +Reload, +Subtitles, +Captions,
// +NativeSubtitles, +NativeSubtitleReaders, +LiveWindow, +AudioTap, +Diagnostics, +Telemetry
// (with +Periphery.h), +ExternalPlayback, +Stop.
#include "engine/Audio/Tap/AudioTapStream.h"
#include "engine/Demuxer/Demuxer.h"
#include "engine/Disc/ChapterInfo.h"
#include "engine/Disc/TitleInfo.h"
#include "engine/Diagnostics/EngineDiagnostics.h"
#include "engine/DisplayCapabilities.h"
#include "engine/FontAttachment.h"
#include "engine/IO/IOReader.h"
#include "engine/IO/MediaSource.h"
#include "engine/LoadOptions.h"
#include "engine/MediaMetadata.h"
#include "engine/PlaybackBackend.h"
#include "engine/Facade/PlaybackClock.h"
#include "engine/Facade/PlaybackFacade.h"
#include "engine/PlaybackPhase.h"
#include "engine/Facade/PlaybackState.h"
#include "engine/ReaderNetworkPhase.h"
#include "engine/SourceProbe.h"
#include "engine/Subtitles/ExternalSubtitleStoreFill.h"
#include "engine/ExternalSubtitleTrack.h"
#include "engine/Subtitles/SubtitleChannels.h"
#include "engine/TrackInfo.h"
#include "engine/Support/AtomicBool.h"
#include "engine/Support/AtomicDouble.h"
#include "engine/Support/AtomicOptionalDouble.h"
#include "engine/Video/Producer/ClosedCaptionTap.h"
#include "engine/Video/Producer/LiveWindow.h"
#include "engine/VideoFormat.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Dispatch/Published.h"
#include "platform/Dispatch/Scheduler.h"
#include "platform/Dispatch/SubscriptionBag.h"
#include "platform/Dispatch/TaskHandle.h"
#include "platform/Media/TimeControlStatus.h"
#include "platform/Media/VideoSurface.h"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {
class SystemPlayer;
class WorkerPool;
} // namespace plat

namespace brisen {

class AudioSystemPlayerHost;
class AudioPlaybackHost;
class AudioTapController;
class ExtractorYieldState;
class LoopbackAudioReader;
class BrisenPlayerView;
class FrameExtractor;
struct DisplayRejection;
class HLSRemuxSession;
class SystemPlayerHost;
class NativeSubtitleCueStore;
struct NativeSubtitleCue;
class NativeSubtitleReaders;
class NativeSubtitleSelection;
struct SubtitleSourceState;
class SoftwarePlaybackHost;
struct SessionSubtitleServices;
class TransportControllable;

// Thrown by the probes when the source lacks the stream they need.
enum class BrisenEngineError { noVideoStream, noAudioStream };

class BrisenEngine final : public QObject, public PlaybackFacade {
    Q_OBJECT
    Q_INTERFACES(brisen::VideoViewBinding)
public:
    using HeaderMap = std::map<std::string, std::string>;
    using Seconds = std::chrono::duration<double>;

    // Every wait and threshold of the facade's timed behaviour; tests shorten them.
    struct Timings {
        Seconds stallFollowUp{6.0};         // stall watch: each of its two waits
        Seconds itemDeathConfirm{3.0};      // dead item: wait before the revive
        Seconds stallRecoveryWindow{30.0};  // play re-assertions allowed after a stall
        int maxStallReasserts = 3;          // re-assertions per window
        double nativeForwardBuffer = 4.0;   // s, the system player's forward buffer on the native path
        double pendingSeekLanded = 5.0;     // s, a recovery seek within this of its target has landed
        double pendingSeekDropAfter = 3.0;  // s of steady playback elsewhere that drop the target
        double steadyPlaybackStep = 1.0;    // s, larger forward steps are jumps, not playback
        double subtitleReanchorJump = 60.0; // s, a rendered-time jump that re-anchors native subtitles
        double nativeSeekDeadline = 8.0;    // s a native seek may take before the starved check
        double starvedBufferAhead = 1.0;    // s, less buffered ahead than this is a starved player
        // Live reload watchdog: the player's item must be ready this long after the producer
        // serves (at least `liveWatchdogMinSegments` live segments and some bytes sent); the watch
        // checks once per poll and ends quietly after its lifetime.
        Seconds liveWatchdogPoll{1.0};
        Seconds liveWatchdogReadyWithin{10.0};
        Seconds liveWatchdogLifetime{60.0};
        int liveWatchdogMinSegments = 2;
        Seconds liveWindowPoll{1.0};            // the live edge poll of native and remote-HLS sessions
        double liveOnlyResumeSnapBehind = 45.0; // s behind the edge that snap a resumed live-only session
        double liveResumeMargin = 5.0;          // s inside the window's oldest end a resumed DVR session lands
    };

    // What the engine runs on. The defaults are the application's: GStreamer hosts with the
    // default audio output, the system scheduler, the engine's own pools.
    struct Environment {
        // Where every timed step of the facade is scheduled (and its clock read); null: system.
        plat::Scheduler* scheduler = nullptr;
        // Makes the native host (the default: a GStreamer player with the default audio output).
        std::function<std::unique_ptr<SystemPlayerHost>()> makeNativeHost;
        // Makes the system player's audio host (the default: the same kind of player).
        std::function<std::shared_ptr<AudioSystemPlayerHost>()> makeAudioSystemPlayerHost;
        // How the load's demuxers fetch network sources.
        Demuxer::NetworkSettings networkSettings{};
        Timings timings{};
        // Threads of the pool that opens sources and starts sessions (blocking work).
        int openThreads = 4;
        // Where native sessions keep their segment folders; none: the per-user root.
        std::optional<std::filesystem::path> segmentRoot;
        // What native sessions build their subtitle renditions with; none: the engine's own
        // (native cue stores, the subtitle packet decoder, the WebVTT writers).
        std::shared_ptr<SessionSubtitleServices> subtitleServices;
        // What the subtitle channels' readers and sidecar decodes wait for and keep.
        SubtitleChannelsSettings subtitleSettings{};
    };

    // One row of the native subtitle rendition table: where a rendition's cues come from.
    struct NativeSubtitleTrackEntry {
        std::optional<int> sourceStreamIndex; // an embedded stream
        std::optional<int> externalID;        // a sidecar track id
        std::optional<std::string> language;
        bool isForced = false;
        bool operator==(const NativeSubtitleTrackEntry&) const = default;
    };
    // One subtitle rendition the system player offers on the native path.
    struct NativeSubtitleTrack {
        int ordinal = 0;
        std::optional<std::string> language;
        std::string displayName;
        bool operator==(const NativeSubtitleTrack&) const = default;
    };

    // The first track id of sidecar subtitle tracks (embedded tracks use stream indices).
    static constexpr int externalSubtitleTrackIDBase = 100000;

    explicit BrisenEngine(QObject* parent = nullptr);
    explicit BrisenEngine(Environment environment, QObject* parent = nullptr);
    // Stops the running session (hosts, session, readers) before anything is released, and
    // ends every load still running (see Failures above).
    ~BrisenEngine() override;
    BrisenEngine(const BrisenEngine&) = delete;
    BrisenEngine& operator=(const BrisenEngine&) = delete;

    // --- loading -----------------------------------------------------------------------------

    // Stops the running session, opens `url` (http(s), a local file the user chose, a disc
    // image) and starts a backend for it. The probe of the opened source, or none when the
    // remote HLS hand-off was taken or a non-live URL could not be probed (the native backend
    // then opens it itself). Throws plat::CancellationError when superseded, DemuxerError
    // (code -1 custom source, -5 live URL) when the source cannot be opened, or the backend's
    // error; every error but the cancellation is published as state error first.
    QCoro::Task<std::optional<SourceProbe>> load(std::string url, std::optional<double> startPosition = std::nullopt,
                                                 LoadOptions options = {},
                                                 std::optional<int32_t> audioSourceStreamIndex = std::nullopt,
                                                 std::optional<int> discTitleID = std::nullopt) override;
    QCoro::Task<std::optional<SourceProbe>> load(MediaSource source, std::optional<double> startPosition = std::nullopt,
                                                 LoadOptions options = {},
                                                 std::optional<int32_t> audioSourceStreamIndex = std::nullopt,
                                                 std::optional<int> discTitleID = std::nullopt);

    // --- transport ---------------------------------------------------------------------------

    void play() override;
    void pause();
    void togglePlayPause() override;
    // The active host's volume, else the last volume set (1.0 before any).
    float volume() const;
    // Remembered for every later host, applied to the active one.
    void setVolume(float volume) override;
    // 3.0 while an audio-only host plays, else 2.0.
    float maxSupportedRate() const;
    // Ignored for a rate that is not finite or below 0; clamped to maxSupportedRate().
    void setRate(float rate) override;
    // Seeks the session to `seconds` on the session timeline. One seek moves the host at a time:
    // a seek asked for while the host still moves waits, in place of any that waited before it,
    // and the host goes on to it once it has landed; only the newest target is landed on and
    // published. A call that was overtaken returns once its target was replaced.
    QCoro::Task<void> seek(double seconds) override;
    // Seeks `step` seconds on from the newest target still on its way (one held until the
    // session can take it included), or from the clock when none is: steps given in quick
    // succession add up, also while the session still starts.
    QCoro::Task<void> seekBy(double step) override;
    // Seeks to `fraction` of the duration (clamped to 0...1); nothing without a duration.
    QCoro::Task<void> seekToFraction(double fraction) override;
    // Seeks to a position on the source's own timeline.
    QCoro::Task<void> seekToSourceTime(double seconds);
    // Loads the current source again at the current position (from the start within the first
    // second or for a live source). Throws what that load throws.
    QCoro::Task<void> reloadAtCurrentPosition();
    void selectAudioTrack(int index) override;
    void selectTitle(int id);
    void selectChapter(int id);

    // Ends the session and returns every published value to its idle value. Never fails.
    void stop() override;

    // --- video view --------------------------------------------------------------------------

    void bind(BrisenPlayerView* view) override;
    void unbind(BrisenPlayerView* view) override;
    plat::VideoSurface::Gravity videoGravity() const { return m_videoGravity; }
    // Stored, and applied at once to the native and software layers that exist.
    void setVideoGravity(plat::VideoSurface::Gravity gravity) override;

    // --- published values --------------------------------------------------------------------

    const plat::Published<PlaybackState>& state() const { return m_state; }
    const plat::Published<bool>& isBuffering() const { return m_isBuffering; }
    const plat::Published<bool>& isSeeking() const override { return m_isSeeking; }
    const plat::Published<std::optional<double>>& seekTarget() const override { return m_seekTarget; }
    const plat::Published<PlaybackPhase>& playbackPhase() const override { return m_playbackPhase; }
    const plat::Published<double>& duration() const override { return m_duration; }
    const plat::Published<std::vector<TrackInfo>>& audioTracks() const override { return m_audioTracks; }
    const plat::Published<std::vector<TrackInfo>>& subtitleTracks() const override { return m_subtitleTracks; }
    const plat::Published<std::optional<MediaMetadata>>& metadata() const { return m_metadata; }
    const plat::Published<std::optional<int>>& activeAudioTrackIndex() const override
    {
        return m_activeAudioTrackIndex;
    }
    const plat::Published<VideoFormat>& videoFormat() const override { return m_videoFormat; }
    const plat::Published<VideoFormat>& sourceVideoFormat() const override { return m_sourceVideoFormat; }
    const plat::Published<std::optional<int>>& sourceDVProfile() const { return m_sourceDVProfile; }
    const plat::Published<std::vector<TitleInfo>>& discTitles() const { return m_discTitles; }
    const plat::Published<std::optional<TitleInfo>>& selectedDiscTitle() const { return m_selectedDiscTitle; }
    const plat::Published<std::vector<ChapterInfo>>& discChapters() const { return m_discChapters; }
    const plat::Published<PlaybackBackend>& playbackBackend() const override { return m_playbackBackend; }
    const plat::Published<std::optional<std::string>>& activeVideoDecoder() const override
    {
        return m_activeVideoDecoder;
    }
    const plat::Published<std::optional<std::string>>& activeAudioDecoder() const override
    {
        return m_activeAudioDecoder;
    }
    // The subtitle channels: the primary (what the overlay draws) and the secondary (a companion
    // text track). Cues are sorted by start, times on the source timeline.
    const plat::Published<std::vector<SubtitleCue>>& subtitleCues() const override { return m_subtitles->subtitleCues; }
    const plat::Published<bool>& isSubtitleActive() const { return m_subtitles->isSubtitleActive; }
    const plat::Published<std::optional<int>>& activeSubtitleTrackIndex() const override
    {
        return m_subtitles->activeSubtitleTrackIndex;
    }
    const plat::Published<bool>& isLoadingSubtitles() const override { return m_subtitles->isLoadingSubtitles; }
    const plat::Published<std::optional<std::string>>& sidecarASSHeader() const
    {
        return m_subtitles->sidecarASSHeader;
    }
    const plat::Published<std::vector<SubtitleCue>>& secondarySubtitleCues() const
    {
        return m_subtitles->secondarySubtitleCues;
    }
    const plat::Published<bool>& isSecondarySubtitleActive() const { return m_subtitles->isSecondarySubtitleActive; }
    const plat::Published<bool>& isLoadingSecondarySubtitles() const
    {
        return m_subtitles->isLoadingSecondarySubtitles;
    }
    const plat::Published<bool>& nativeSubtitleRenditionAvailable() const { return m_nativeSubtitleRenditionAvailable; }
    const plat::Published<std::vector<NativeSubtitleTrack>>& nativeSubtitleTracks() const
    {
        return m_nativeSubtitleTracks;
    }
    const plat::Published<int>& nativeSubtitleDefaultOrdinal() const { return m_nativeSubtitleDefaultOrdinal; }
    const plat::Published<bool>& isLive() const { return m_isLive; }
    const plat::Published<double>& playlistShiftSeconds() const { return m_playlistShiftSeconds; }
    // The system player of the active player-based host, none otherwise.
    const plat::Published<plat::SystemPlayer*>& currentSystemPlayer() const { return m_currentSystemPlayer; }

    // The observable clock (fixed for the engine's life).
    PlaybackClock& clock() { return m_clock; }
    const PlaybackClock& clock() const override { return m_clock; }
    // Fires when the current live session asks the application to start a fresh playback.
    const plat::Published<std::uint64_t>& liveSourceReset() const { return m_liveSourceReset; }

    // --- derived values ----------------------------------------------------------------------

    double currentTime() const { return m_clock.currentTime.value(); }
    double sourceTime() const { return m_clock.sourceTime.value(); }
    double bufferedPosition() const { return m_clock.bufferedPosition.value(); }
    double clockLeadSeconds() const { return currentTime() - sourceTime(); }
    // The native session's producer shift, 0 without a native session.
    double activeProducerShiftSeconds() const;
    double frameAhead() const { return activeProducerShiftSeconds() - m_playlistShiftSeconds.value(); }
    int32_t sourceVideoWidth() const { return m_sourceVideoWidth; }
    int32_t sourceVideoHeight() const { return m_sourceVideoHeight; }
    const std::vector<FontAttachment>& fontAttachments() const { return m_fontAttachments; }
    // The URL of the current load ("brisen-custom://source" for a custom source).
    const std::optional<std::string>& loadedURL() const { return m_loadedURL; }
    const LoadOptions& loadedOptions() const { return m_loadedOptions; }
    std::uint64_t loadGeneration() const { return m_loadGeneration; }

    // --- subtitles and captions (+Subtitles, +Captions) ---------------------------------------

    // Shows a track on the primary channel: an external track (id from 100000), the closed
    // captions (native path), the native session's tapped stream, or an embedded stream read by
    // a side demuxer from the playhead on. Unknown external ids change nothing.
    void selectSubtitleTrack(int index) override;
    // Turns the primary channel off; the preferred-language choice stays off until the next load.
    void clearSubtitle() override;
    // Shows a text track beside the primary one (embedded stream or external track).
    void selectSecondarySubtitleTrack(int index);
    void clearSecondarySubtitle();
    // Shows the native rendition at `ordinal` on the system player (none: no rendition), with
    // readers filling its cue store ahead of the playhead; remembered for an item reload.
    void setNativeSubtitleSelected(std::optional<int> ordinal);
    // Picture in picture shows the primary track's native rendition, or none.
    void setNativeSubtitleForPiP(bool enabled);
    // Shows a subtitle file (local file the user chose, or http(s)) without a track; the load's
    // headers when none are given.
    void selectSidecarSubtitle(const std::string& url, std::optional<HeaderMap> httpHeaders = std::nullopt);
    void selectSecondarySidecarSubtitle(const std::string& url, std::optional<HeaderMap> httpHeaders = std::nullopt);
    // Lists a subtitle file as a track of the playing title (id 100000 + its ordinal in the load)
    // and lets the preferred languages pick it when nothing was chosen yet.
    TrackInfo addExternalSubtitleTrack(const ExternalSubtitleTrack& track);
    // Unlists an external track; a channel showing it turns off. Other ids change nothing.
    void removeExternalSubtitleTrack(int id);

    // The source stream shown on each channel, -1 for none.
    int32_t activeEmbeddedSubtitleStreamIndex() const;
    int32_t activeSecondaryEmbeddedSubtitleStreamIndex() const;
    // The subtitle file shown (or being decoded) on each channel.
    std::optional<std::string> loadedSidecarURL() const;
    std::optional<std::string> loadedSecondarySidecarURL() const;
    // The host chose or cleared a subtitle itself since the last load.
    bool hostExplicitSubtitleAction() const;
    // The external tracks of the current load by id.
    const std::map<int, ExternalSubtitleTrack>& externalSubtitleRegistry() const;
    // True when `id` names a closed-caption track of the source (CEA-608/708 family).
    bool activeSubtitleStreamIsClosedCaption(int32_t id) const;
    // The last caption cues the native session's caption tap published.
    const std::vector<SubtitleCue>& closedCaptionCues() const { return m_ccCueSnapshot; }

    bool backgroundPlaybackEnabled = true;
    bool pictureInPictureActive = false;

    // --- stills and the live window (+LiveWindow) -------------------------------------------------

    // An extractor for the loaded source: over an independent reader of a custom source (none
    // when the reader offers none), else over the loaded URL and its headers; none before a load.
    // Its thumbnails yield while a native session is starved or restarting.
    std::shared_ptr<FrameExtractor> makeFrameExtractor();
    std::shared_ptr<FrameExtractor> makeFrameExtractor(const std::string& url, const HeaderMap& httpHeaders);
    // Moves a live session to its edge: through seek() inside a DVR window, by snapping the
    // system player to its seekable end without one. Nothing for a session that is not live.
    QCoro::Task<void> seekToLiveEdge();
    // A thumbnail of a live native session at a session time, from the segment the session has
    // cached for it (at most two segment extractors are kept); a null image otherwise, also
    // when a newer load overtakes the request.
    QCoro::Task<QImage> liveScrubThumbnail(double sessionSeconds, int maxWidth);

    // --- audio tap and diagnostics (+AudioTap, +Diagnostics, +Telemetry) ---------------------

    // The playing audio as 48 kHz mono float buffers stamped with their time: decoded again from
    // the native session's stored segments (session time), or taken from the buffers the software
    // host plays (source time). On any other backend the stream is returned already finished.
    // Ends the tap installed before; every load, reload and stop ends the tap too.
    AudioTapStream installAudioTap();
    void removeAudioTap();
    static AudioTapFormat audioTapFormat() { return AudioTapFormat{}; }

    // Live telemetry, published once a second while a native or software session plays.
    EngineDiagnostics& diagnostics();
    const plat::Published<std::optional<LiveTelemetry>>& liveTelemetry();
    // The thumbnail gate the telemetry feeds (shared with the frame extractors).
    std::shared_ptr<ExtractorYieldState> extractorYieldState();
    // The native session's counters; 0 (cachedBytes: none) without a session or the member.
    std::int64_t demuxerBytesFetched() const;
    std::optional<std::int64_t> cachedBytes() const;
    // The on-disk size of the stored segments; none without a native session (asks the disk).
    std::optional<std::int64_t> segmentCacheDiskBytes() const;
    int producerRestartCount() const;
    double lastAVGapMs() const;
    std::int64_t serverBytesSentLifetime() const;
    int serverRequestCount() const;
    // Media the system player holds ahead of its position, in seconds; 0 without player or item.
    double systemPlayerBufferAheadSeconds() const;
    // The process's resident memory in MiB; 0 when it cannot be read.
    static int residentMemoryMB();
    // The line the memory probe logs every 30 s while a session runs.
    std::string memoryProbeLine() const;

    // --- external playback (+ExternalPlayback) ----------------------------------------------

    // Metadata for external displays: kept for later loads and handed to every player-based host.
    void setExternalMetadata(std::vector<MediaMetadata> items);
    const std::vector<MediaMetadata>& externalMetadata();
    // The last external-playback state the system player reported (kept across stops).
    bool externalPlaybackActive() const;
    AudioSystemPlayerHost* audioSystemPlayerHostForTesting() const { return m_audioSystemPlayerHost.get(); }

    // --- static values and test hooks ----------------------------------------------------------

    static DisplayCapabilities displayCapabilities();
    // While on, every video source takes the software backend. Set before a load.
    static void setForceSoftwarePathForTesting(bool on);
    static bool forceSoftwarePathForTesting();
    // Pacing of every HTTP source reader created afterwards, kilobits per second (below 0: 0).
    static void setSourceThrottleKbpsForTesting(int kbps);

    // Test access to the native watchers' targets.
    SystemPlayerHost* nativeHostForTesting() const { return m_nativeHost.get(); }
    HLSRemuxSession* nativeSessionForTesting() const { return nativeSession().get(); }
    // Tells sessions apart where an address cannot: a new session may take a freed one's address.
    std::weak_ptr<HLSRemuxSession> nativeSessionHandleForTesting() const { return nativeSession(); }
    NativeSubtitleReaders& nativeSubtitleReadersForTesting();
    NativeSubtitleSelection& nativeSubtitleSelectionForTesting();
    // The player time a recovery seek still heads for, none when none is pending.
    std::optional<double> pendingRecoverySeekTargetForTesting() const
    {
        return m_pendingRecoverySeek ? std::optional<double>(m_pendingRecoverySeek->target) : std::nullopt;
    }
    void setPendingRecoverySeekTargetForTesting(std::optional<double> target);
    // The segment indices of the live thumbnail extractors, least recently used first.
    std::vector<std::int64_t> liveThumbnailSegmentsForTesting() const;

private:
    friend class BrisenEngineTestAccess;

    // What the load road hands the backend dispatch.
    struct DispatchInput;
    // The backends (BrisenEngineBackends.h): the interface, and one class per way of playing.
    enum class BackendKind { native, remoteHLS, software, audio, systemAudio };
    class Backend;
    class SystemPlayerBackend;
    class SoftwareBackend;
    class AudioBackend;
    class SystemAudioBackend;
    // The native session of a native backend; none on any other.
    const std::shared_ptr<HLSRemuxSession>& nativeSession() const;
    SoftwarePlaybackHost* softwareHost() const;
    // The revive budget of dead system-player items at one position.
    struct ItemDeathReviveGate {
        int maxAttempts = 3;
        int attempts = 0;
        std::optional<double> lastPosition;
        double progressEpsilon = 0.5;
    };
    struct ShiftSeam {
        double activateAt = 0;
        double shift = 0;
    };

    // Load road (+Loading).
    QCoro::Task<std::optional<SourceProbe>> loadSource(MediaSource source, std::optional<double> startPosition,
                                                       LoadOptions options,
                                                       std::optional<int32_t> audioSourceStreamIndex,
                                                       std::optional<int> discTitleID);
    void checkLoadCurrent(std::uint64_t generation);
    // Its steps: the remote HLS road (the system player opens the playlist itself), the open on
    // the open pool with what the source holds read into `in`, the refusal of a source no other
    // try can open (throws; returns when the load goes on without criteria), the audio stream,
    // the load's log line.
    QCoro::Task<void> loadRemoteHLSSession(const MediaSource& source, const LoadOptions& options);
    QCoro::Task<void> openSourceForLoad(DispatchInput& in, const MediaSource& source, std::optional<int> discTitleID);
    void refuseUnopenedSource(const MediaSource& source, const DispatchInput& in, const std::exception_ptr& openError);
    void chooseLoadAudio(DispatchInput& in, std::optional<int32_t> requestedIndex);
    void logLoad(const DispatchInput& in);
    static void inspectOpenedSource(const Demuxer& demuxer, DispatchInput& in);
    void recordSource(const MediaSource& source, const LoadOptions& options);
    void publishLoadingSession(const LoadOptions& options);
    void publishSourceDescription(const DispatchInput& in, const Demuxer& demuxer, const LoadOptions& options);
    void clearInFlightProbeDemuxer(const std::shared_ptr<Demuxer>& demuxer);
    void closeDemuxerDetached(std::shared_ptr<Demuxer> demuxer);
    // Publishes the error state ("Failed to load: ..." unless `text` is given) and recomputes.
    void publishLoadFailure(const std::string& text);

    // Backend dispatch (+Dispatch): a load's start, with its failures published and thrown.
    QCoro::Task<std::optional<SourceProbe>> dispatchBackend(DispatchInput in);
    // The backend for the input: the one a reload keeps, else the one the source needs.
    BackendKind chooseBackend(const DispatchInput& in);
    BackendKind chooseAudioBackend(const DispatchInput& in, int32_t audioCodecID);
    BackendKind chooseVideoBackend(const DispatchInput& in);
    // Starts the chosen backend and finishes its start; throws what the start throws, and a
    // start that failed leaves no backend. The one road of loads and reloads.
    QCoro::Task<void> startBackend(const DispatchInput& in);
    QCoro::Task<void> startChosenBackend(BackendKind kind, const DispatchInput& in);
    void dropFailedBackend();
    // After any start: publish the backend and its decoders, present its layer, play, playing.
    void finishBackendStart(const DispatchInput& in);
    void dropKeptNativeHost();
    // Publishes the decoder GStreamer plays the native session's video with, and follows it.
    void followNativeVideoDecoder(int32_t videoCodecID, std::uint64_t generation);

    // What each backend start takes (BrisenEngineBackends.h), made from the dispatch input.
    struct NativeStart;
    struct HostStart;
    NativeStart nativeStartFor(const DispatchInput& in) const;
    HostStart hostStartFor(const DispatchInput& in, std::optional<int32_t> audioStreamIndex) const;

    // When a seek may go to the system player of the remux session (see the definition).
    std::function<bool()> nativeSeekGate() const;
    // Native backend start (+Native).
    QCoro::Task<void> loadNative(NativeStart request);
    // Every callback reaches the engine only while the load generation it was made for is
    // current: a superseded or stopped session's late calls change nothing.
    void connectSessionCallbacks(const std::shared_ptr<HLSRemuxSession>& session, std::uint64_t generation);
    SystemPlayerHost& adoptNativeHost();
    void subscribeNativeHost(SystemPlayerHost& host);
    void onNativeCurrentTime(SystemPlayerHost& host, double t);
    void onNativeRenderedTime(SystemPlayerHost& host, double t);
    void onNativeTimeControl(SystemPlayerHost& host, plat::TimeControlStatus status);
    void onPlaylistShiftChanged(double newShift);
    void onPlaylistShiftRebased(double shift, double activateAt);
    // The shift in force at player time `t`.
    double shiftAt(double t) const;
    // The session time of a player time under a shift.
    static double sessionTime(double playerTime, double shift);
    // The clock shown for a host's time `t`: an item at its end stays at its length (see the
    // end's sink), though the host's clock stopped a little short of it and ticks on from there.
    double shownAtEndOr(double t) const;
    void handleHDR10PlusDetected();
    void wireCommonHostSinks(const plat::Published<double>& duration, const plat::Published<bool>* isReady,
                             const plat::Published<std::optional<std::string>>& failureMessage,
                             const plat::Published<bool>& didReachEnd, plat::SubscriptionBag& bag);
    void adoptCurrentSystemPlayer(plat::SystemPlayer* player);
    // Publishes the audio tracks and the audio stream the native session really plays.
    void syncPublishedAudioStateFromNativeSession();
    // Runs `work` on the main thread later, unless the engine is gone by then (any thread).
    void onMain(std::function<void()> work);
    // Advances the live window to an edge reported in session time.
    void publishLiveWindow(double edgeSessionTime);

    // Native watchers (+Watchers).
    void onStallCount(int count);
    QCoro::Task<void> runStallFollowUp(int count, std::uint64_t token1, plat::CancelToken cancel);
    void reloadAfterStandingSeek(int count);
    bool spuriousPauseGuard(plat::TimeControlStatus status);
    bool nativePlayerAtItemEnd() const;
    void onConsumerReengageNeeded(double position);
    QCoro::Task<void> runWedgeFollowUp(double position, std::uint64_t token, plat::CancelToken cancel);
    void checkPendingRecoverySeek(double renderedTime);
    // The recovery aims at `target` (player time) from `renderedTime` on; the remux session reads
    // the target through its mirror.
    void setPendingRecoverySeek(double target, double renderedTime);
    void clearPendingRecoverySeek();
    void onEndFailureCount(int count);
    QCoro::Task<void> runItemDeathConfirm(int count, double r0, plat::CancelToken cancel);
    void onDisplayRejection(const DisplayRejection& rejection);
    // The session's media fetch count; 0 without a session or provider.
    std::uint64_t fetchToken() const;
    bool fetchedSince(std::uint64_t token) const;
    // The player is waiting to play and its item (if any) has not failed.
    bool playerWaitingWithLiveItem() const;

    // Recovery (+Recovery): the watchers' stages.
    void reengageStalledConsumer(double position, const std::string& trigger);
    // `cause` opens the log line: why the item is reloaded.
    void reloadStalledConsumerItem(double position, bool allowPausedConsumer,
                                   const std::string& cause = "nudge did not revive the consumer");
    void fallBackToMediaPlaylist(const DisplayRejection& rejection);

    // Live reload watchdog (+LiveWatchdog).
    void armLiveReloadWatchdog(std::uint64_t generation);
    QCoro::Task<void> runLiveReloadWatchdog(std::uint64_t generation, plat::CancelToken cancel);
    // The watched reload still waits for its item: same generation, native, not ended or failed.
    bool liveReloadStillWatched(std::uint64_t generation) const;
    bool liveProducerServing() const;
    void fireLiveReloadWatchdog();

    // Remote HLS hand-off (+RemoteHLS).
    QCoro::Task<void> loadRemoteHLS(std::string url, LoadOptions options);
    void onRemoteTimeControl(plat::TimeControlStatus status);

    // Subtitle channels (+Subtitles): what the load, start, seek, reload and teardown roads call.
    class SubtitleBridge;
    void initSubtitles();
    void resetSubtitlesForLoad();
    void stopSubtitles();
    void resetSubtitlesForStop();
    void registerSidecarSubtitles(const LoadOptions& options);
    void applyPreferredSubtitleAfterStart(const DispatchInput& in);
    void seekSubtitles(double target);
    SubtitleChannels::Selections subtitleSelectionsForReload() const;
    void restoreSubtitleSelections(const SubtitleChannels::Selections& selections);
    std::string reloadSidecarLogName() const;
    void armSubtitleTapOverlayForwarding(HLSRemuxSession& session);
    void startExternalNativeStoreFill(HLSRemuxSession& session);
    void cancelExternalNativeStoreFill();
    // The session's cue store behind the native track table's first row that `matches`.
    std::shared_ptr<NativeSubtitleCueStore>
    nativeStoreForRow(const std::function<bool(const NativeSubtitleTrackEntry&)>& matches) const;

    // Closed captions (+Captions).
    void setupClosedCaptionTapIfNeeded(HLSRemuxSession& session);
    void updateClosedCaptionCues(std::vector<SubtitleCue> cues, int64_t seq, int32_t ccStreamIndex);
    void resetClosedCaptionsForSeek();

    // Native subtitle renditions (+NativeSubtitles).
    void prepareNativeSubtitleRenditions(HLSRemuxSession& session, std::optional<double> startPosition);
    void activateNativeSubtitleRenditions(HLSRemuxSession& session, const std::string& url,
                                          std::optional<double> startPosition);

    // Native subtitle readers and rendition selection (+NativeSubtitleReaders).
    class NativeReadersBridge;
    void initNativeSubtitleReaders();
    SubtitleSourceState subtitleSourceState() const;
    void cancelNativeSubtitleReaders();
    void resetNativeSubtitleReaders();
    void startNativeSubtitleReadersForSession(HLSRemuxSession& session, const std::string& url,
                                              std::optional<double> startPosition);
    void reapplyNativeSubtitleAfterItemReload();
    void noteNativeRenderedJump(double previous, double t);
    void forwardNativeSubtitleCue(const std::optional<NativeSubtitleCue>& cue);

    // Phase and seek signal (BrisenEngine.cpp).
    void setState(PlaybackState state);
    void setBuffering(bool buffering);
    void setReaderStall(ReaderNetworkPhase phase);
    void recomputePlaybackPhase();
    void recomputeSeekSignal(std::optional<double> target);
    void presentCurrentLayer();
    plat::VideoSurface* activeHostLayer() const;
    TransportControllable* activeTransportHost() const;

    // Reload with another audio stream or disc title (+Reload).
    QCoro::Task<void> reloadWithAudioOverride(std::string url, std::optional<int32_t> audioStreamIndex,
                                              std::uint64_t expectedGeneration, std::optional<int> discTitleIDOverride,
                                              std::optional<double> resumeOverride);
    QCoro::Task<std::shared_ptr<Demuxer>> reopenForReload(std::string url, std::optional<int> titleID);
    // The reload's demuxer: reopened for a custom source or a disc title, none for a URL the
    // backend opens itself. Nothing when the reload ends here: superseded meanwhile, or the
    // reopen failed (published).
    QCoro::Task<std::optional<std::shared_ptr<Demuxer>>> reopenSourceForReload(std::string url,
                                                                               std::optional<int> titleID,
                                                                               std::uint64_t generation,
                                                                               std::optional<int> previousAudio);
    // The dispatch input of a reload, made from the running session.
    DispatchInput reloadInput(const std::shared_ptr<Demuxer>& reopened, std::optional<int32_t> audioStreamIndex,
                              double resume, std::uint64_t generation, BackendKind backend) const;
    // The backend a reload starts: the one the session runs on.
    BackendKind backendToReload() const;
    // The start a reload runs, as its log lines name it.
    static std::string reloadStartName(BackendKind kind);
    void publishReloadedDisc(const Demuxer* demuxer, bool wasSoftware);
    // Logs `line`, puts the audio track back and publishes the error `message`.
    void failReload(const std::string& line, const std::string& message, std::optional<int> previousAudio);
    // A live source's flag and window as its load published them.
    void republishLiveSession();

    // Seek (+Seek).
    // One seek, made once by seek() and handed down its road: the clamped target on the session
    // timeline, the timeline shift it was mapped with, and the generations that tell whether it
    // is still the one to land.
    struct SeekRequest {
        double target = 0;
        double shift = 0;
        std::uint64_t loadGeneration = 0;
        std::uint64_t generation = 0;
        // The target on the host's own timeline.
        double hostTime() const { return target - shift; }
    };
    // seek(), whose landing also plays the host when `playsOnLanding` (playing again after the end).
    QCoro::Task<void> startSeek(double x, bool playsOnLanding);
    void playAgainFromStart();
    bool seekGate(double x);
    double clampSeekTarget(double x) const;
    // Where a step starts from: the newest target not landed yet, else the clock.
    double seekHeading() const;
    bool seekStillCurrent(const SeekRequest& seek) const;
    // Moves the host to each waiting target in turn until none waits (one host seek at a time).
    QCoro::Task<void> runSeeks();
    QCoro::Task<void> seekLive(SeekRequest seek);
    QCoro::Task<void> seekVOD(SeekRequest seek);
    QCoro::Task<bool> seekNativeVOD(SeekRequest seek);
    void reconcileStarvedSeek(const SeekRequest& seek);
    void landVODSeek(const SeekRequest& seek);
    void reanchorProducerToPlaylistTime(double playlistTime);
    // Why a seek cannot reach the session yet, as the end of "held until ..."; empty when it can:
    // a load or reload still builds the session, the native player has not reported the
    // duration, or the native session has not published its timeline shift.
    std::string seekWaitReason() const;
    // Keeps the newest seek (or chapter) that must wait, for this load generation only.
    void holdSeek(double x, std::optional<int> chapterID, const std::string& reason);
    // Runs the held seek once nothing holds it any more; drops it when its session is gone.
    void releaseHeldSeek();
    void seekToChapter(const ChapterInfo& chapter);
    // A load or reload has ended (started, failed or superseded): the transport and seeks go
    // to the session again.
    void endSessionStart(std::uint64_t generation);
    // Marks a load or reload of `generation` as building its session for as long as it lives:
    // its end, however the road leaves (returns, throws, is superseded), ends the start.
    class SessionStartScope {
    public:
        SessionStartScope(BrisenEngine& engine, std::uint64_t generation);
        SessionStartScope(const SessionStartScope&) = delete;
        SessionStartScope& operator=(const SessionStartScope&) = delete;
        ~SessionStartScope();

    private:
        QPointer<BrisenEngine> m_engine;
        std::uint64_t m_generation;
    };

    // Live window and stills (+LiveWindow).
    void startLiveWindowTimer(SystemPlayerHost& host);
    void clampLiveResumeIfBehindWindow();
    // Ends the edge poll and shuts the live thumbnail extractors down.
    void stopLiveWindow();
    // A requested DVR depth the window can use: a negative or non-finite one means no DVR.
    static std::optional<double> usableDvrWindow(std::optional<double> requested);
    std::function<bool()> sessionYieldSignal();
    double liveShiftFor(double sessionSeconds) const;
    std::shared_ptr<FrameExtractor> liveThumbnailExtractor(std::int64_t segmentIndex, std::string bytes);
    static void shutDownDetached(std::shared_ptr<FrameExtractor> extractor);

    // Audio tap, diagnostics and telemetry (+AudioTap, +Diagnostics, +Telemetry).
    struct Periphery;
    struct BufferedAround {
        double ahead = 0;
        double behind = 0;
    };
    friend class BrisenEngineTelemetrySource;
    Periphery& periphery();
    std::shared_ptr<LoopbackAudioReader> makeNativeTapReader(const AudioTapController& controller);
    void installSoftwareTapSink(const AudioTapController& controller);
    BufferedAround systemPlayerBuffered() const;
    void startMemoryProbe();
    void scheduleMemoryProbe();
    void startLiveTelemetrySampler();
    void recordThumbnailGateTick(bool nativeBackend, std::optional<double> forwardBufferSeconds);
    void watchCurrentPlayer();
    void observeExternalPlayback(plat::SystemPlayer* player);
    void handleExternalPlaybackChange(bool active);
    // The load road hands the facade's list to each player-based host it takes or creates; a
    // stop forgets the list.
    void giveExternalMetadata(SystemPlayerHost& host);
    void giveExternalMetadata(AudioSystemPlayerHost& host);
    void forgetExternalMetadata();
    // After a backend started: the memory probe, and the telemetry for native and software.
    void startSessionDiagnostics(bool withTelemetry);
    // The teardown's part: the tap ends, the probe and the sampler stop, telemetry goes none.
    void stopSessionDiagnostics();

    // Teardown (+Stop).
    void stopInternal(bool resetDisplayCriteria, bool keepNativeHost, bool keepCustomReader);
    void interruptInFlightOpens();
    void stopHosts(bool keepNativeHost);
    void resetSessionValues();

    // The software and audio-only backends (+Software, +Audio).
    QCoro::Task<void> loadSoftware(HostStart request);
    QCoro::Task<void> loadAudioNative(HostStart request);
    QCoro::Task<void> loadAudio(HostStart request);
    // The start's demuxer: the load's own, else one opened on the open pool; either reports its
    // network phase to the facade.
    QCoro::Task<std::shared_ptr<Demuxer>> demuxerForStart(const HostStart& request);

    void log(const std::string& line) const;
    plat::Scheduler& scheduler() const { return *m_scheduler; }
    plat::Clock::TimePoint now() const { return m_scheduler->clock().now(); }

    // --- environment (fixed) ---
    Environment m_env;
    plat::Scheduler* m_scheduler;
    // Opens and session starts; the destructor ends every wait for it.
    std::shared_ptr<plat::WorkerPool> m_openPool;
    std::shared_ptr<plat::WorkerPool> m_closePool; // closes of superseded demuxers

    // --- published values ---
    plat::Published<PlaybackState> m_state{PlaybackState::idle()};
    plat::Published<bool> m_isBuffering{false};
    plat::Published<bool> m_isSeeking{false};
    plat::Published<std::optional<double>> m_seekTarget{std::nullopt};
    plat::Published<PlaybackPhase> m_playbackPhase{PlaybackPhase::idle()};
    plat::Published<double> m_duration{0.0};
    plat::Published<std::vector<TrackInfo>> m_audioTracks{};
    plat::Published<std::vector<TrackInfo>> m_subtitleTracks{};
    plat::Published<std::optional<MediaMetadata>> m_metadata{std::nullopt};
    plat::Published<std::optional<int>> m_activeAudioTrackIndex{std::nullopt};
    plat::Published<VideoFormat> m_videoFormat{VideoFormat::sdr};
    plat::Published<VideoFormat> m_sourceVideoFormat{VideoFormat::sdr};
    plat::Published<std::optional<int>> m_sourceDVProfile{std::nullopt};
    plat::Published<std::vector<TitleInfo>> m_discTitles{};
    plat::Published<std::optional<TitleInfo>> m_selectedDiscTitle{std::nullopt};
    plat::Published<std::vector<ChapterInfo>> m_discChapters{};
    plat::Published<PlaybackBackend> m_playbackBackend{PlaybackBackend::none};
    plat::Published<std::optional<std::string>> m_activeVideoDecoder{std::nullopt};
    plat::Published<std::optional<std::string>> m_activeAudioDecoder{std::nullopt};
    plat::Published<bool> m_nativeSubtitleRenditionAvailable{false};
    plat::Published<std::vector<NativeSubtitleTrack>> m_nativeSubtitleTracks{};
    plat::Published<int> m_nativeSubtitleDefaultOrdinal{0};
    plat::Published<bool> m_isLive{false};
    plat::Published<double> m_playlistShiftSeconds{0.0};
    plat::Published<plat::SystemPlayer*> m_currentSystemPlayer{nullptr};
    plat::Published<std::uint64_t> m_liveSourceReset{0};

    // --- phase and seek inputs ---
    ReaderNetworkPhase m_readerStall = ReaderNetworkPhase::flowing;
    std::uint64_t m_seekGeneration = 0;
    bool m_programmaticSeekInFlight = false;
    bool m_nativeScrubSeekInFlight = false;
    bool m_seekEndsPaused = false; // the running seek started from pause or from the end
    bool m_seekStartsPlayback = false; // its landing tells the host to play (after the end)
    // A load or reload is building the session: its host is not loaded yet, so play() leaves it
    // to the load's own start, and seeks are held until it stands.
    bool m_sessionStarting = false;
    bool m_playlistShiftKnown = false; // the native session has published its timeline shift
    struct HeldSeek {
        double x = 0;
        std::optional<int> chapterID; // a chapter's target is taken when it runs
        std::uint64_t generation = 0;
        // Its seek is on its way to seek(), which takes it on a later turn of the event loop;
        // until then it is still where a step starts from.
        bool released = false;
    };
    std::optional<HeldSeek> m_heldSeek;
    // The newest accepted seek the host has not started moving to, and the load generation whose
    // seeks are being run (none while no host seek runs).
    std::optional<SeekRequest> m_seekWaiting;
    std::optional<std::uint64_t> m_seekRunner;

    // --- clock and session description ---
    PlaybackClock m_clock;
    std::optional<int> m_activeDiscTitleID;
    // Where the loaded source's timeline starts on its container's timeline (microseconds,
    // Demuxer::timelineStart), once a demuxer of the load has opened it: the side readers and
    // stills of the source read on the same timeline.
    std::optional<std::int64_t> m_timelineStart;
    std::optional<std::string> m_loadedURL;
    double m_nativeClockSeconds = 0;
    std::uint64_t m_loadGeneration = 0;
    LoadOptions m_loadedOptions{};
    int32_t m_sourceVideoWidth = 0;
    int32_t m_sourceVideoHeight = 0;
    std::vector<FontAttachment> m_fontAttachments;
    int32_t m_lastDetectedVideoCodec = 0;
    std::shared_ptr<Demuxer> m_inFlightProbeDemuxer;
    // A native session whose start (its source's open and first segments) runs on the open pool.
    std::shared_ptr<HLSRemuxSession> m_inFlightSession;

    // --- view ---
    plat::VideoSurface::Gravity m_videoGravity = plat::VideoSurface::Gravity::resizeAspect;
    QPointer<BrisenPlayerView> m_boundView;

    // --- the backend, and the hosts kept across sessions ---
    // What the session plays on; none between sessions.
    std::unique_ptr<Backend> m_backend;
    // The system player of the native and remote-HLS backends, kept for the next native load,
    // with the facade's subscriptions to it.
    std::unique_ptr<SystemPlayerHost> m_nativeHost;
    plat::SubscriptionBag m_nativeCancellables;
    // The system player's audio host, made on first use and kept for the facade's life.
    std::shared_ptr<AudioSystemPlayerHost> m_audioSystemPlayerHost;

    // --- cross-thread mirrors (read by the remux session's queues) ---
    std::shared_ptr<AtomicDouble> m_renderedPositionMirror = std::make_shared<AtomicDouble>(0.0);
    std::shared_ptr<AtomicBool> m_playIntentMirror = std::make_shared<AtomicBool>(true);
    // Whether the system player has played the native session's item yet: until it has, it
    // is starting (a preroll and its first seek), not wedged.
    std::shared_ptr<AtomicBool> m_nativeItemPlayedMirror = std::make_shared<AtomicBool>(false);
    std::shared_ptr<AtomicOptionalDouble> m_recoverySeekTargetMirror =
        std::make_shared<AtomicOptionalDouble>(std::nullopt);

    // --- custom source ---
    bool m_isCustomSource = false;
    std::shared_ptr<IOReader> m_customReader;
    std::optional<std::string> m_customFormatHint;
    bool m_customSourceIsSeekable = false;

    // --- live ---
    std::optional<LiveWindow> m_liveWindow;
    std::vector<ShiftSeam> m_liveShiftSeams;
    struct LiveThumbnailExtractor {
        std::int64_t segmentIndex = 0;
        std::shared_ptr<FrameExtractor> extractor;
    };
    plat::TaskHandle m_liveWindowTimerTask;
    std::vector<LiveThumbnailExtractor> m_liveThumbnailExtractors; // least recently used first, at most 2

    // --- stall and dead-item recovery ---
    plat::Clock::TimePoint m_stallRecoveryWindowUntil{};
    int m_stallRecoveryReasserts = 0;
    ItemDeathReviveGate m_itemDeathReviveGate{};
    bool m_masterFallbackUsed = false;
    double m_lastNativeVideoStartPosition = 0;
    // A native seek the recovery still heads for, until the player lands near it or plays on
    // steadily elsewhere.
    struct PendingRecoverySeek {
        double target = 0;       // player time
        double progress = 0;     // s of steady playback seen elsewhere
        double lastRendered = 0; // the rendered time last checked
    };
    std::optional<PendingRecoverySeek> m_pendingRecoverySeek;
    plat::TaskHandle m_stallReengageTask;
    plat::TaskHandle m_itemDeathConfirmTask;
    plat::TaskHandle m_liveReloadWatchdogTask;

    // --- subtitles (what the load road, the native start and the teardown touch) ---
    std::vector<NativeSubtitleTrackEntry> m_nativeSubtitleTrackTable;
    std::optional<int> m_nativeSubtitleReapplyOrdinal;
    std::optional<std::string> m_nativeSubtitleReaderURL; // with the session's cue stores

    // --- volume ---
    std::optional<float> m_desiredVolume;

    // --- audio tap, diagnostics, telemetry (made on first use) ---
    std::shared_ptr<Periphery> m_periphery;

    // --- subtitle channels and captions (+Subtitles, +Captions); last, so they go first ---
    std::shared_ptr<SubtitleBridge> m_subtitleBridge; // the channels' view of the facade
    std::shared_ptr<SubtitleChannels> m_subtitles;
    std::unique_ptr<ExternalSubtitleStoreFill> m_externalNativeStoreFill;
    std::shared_ptr<ClosedCaptionTap> m_closedCaptionTap;
    std::vector<SubtitleCue> m_ccCueSnapshot;
    int64_t m_ccLastSnapshotSeq = 0;
    std::uint64_t m_ccTapGeneration = 0; // which arming a caption snapshot belongs to
    std::shared_ptr<NativeSubtitleCueStore> m_ccNativeStore;
    // The native readers and selection (+NativeSubtitleReaders); they read the fields above.
    std::shared_ptr<NativeReadersBridge> m_nativeReaders;
};

} // namespace brisen

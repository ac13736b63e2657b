// Teardown: stopInternal() ends everything a session owns in one synchronous pass; stop() then
// returns the published values to their idle values.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Facade/BrisenEngine.h"
#include "engine/Facade/BrisenEngineBackends.h"

#include "engine/Native/SystemPlayerHost.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "platform/Dispatch/EndDispatch.h"

#include <chrono>

namespace brisen {

namespace {

// Longer than a session's teardown takes with its producer's wait.
constexpr std::chrono::seconds kSessionTeardownsAtExitWait{10};

// A stopped session's teardown runs on a thread of its own and may outlast the stop by its
// producer's wait. The process waits for those at its end, before its statics go, so none is
// still stopping its server and closing its cache and demuxers while they do.
void awaitSessionTeardownsAtProcessEnd()
{
    static const bool registered = [] {
        plat::onEndDispatch([] {
            if (!HLSRemuxSession::awaitTeardowns(kSessionTeardownsAtExitWait))
                EngineLog::emit("[BrisenEngine] a stopped session's teardown still runs as the process ends",
                                EngineLog::Category::session);
        });
        return true;
    }();
    (void)registered;
}

} // namespace

void BrisenEngine::stopInternal(bool /*resetDisplayCriteria*/, bool keepNativeHost, bool keepCustomReader)
{
    // The generation moves first: every step of the old session still in flight is stale from
    // here on.
    ++m_loadGeneration;
    awaitSessionTeardownsAtProcessEnd();
    m_liveReloadWatchdogTask.cancel();
    m_liveReloadWatchdogTask = {};
    stopLiveWindow();
    interruptInFlightOpens();
    stopSessionDiagnostics();
    stopHosts(keepNativeHost);
    if (!keepCustomReader) {
        if (m_customReader) m_customReader->close();
        m_customReader.reset();
        m_customFormatHint.reset();
        m_customSourceIsSeekable = false;
    }
    resetSessionValues();
}

void BrisenEngine::interruptInFlightOpens()
{
    // An open still waiting for its source gives up at once, and frees its pool thread.
    if (m_inFlightProbeDemuxer) m_inFlightProbeDemuxer->interrupt();
    // A starting session is only interrupted: its start ends on its own, and its owner stops it.
    if (const auto session = std::exchange(m_inFlightSession, nullptr)) session->interruptStart();
}

void BrisenEngine::stopHosts(bool keepNativeHost)
{
    // Subscriptions go before their host stops, so the stopping host's last values do not
    // reach the facade.
    m_nativeCancellables.clear();
    if (m_nativeHost) m_nativeHost->unloadCurrentItem(false);
    // Out of the facade's hands first: nothing reaches a backend while it stops.
    if (const std::unique_ptr<Backend> backend = std::move(m_backend)) backend->stop();
    if (!keepNativeHost) {
        m_nativeHost.reset();
        m_currentSystemPlayer = nullptr;
    }
    clearPendingRecoverySeek();
}

void BrisenEngine::resetSessionValues()
{
    m_playbackBackend = PlaybackBackend::none;
    m_activeVideoDecoder = std::nullopt;
    m_activeAudioDecoder = std::nullopt;
    m_lastDetectedVideoCodec = 0;

    m_playlistShiftSeconds = 0.0;
    m_liveShiftSeams.clear();
    m_nativeClockSeconds = 0;
    m_clock.sourceTime = 0.0;
    m_clock.bufferedPosition = 0.0;

    setBuffering(false);
    setReaderStall(ReaderNetworkPhase::flowing);
    m_programmaticSeekInFlight = false;
    m_nativeScrubSeekInFlight = false;
    m_sessionStarting = false;
    m_playlistShiftKnown = false;
    m_heldSeek.reset();
    m_seekWaiting.reset();
    m_isSeeking = false;
    recomputePlaybackPhase();
    m_seekTarget = std::nullopt;

    stopSubtitles();
    m_nativeSubtitleTrackTable.clear();
    m_nativeSubtitleReapplyOrdinal.reset();
    m_nativeSubtitleTracks = std::vector<NativeSubtitleTrack>{};
    m_nativeSubtitleReaderURL.reset();
    m_nativeSubtitleRenditionAvailable = false;

    m_activeAudioTrackIndex = std::nullopt;
    m_discTitles = std::vector<TitleInfo>{};
    m_selectedDiscTitle = std::nullopt;
    m_discChapters = std::vector<ChapterInfo>{};
    m_activeDiscTitleID.reset();
    m_timelineStart.reset();

    m_isLive = false;
    m_liveWindow.reset();
    m_clock.liveEdgeTime = 0.0;
    m_clock.seekableLiveRange = std::nullopt;
    m_clock.isAtLiveEdge = false;
    m_clock.behindLiveSeconds = 0.0;
}

void BrisenEngine::stop()
{
    stopInternal(false, false, false);
    // The stall and item-death follow-ups watch the stopped session's player: none outlives it
    // (left sleeping, one would also outlive the engine on its scheduler).
    m_stallReengageTask.cancel();
    m_stallReengageTask = {};
    m_itemDeathConfirmTask.cancel();
    m_itemDeathConfirmTask = {};
    setState(PlaybackState::idle());
    m_clock.resetPosition();
    m_duration = 0.0;
    m_metadata = std::nullopt;
    m_audioTracks = std::vector<TrackInfo>{};
    m_subtitleTracks = std::vector<TrackInfo>{};
    resetSubtitlesForStop();
    m_fontAttachments.clear();
    m_videoFormat = VideoFormat::sdr;
    m_sourceVideoFormat = VideoFormat::sdr;
    m_sourceDVProfile = std::nullopt;
    m_sourceVideoWidth = 0;
    m_sourceVideoHeight = 0;
    forgetExternalMetadata();
    m_loadedURL.reset();
    m_isCustomSource = false;
    m_customSourceIsSeekable = false;
}

} // namespace brisen

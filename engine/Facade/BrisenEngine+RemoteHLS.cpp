// Remote HLS hand-off: the remote URL goes straight to the native host, and the player's
// time-control status drives the facade's state.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Facade/BrisenEngine.h"
#include "engine/Facade/BrisenEngineBackends.h"

#include "engine/Native/SystemPlayerHost.h"

namespace brisen {

QCoro::Task<void> BrisenEngine::loadRemoteHLS(std::string url, LoadOptions /*options*/)
{
    m_playbackBackend = PlaybackBackend::native;
    // The native host is created on first use and reused by later loads.
    if (!m_nativeHost) m_nativeHost = m_env.makeNativeHost();
    SystemPlayerHost& host = *m_nativeHost;
    host.playerLayer().setGravity(m_videoGravity);
    giveExternalMetadata(host);
    if (m_desiredVolume) host.systemPlayer().setVolume(*m_desiredVolume);
    // The remote URL plays as given, so the shift is reset to zero and no live shift seams are
    // kept.
    m_playlistShiftSeconds = 0.0;
    m_liveShiftSeams.clear();
    adoptCurrentSystemPlayer(&host.systemPlayer());
    auto backend = std::make_unique<SystemPlayerBackend>(BackendKind::remoteHLS, nullptr);
    backend->host = &host;
    m_backend = std::move(backend);

    // Old subscriptions are dropped before new ones are added, so sinks from an earlier load stop
    // writing the clock.
    m_nativeCancellables.clear();
    auto& bag = m_nativeCancellables;
    bag += host.currentTime.sink([this, &host](double t) {
        m_nativeClockSeconds = t;
        m_clock.currentTime = t;
        // While live, every time tick republishes the live window from the host's seekable end.
        if (m_isLive.value()) publishLiveWindow(host.seekableEnd());
    });
    bag += host.renderedTime.sink([this](double t) { m_clock.sourceTime = t; });
    wireCommonHostSinks(host.duration, &host.isReady, host.failureMessage, host.didReachEnd, bag);
    bag += host.timeControlStatus.sink([this](plat::TimeControlStatus status) { onRemoteTimeControl(status); });

    // The player picks its own start because the initial seek is skipped. State follows its
    // time-control status through onRemoteTimeControl.
    host.load({.url = url, .skipInitialSeek = true, .surfaceEndFailures = true});
    startLiveWindowTimer(host);
    host.play();
    presentCurrentLayer();
    co_return;
}

void BrisenEngine::onRemoteTimeControl(plat::TimeControlStatus status)
{
    const auto kind = m_state.value().kind();
    // Status changes are ignored in error, idle and ended, so a late status cannot bring back a
    // finished session.
    if (kind == PlaybackState::Kind::error || kind == PlaybackState::Kind::idle || kind == PlaybackState::Kind::ended)
        return;
    const bool playing = kind == PlaybackState::Kind::playing;
    // Buffering is only shown while playing. When not playing, waiting maps to loading instead;
    // for example, paused then playing becomes playing, and playing then waiting stays playing
    // with buffering on.
    setBuffering(playing && status == plat::TimeControlStatus::waitingToPlayAtSpecifiedRate);
    switch (status) {
    case plat::TimeControlStatus::paused:
        if (playing) setState(PlaybackState::paused());
        break;
    case plat::TimeControlStatus::waitingToPlayAtSpecifiedRate:
        if (!playing) setState(PlaybackState::loading());
        break;
    case plat::TimeControlStatus::playing:
        if (!playing) setState(PlaybackState::playing());
        break;
    }
}

} // namespace brisen

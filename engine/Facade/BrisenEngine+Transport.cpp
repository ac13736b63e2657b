// Transport: the one host that receives play, pause, rate and volume, the state rules that go
// with them, and the reload at the current position.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Facade/BrisenEngine.h"
#include "engine/Facade/BrisenEngineBackends.h"

#include "engine/Native/SystemPlayerHost.h"
#include "engine/TransportControllable.h"
#include "platform/Dispatch/Spawn.h"
#include "platform/Media/SystemPlayer.h"

#include <charconv>

namespace brisen {

namespace {

// The shortest decimal form of a float with at least one fractional digit: 3.0, 2.5.
std::string rateText(float value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

} // namespace

void BrisenEngine::play()
{
    if (m_state.value().kind() == PlaybackState::Kind::ended && !m_isLive.value()) {
        playAgainFromStart();
        return;
    }
    // A host the load or reload is still loading is not told: a play before its load would
    // mark it started before it has anything to run, and the load's own play() would then do
    // nothing. The load plays the host itself once it stands.
    if (!m_sessionStarting)
        if (auto* host = activeTransportHost()) host->play();
    clampLiveResumeIfBehindWindow();
    const auto kind = m_state.value().kind();
    if (kind == PlaybackState::Kind::paused || kind == PlaybackState::Kind::loading) setState(PlaybackState::playing());
}

void BrisenEngine::pause()
{
    if (auto* host = activeTransportHost()) host->pause();
    setBuffering(false);
    if (m_state.value().kind() == PlaybackState::Kind::playing) setState(PlaybackState::paused());
}

void BrisenEngine::togglePlayPause()
{
    const auto kind = m_state.value().kind();
    if (kind == PlaybackState::Kind::ended && !m_isLive.value()) {
        playAgainFromStart();
        return;
    }
    if (kind != PlaybackState::Kind::loading && kind != PlaybackState::Kind::playing &&
        kind != PlaybackState::Kind::paused)
        return;
    const bool nativeOnly = m_nativeHost && (!m_backend || m_backend->onSystemPlayer());
    if (nativeOnly) {
        // The player, not the state, knows whether it is trying to play (a stalled player waits).
        if (m_nativeHost->systemPlayer().timeControlStatus() != plat::TimeControlStatus::paused)
            pause();
        else
            play();
        return;
    }
    if (kind == PlaybackState::Kind::playing)
        pause();
    else
        play();
}

// An item played to its end plays again from its start, as a finished item does on any player:
// left ended, its controls would show and do nothing.
void BrisenEngine::playAgainFromStart()
{
    plat::spawn([self = QPointer<BrisenEngine>(this)]() -> QCoro::Task<> {
        if (self) co_await self->startSeek(0.0, true);
    });
}

float BrisenEngine::volume() const
{
    if (auto* host = activeTransportHost()) return host->volume();
    return m_desiredVolume.value_or(1.0f);
}

void BrisenEngine::setVolume(float volume)
{
    m_desiredVolume = volume;
    if (auto* host = activeTransportHost()) host->setVolume(volume);
}

float BrisenEngine::maxSupportedRate() const
{
    const bool audioPlays = m_backend && m_backend->audioOnly();
    return audioPlays ? TransportControllable::kMaxAudioRate : TransportControllable::kMaxVideoRate;
}

void BrisenEngine::setRate(float rate)
{
    const bool audioPlays = m_backend && m_backend->audioOnly();
    const auto clamped = TransportControllable::clampRate(rate, audioPlays);
    if (!clamped) {
        // A rate that is not a finite number, or below zero, cannot be played: keep the current one.
        log("setRate(" + rateText(rate) + ") ignored (not a playable rate)");
        return;
    }
    if (*clamped != rate)
        log("setRate(" + rateText(rate) + ") clamped to " + rateText(*clamped) + " (max supported on this path)");
    if (auto* host = activeTransportHost()) host->setRate(*clamped);
}

QCoro::Task<void> BrisenEngine::reloadAtCurrentPosition()
{
    if (m_isCustomSource) {
        // A forward-only source cannot be read again from where it was.
        if (!m_customSourceIsSeekable || !m_loadedURL) co_return;
        const auto audio = m_activeAudioTrackIndex.value();
        co_await reloadWithAudioOverride(*m_loadedURL, audio ? std::optional<int32_t>(*audio) : std::nullopt,
                                         m_loadGeneration, std::nullopt, std::nullopt);
        co_return;
    }
    if (!m_loadedURL) co_return;
    const double p = m_clock.currentTime.value();
    const LoadOptions options = m_loadedOptions;
    const std::optional<double> start = p > 1.0 && !options.isLive ? std::optional<double>(p) : std::nullopt;
    QPointer<BrisenEngine> self(this);
    co_await load(*m_loadedURL, start, options, std::nullopt, m_activeDiscTitleID);
    if (!self) co_return;
    if (options.isLive && !options.nativeRemoteHLS && m_playbackBackend.value() == PlaybackBackend::native)
        armLiveReloadWatchdog(m_loadGeneration);
}

QCoro::Task<void> BrisenEngine::seekToSourceTime(double seconds) { co_await seek(seconds); }

} // namespace brisen

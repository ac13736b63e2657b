// External playback: the system player's flag for playback on another device. On the native
// backend a change of route rebuilds the session at the current position, so the player builds
// its item afresh. Linux has no such route (the GStreamer player never raises the flag); the
// watch is there for players that do.
#include "engine/Facade/BrisenEngine+Periphery.h"

#include "engine/Audio/AudioSystemPlayerHost.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Native/SystemPlayerHost.h"
#include "platform/Dispatch/DispatchQueue.h"
#include "platform/Dispatch/Spawn.h"
#include "platform/Media/SystemPlayer.h"

namespace brisen {

void BrisenEngine::watchCurrentPlayer()
{
    auto& p = periphery();
    if (p.currentPlayerSubscription) return;
    p.currentPlayerSubscription = std::make_unique<plat::Subscription>(
        m_currentSystemPlayer.sink([this](plat::SystemPlayer* player) { observeExternalPlayback(player); }));
}

void BrisenEngine::observeExternalPlayback(plat::SystemPlayer* player)
{
    auto& p = periphery();
    QObject::disconnect(p.externalPlaybackObservation);
    p.externalPlaybackObservation = {};
    if (!player) return;
    // Only changes count: a player that is already external raises nothing until it changes.
    p.externalPlaybackObservation = QObject::connect(
        player, &plat::SystemPlayer::externalPlaybackActiveChanged, this,
        [self = QPointer<BrisenEngine>(this)](bool active) {
            plat::DispatchQueue::main().async([self, active] {
                if (self) self->handleExternalPlaybackChange(active);
            });
        },
        Qt::DirectConnection);
}

void BrisenEngine::handleExternalPlaybackChange(bool active)
{
    auto& p = periphery();
    if (p.externalRouteActive == active) return;
    p.externalRouteActive = active;
    if (m_playbackBackend.value() != PlaybackBackend::native) return;
    if (m_loadedOptions.nativeRemoteHLS || !m_loadedURL) return;
    EngineLog::emit(std::string("[ExternalRoute] external playback ") +
                    (active ? "active -> LAN media reload" : "ended -> loopback reload"));
    plat::spawn([self = QPointer<BrisenEngine>(this)]() -> QCoro::Task<> {
        if (!self) co_return;
        try {
            co_await self->reloadAtCurrentPosition();
        } catch (...) {
            // A failed reload publishes its own error state.
        }
    });
}

bool BrisenEngine::externalPlaybackActive() const { return m_periphery && m_periphery->externalRouteActive; }

void BrisenEngine::setExternalMetadata(std::vector<MediaMetadata> items)
{
    periphery().pendingExternalMetadata = std::move(items);
    const auto& kept = periphery().pendingExternalMetadata;
    if (m_nativeHost) m_nativeHost->pendingExternalMetadata = kept;
    if (m_audioSystemPlayerHost) m_audioSystemPlayerHost->pendingExternalMetadata = kept;
}

const std::vector<MediaMetadata>& BrisenEngine::externalMetadata() { return periphery().pendingExternalMetadata; }

void BrisenEngine::giveExternalMetadata(SystemPlayerHost& host)
{
    // A reused host keeps what it holds unless the facade has something to give.
    if (m_periphery && !m_periphery->pendingExternalMetadata.empty())
        host.pendingExternalMetadata = m_periphery->pendingExternalMetadata;
}

void BrisenEngine::giveExternalMetadata(AudioSystemPlayerHost& host)
{
    host.pendingExternalMetadata = m_periphery ? m_periphery->pendingExternalMetadata : std::vector<MediaMetadata>{};
}

void BrisenEngine::forgetExternalMetadata()
{
    if (m_periphery) m_periphery->pendingExternalMetadata.clear();
}

} // namespace brisen

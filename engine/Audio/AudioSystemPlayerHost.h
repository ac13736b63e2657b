#pragma once
// AudioSystemPlayerHost: plays an audio-only source on the system player, over the source URL with
// the load's HTTP header fields. One instance serves the facade for its whole life: every load
// replaces the item and its observers, stop() returns the host to an empty, reusable state.
//
// Main thread only: operations, player calls and every write of a published value. The
// player's notifications reach the host through connections owned by the host, so none
// arrives after the host is gone or after the observers of its load were torn down.
#include "engine/MediaMetadata.h"
#include "engine/TransportControllable.h"
#include "platform/Dispatch/Published.h"
#include "platform/Dispatch/Subscription.h"
#include "platform/Media/SystemPlayer.h"
#include "platform/Media/TimeControlStatus.h"

#include <qcoro/qcorotask.h>

#include <QMetaObject>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QObject;

namespace brisen {

class AudioSystemPlayerHost final : public TransportControllable {
public:
    // A host on a GStreamer system player with the default audio output.
    AudioSystemPlayerHost();
    // A host on the given player (tests give one over a FakePlayerBackend).
    explicit AudioSystemPlayerHost(std::unique_ptr<plat::SystemPlayer> player);
    ~AudioSystemPlayerHost() override;
    AudioSystemPlayerHost(const AudioSystemPlayerHost&) = delete;
    AudioSystemPlayerHost& operator=(const AudioSystemPlayerHost&) = delete;

    plat::Published<bool> isReady{false};
    plat::Published<double> currentTime{0.0};
    plat::Published<double> duration{0.0};
    plat::Published<float> rate{0.0f};
    plat::Published<plat::TimeControlStatus> timeControlStatus{plat::TimeControlStatus::paused};
    plat::Published<std::optional<std::string>> failureMessage{std::nullopt};
    plat::Published<bool> didReachEnd{false};

    // The host's only player, reused across loads; the facade sets its volume before a load.
    plat::SystemPlayer& systemPlayer() { return *m_player; }
    std::shared_ptr<plat::PlayerItem> playerItem() const { return m_playerItem; }
    std::optional<double> pendingSeek() const { return m_pendingSeek; }
    float lastRate() const { return m_lastRate; }

    // Metadata the facade hands over for the current item; kept, not attached to the item.
    std::vector<MediaMetadata> pendingExternalMetadata;

    // Installs a new item for `url` and its observers; returns before the item is ready.
    // Never throws.
    QCoro::Task<void> load(std::string url, std::optional<double> startPosition,
                           std::map<std::string, std::string> httpHeaders);

    void play() override;
    void pause() override;
    void setRate(float rate) override;
    float volume() const override;
    void setVolume(float volume) override;

    // Seeks exactly to `seconds`; completes when the player finished or abandoned the seek,
    // then publishes currentTime = seconds either way.
    QCoro::Task<void> seek(double seconds);

    void stop();

private:
    void teardownObservers();
    void handleStatus(const std::shared_ptr<plat::PlayerItem>& item);
    QCoro::Task<void> runReadySteps(std::shared_ptr<plat::PlayerItem> item);
    void publishLearnedDuration(double seconds);

    std::unique_ptr<plat::SystemPlayer> m_player;
    std::unique_ptr<QObject> m_context; // receiver of every connection; dies with the host
    std::shared_ptr<plat::PlayerItem> m_playerItem;
    std::vector<QMetaObject::Connection> m_connections;
    plat::Subscription m_timeObserver;
    float m_lastRate = 1.0f;
    std::optional<double> m_pendingSeek;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace brisen

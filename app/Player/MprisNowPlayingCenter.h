#pragma once
// MprisNowPlayingCenter: the now-playing centre of the Linux desktop, MPRIS 2 over D-Bus. One
// service per process, "org.mpris.MediaPlayer2.vezl" (".instance<pid>" added when the name is
// taken), object "/org/mpris/MediaPlayer2" with the root and the player interfaces.
//
// What it publishes: Metadata (a new mpris:trackid per activation, xesam:title, the subtitle
// as xesam:artist, mpris:length in microseconds only for a known duration, mpris:artUrl for a
// local artwork file), PlaybackStatus, Rate, CanSeek (false for live media) and Position,
// computed on each read from the last published position, the time since and the rate.
// PropertiesChanged is sent for every change; Seeked when the position jumped. The stream
// address is never published.
//
// Commands: Play acts only while paused and Pause only while playing (neither toggles);
// PlayPause toggles; Seek(offset) skips forward or back by the offset's sign; SetPosition
// seeks when the track id is the current one and the media is not live; Next, Previous, Stop,
// OpenUri, Raise and Quit do nothing.
//
// Without a session bus every call is a silent no-op. Main thread only.
#include "app/Player/NowPlayingCenter.h"
#include "platform/Dispatch/Clock.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace vezl {

class MprisNowPlayingCenter : public QObject, public NowPlayingCenter {
    Q_OBJECT
public:
    static constexpr const char* kServicePrefix = "org.mpris.MediaPlayer2.vezl";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
    static constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";

    // Registers on `connection` at once; `clock` must outlive the centre.
    MprisNowPlayingCenter(QDBusConnection connection, const plat::Clock& clock, QObject* parent = nullptr);
    ~MprisNowPlayingCenter() override;

    // The program's centre on the session bus.
    static MprisNowPlayingCenter& shared();

    bool isRegistered() const { return m_registered; }
    QString serviceName() const { return m_serviceName; }

    // NowPlayingCenter
    void setInfo(const std::optional<Info>& info) override;
    void setState(State state) override;
    void setCommands(std::optional<Commands> commands) override;
    void positionJumped(double positionSec) override;

    // What the player interface answers (also for tests without a bus).
    QString playbackStatus() const;
    double rate() const;
    QVariantMap metadata() const;
    qint64 positionUs() const;
    bool canSeek() const;
    bool canControl() const { return m_commands.has_value(); }

    // Commands from the bus.
    void play();
    void pause();
    void playPause();
    void seek(qint64 offsetUs);
    void setPosition(const QDBusObjectPath& trackId, qint64 positionUs);

private:
    void sendPropertiesChanged(const QVariantMap& changed);

    QDBusConnection m_connection;
    const plat::Clock& m_clock;
    bool m_registered = false;
    QString m_serviceName;
    std::optional<Info> m_info;
    State m_state = State::stopped;
    std::optional<Commands> m_commands;
    QDBusObjectPath m_trackId{QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack")};
    int m_trackCounter = 0;
    plat::Clock::TimePoint m_infoAt{};
};

} // namespace vezl

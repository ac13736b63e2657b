/*
 * Keeps the last Info, State and Commands it was given and answers MPRIS property reads from them.
 * Each setter stores its value and broadcasts PropertiesChanged for the properties it affects. The
 * two adaptors made in the constructor are exported on the object path and forward bus reads and
 * calls back here. Position is not stored per tick: positionUs extrapolates it from elapsedSec,
 * the time setInfo was called and the rate. When registration fails, m_registered stays false and
 * both signal senders return at once.
 */
#include "app/Player/MprisNowPlayingCenter.h"

#include "app/Player/MprisPlayerAdaptor.h"
#include "app/Player/MprisRootAdaptor.h"
#include "app/Player/NowPlayingManager.h"
#include "app/Player/PlayerLog.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>

#include <chrono>
#include <cmath>

namespace vezl {

namespace {

QString statusName(NowPlayingCenter::State state)
{
    switch (state) {
    case NowPlayingCenter::State::playing: return QStringLiteral("Playing");
    case NowPlayingCenter::State::paused: return QStringLiteral("Paused");
    // Stopped breaks out to the return below, which also serves any value outside the three named
    // ones.
    case NowPlayingCenter::State::stopped: break;
    }
    return QStringLiteral("Stopped");
}

} // namespace

MprisNowPlayingCenter::MprisNowPlayingCenter(QDBusConnection connection, const plat::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_clock(clock)
{
    // Both adaptors are parented to the centre, so they are deleted with it and exported by the
    // registerObject call below.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    if (!m_connection.isConnected()) return;
    QString name = QString::fromLatin1(kServicePrefix);
    // A second running process finds the base name taken and registers the same prefix with
    // ".instance" and its own pid appended.
    if (m_connection.interface() && m_connection.interface()->isServiceRegistered(name))
        name += QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
    if (!m_connection.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors) ||
        !m_connection.registerService(name)) {
        qCInfo(lcPlayer) << "now playing: not registered on the session bus";
        // Undoes a possible object registration when only the service name failed, so nothing
        // stays half-registered.
        m_connection.unregisterObject(QString::fromLatin1(kObjectPath));
        return;
    }
    m_registered = true;
    m_serviceName = name;
}

MprisNowPlayingCenter::~MprisNowPlayingCenter()
{
    if (!m_registered) return;
    m_connection.unregisterObject(QString::fromLatin1(kObjectPath));
    m_connection.unregisterService(m_serviceName);
}

MprisNowPlayingCenter& MprisNowPlayingCenter::shared()
{
    // Built once on the first call and never deleted, so the reference handed out stays valid; it
    // reads the system clock.
    static MprisNowPlayingCenter* center =
        new MprisNowPlayingCenter(QDBusConnection::sessionBus(), plat::Clock::system());
    return *center;
}

void MprisNowPlayingCenter::setInfo(const std::optional<Info>& info)
{
    // A track id is minted only for a first Info or for a different title or subtitle.
    // Republishing position or artwork keeps the id, so a SetPosition naming it still matches.
    // With the counter at 2, the next id is "/org/vezl/track/3".
    const bool newTitle = info && (!m_info || m_info->title != info->title || m_info->subtitle != info->subtitle);
    if (!info) {
        m_trackId = QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    } else if (!m_info || newTitle) {
        m_trackId = QDBusObjectPath(QStringLiteral("/org/vezl/track/%1").arg(++m_trackCounter));
    }
    m_info = info;
    // Marks when elapsedSec was true; positionUs measures the time since from here.
    m_infoAt = m_clock.now();
    sendPropertiesChanged({{QStringLiteral("Metadata"), metadata()},
                           {QStringLiteral("Rate"), rate()},
                           {QStringLiteral("CanSeek"), canSeek()},
                           {QStringLiteral("CanPlay"), canControl()},
                           {QStringLiteral("CanPause"), canControl()},
                           {QStringLiteral("CanControl"), canControl()}});
}

void MprisNowPlayingCenter::setState(State state)
{
    // A repeated state sends no signal.
    if (state == m_state) return;
    m_state = state;
    sendPropertiesChanged({{QStringLiteral("PlaybackStatus"), playbackStatus()}});
}

void MprisNowPlayingCenter::setCommands(std::optional<Commands> commands)
{
    m_commands = std::move(commands);
    sendPropertiesChanged({{QStringLiteral("CanSeek"), canSeek()},
                           {QStringLiteral("CanPlay"), canControl()},
                           {QStringLiteral("CanPause"), canControl()},
                           {QStringLiteral("CanControl"), canControl()}});
}

void MprisNowPlayingCenter::positionJumped(double positionSec)
{
    if (!m_registered) return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                     QString::fromLatin1(kPlayerInterface), QStringLiteral("Seeked"));
    // MPRIS positions are in microseconds: 12.5 s is sent as 12500000.
    signal << qlonglong(std::llround(positionSec * 1e6));
    m_connection.send(signal);
}

QString MprisNowPlayingCenter::playbackStatus() const { return statusName(m_state); }

// A rate of 0 or below, as when paused, is reported as 1.0 rather than 0.
double MprisNowPlayingCenter::rate() const { return m_info && m_info->rate > 0 ? double(m_info->rate) : 1.0; }

QVariantMap MprisNowPlayingCenter::metadata() const
{
    if (!m_info) return {};
    QVariantMap map{{QStringLiteral("mpris:trackid"), QVariant::fromValue(m_trackId)},
                    {QStringLiteral("xesam:title"), m_info->title}};
    if (m_info->subtitle) map.insert(QStringLiteral("xesam:artist"), QStringList{*m_info->subtitle});
    // A zero or negative duration leaves mpris:length out instead of publishing a bogus length.
    if (m_info->durationSec && *m_info->durationSec > 0)
        map.insert(QStringLiteral("mpris:length"), qlonglong(std::llround(*m_info->durationSec * 1e6)));
    if (m_info->artworkUrl) map.insert(QStringLiteral("mpris:artUrl"), *m_info->artworkUrl);
    return map;
}

qint64 MprisNowPlayingCenter::positionUs() const
{
    if (!m_info) return 0;
    const double since = std::chrono::duration<double>(m_clock.now() - m_infoAt).count();
    // A negative rate counts as 0, so the position stays put. Example: elapsed 10 s, rate 1.5 and
    // 2 s since give 13 s, reported as 13000000. A result below 0 is clamped to 0.
    const double position = m_info->elapsedSec + since * double(std::max(0.0f, m_info->rate));
    return qint64(std::llround(std::max(0.0, position) * 1e6));
}

bool MprisNowPlayingCenter::canSeek() const
{
    return m_commands && m_commands->changePosition && m_info && !m_info->isLive;
}

void MprisNowPlayingCenter::play()
{
    // NowPlayingManager hands the same toggle to play and pause, so this state check keeps Play
    // from pausing a playing track.
    if (m_commands && m_commands->play && m_state == State::paused) m_commands->play();
}

void MprisNowPlayingCenter::pause()
{
    if (m_commands && m_commands->pause && m_state == State::playing) m_commands->pause();
}

void MprisNowPlayingCenter::playPause()
{
    if (m_commands && m_commands->togglePlayPause) m_commands->togglePlayPause();
}

void MprisNowPlayingCenter::seek(qint64 offsetUs)
{
    if (!m_commands || offsetUs == 0) return;
    // Only the sign matters: any positive offset calls skipForward once, whatever its size.
    const auto& skip = offsetUs > 0 ? m_commands->skipForward : m_commands->skipBackward;
    if (skip) skip();
}

void MprisNowPlayingCenter::setPosition(const QDBusObjectPath& trackId, qint64 positionUs)
{
    // canSeek already proves that m_commands and changePosition are set. An id from an earlier
    // track is ignored, as is a negative position.
    if (!canSeek() || trackId != m_trackId || positionUs < 0) return;
    m_commands->changePosition(double(positionUs) / 1e6);
}

void MprisNowPlayingCenter::sendPropertiesChanged(const QVariantMap& changed)
{
    if (!m_registered) return;
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    // Arguments in the order the Properties interface expects: interface name, changed values,
    // then the invalidated names (none).
    signal << QString::fromLatin1(kPlayerInterface) << changed << QStringList();
    m_connection.send(signal);
}

} // namespace vezl

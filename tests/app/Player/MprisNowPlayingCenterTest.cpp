/*
 * Checks the MPRIS now-playing center over a session bus of its own. PrivateBus runs a
 * dbus-daemon. MprisRig connects the center and a separate client to that daemon and puts a
 * NowPlayingManager driven by a FakeClock in front of the center. Each test drives the manager
 * with activate, update and deactivate, then reads properties and calls methods through the client
 * as a desktop would. It checks what comes back and which rig callbacks were counted. The last
 * test builds the center with no bus at all.
 */
#include "app/Player/MprisNowPlayingCenter.h"
#include "app/Player/NowPlayingManager.h"
#include "tests/support/EventLoop.h"

#include "platform/Dispatch/FakeClock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QProcess>

#include <gtest/gtest.h>

using namespace vezl;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

// A session bus of the test's own, ended with the test.
class PrivateBus {
public:
    // The daemon prints its address on its first output line. If nothing comes within 10 s, the
    // address stays empty and ok() is false.
    PrivateBus()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!m_daemon.waitForReadyRead(10000)) return;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // The named connections are dropped before the daemon is killed.
        for (const auto& name : m_names) QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    bool ok() const { return !m_address.isEmpty(); }
    QDBusConnection connect(const QString& name)
    {
        // Remembered so the destructor can disconnect it.
        m_names << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

// Catches the player's Seeked signal on the client side.
class SeekedSpy : public QObject {
    Q_OBJECT
public:
    QList<qlonglong> positions;
public Q_SLOTS:
    void seeked(qlonglong position) { positions << position; }
};

// Members are destroyed in reverse order. The manager, which holds a reference to the center, goes
// before the center, and the bus goes last, after every connection to it.
struct MprisRig {
    PrivateBus bus;
    plat::FakeClock clock;
    std::unique_ptr<MprisNowPlayingCenter> center;
    std::unique_ptr<NowPlayingManager> manager;
    // A connection under an empty name until the constructor assigns the real client.
    QDBusConnection client{QString()};
    int toggles = 0, forward = 0, backward = 0;
    std::vector<double> seeks;

    MprisRig()
    {
        // Without a bus, center and manager stay null; each test asserts bus.ok() before touching
        // them.
        if (!bus.ok()) return;
        center = std::make_unique<MprisNowPlayingCenter>(bus.connect(QStringLiteral("mpris-service")), clock);
        manager = std::make_unique<NowPlayingManager>(
            *center, clock,
            [](QUrl, plat::CancelToken) -> QCoro::Task<std::optional<QImage>> { co_return std::nullopt; });
        client = bus.connect(QStringLiteral("mpris-client"));
    }

    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& args = {})
    {
        auto message = QDBusMessage::createMethodCall(
            center->serviceName(), QString::fromLatin1(MprisNowPlayingCenter::kObjectPath), interface, method);
        message.setArguments(args);
        // Sent asynchronously and awaited with waitUntil, because the service answering it lives
        // in this same process. A timeout only fails the expectation, and whatever reply the
        // watcher holds is still returned.
        QDBusPendingCallWatcher watcher(client.asyncCall(message));
        EXPECT_TRUE(waitUntil([&] { return watcher.isFinished(); }));
        return watcher.reply();
    }
    QVariant property(const QString& name)
    {
        const auto reply = call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                {QString::fromLatin1(MprisNowPlayingCenter::kPlayerInterface), name});
        // An error reply or one without arguments yields an invalid QVariant, which compares as
        // empty in the tests.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        // Get wraps the value in a D-Bus variant, unwrapped here.
        return reply.arguments().first().value<QDBusVariant>().variant();
    }
    void player(const QString& method, const QVariantList& args = {})
    {
        call(QString::fromLatin1(MprisNowPlayingCenter::kPlayerInterface), method, args);
    }
    void activate(bool live)
    {
        // Each of the four callbacks only counts or records, so the tests can see which one the
        // bus reached.
        manager->activate(
            QStringLiteral("The Title"), QStringLiteral("S1 · E2"), std::nullopt, live, [this] { ++toggles; },
            [this] { ++forward; }, [this] { ++backward; }, [this](double s) { seeks.push_back(s); });
    }
};

// Metadata comes as an undecoded D-Bus argument holding a string-to-variant map and is streamed
// into a QVariantMap.
QVariantMap metadataOf(const QVariant& value)
{
    QVariantMap map;
    value.value<QDBusArgument>() >> map;
    return map;
}

} // namespace

TEST(MprisNowPlayingCenter, PublishesMetadataStatusAndPosition)
{
    MprisRig rig;
    ASSERT_TRUE(rig.bus.ok()) << "dbus-daemon did not start";
    ASSERT_TRUE(rig.center->isRegistered());
    EXPECT_TRUE(rig.center->serviceName().startsWith(QLatin1String("org.mpris.MediaPlayer2.vezl")));
    EXPECT_EQ(rig.property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));

    rig.activate(false);
    // Position 30 s of 120 s at rate 1.
    rig.manager->update(30, 120, 1.0f);
    const QVariantMap metadata = metadataOf(rig.property(QStringLiteral("Metadata")));
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("The Title"));
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("S1 · E2")});
    // MPRIS lengths are in microseconds: 120 s becomes 120,000,000.
    EXPECT_EQ(metadata.value(QStringLiteral("mpris:length")).toLongLong(), 120'000'000);
    EXPECT_TRUE(metadata.contains(QStringLiteral("mpris:trackid")));
    EXPECT_EQ(rig.property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
    EXPECT_TRUE(rig.property(QStringLiteral("CanSeek")).toBool());

    // The position is worked out on each read from the last publication and the rate.
    rig.clock.advance(2s);
    // 30 s plus 2 s at rate 1 gives 32 s, so 32,000,000 µs.
    EXPECT_EQ(rig.property(QStringLiteral("Position")).toLongLong(), 32'000'000);
    rig.manager->update(32.5, 120, 0.0f);
    rig.clock.advance(3s);
    // At rate 0 the position holds at 32.5 s despite the 3 s advance, and rate 0 reads as Paused.
    EXPECT_EQ(rig.property(QStringLiteral("Position")).toLongLong(), 32'500'000);
    EXPECT_EQ(rig.property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));

    // Live media: no length, no seeking.
    rig.activate(true);
    // Activating again replaces the first item; a duration of 0 goes with the live flag.
    rig.manager->update(5, 0, 1.0f);
    EXPECT_FALSE(metadataOf(rig.property(QStringLiteral("Metadata"))).contains(QStringLiteral("mpris:length")));
    EXPECT_FALSE(rig.property(QStringLiteral("CanSeek")).toBool());

    rig.manager->deactivate();
    EXPECT_EQ(rig.property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    EXPECT_TRUE(metadataOf(rig.property(QStringLiteral("Metadata"))).isEmpty());
}

TEST(MprisNowPlayingCenter, PlayOnlyPlaysPauseOnlyPausesAndSeeksGoToThePlayer)
{
    MprisRig rig;
    ASSERT_TRUE(rig.bus.ok()) << "dbus-daemon did not start";
    rig.activate(false);
    rig.manager->update(10, 100, 1.0f); // playing
    rig.player(QStringLiteral("Play"));
    // Play while already playing does not toggle, while Pause does.
    EXPECT_EQ(rig.toggles, 0);
    rig.player(QStringLiteral("Pause"));
    EXPECT_EQ(rig.toggles, 1);
    rig.manager->update(10, 100, 0.0f); // paused now
    rig.player(QStringLiteral("Pause"));
    EXPECT_EQ(rig.toggles, 1);
    rig.player(QStringLiteral("Play"));
    EXPECT_EQ(rig.toggles, 2);
    rig.player(QStringLiteral("PlayPause"));
    rig.player(QStringLiteral("PlayPause"));
    // PlayPause toggles every time, so two more calls take the count from 2 to 4.
    EXPECT_EQ(rig.toggles, 4);

    rig.player(QStringLiteral("Seek"), {qlonglong(10'000'000)});
    rig.player(QStringLiteral("Seek"), {qlonglong(-5'000'000)});
    // Seek offsets are in microseconds, and the sign picks the forward or backward callback. Those
    // callbacks take no argument, so the amount is not passed on.
    EXPECT_EQ(rig.forward, 1);
    EXPECT_EQ(rig.backward, 1);

    const QVariantMap metadata = metadataOf(rig.property(QStringLiteral("Metadata")));
    const auto track = metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>();
    rig.player(QStringLiteral("SetPosition"),
               {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/other"))), qlonglong(50'000'000)});
    // SetPosition naming a track id other than the current one is ignored.
    EXPECT_TRUE(rig.seeks.empty());
    rig.player(QStringLiteral("SetPosition"), {QVariant::fromValue(track), qlonglong(50'000'000)});
    // 50,000,000 µs reaches the seek callback as 50.0 s.
    EXPECT_EQ(rig.seeks, std::vector<double>{50.0});
}

TEST(MprisNowPlayingCenter, SeekedIsSentOnAJumpAndTheStreamAddressNeverShows)
{
    MprisRig rig;
    ASSERT_TRUE(rig.bus.ok()) << "dbus-daemon did not start";
    SeekedSpy spy;
    // Subscribes the spy's slot to Seeked from the center's object path.
    ASSERT_TRUE(rig.client.connect(rig.center->serviceName(), QString::fromLatin1(MprisNowPlayingCenter::kObjectPath),
                                   QString::fromLatin1(MprisNowPlayingCenter::kPlayerInterface),
                                   QStringLiteral("Seeked"), &spy, SLOT(seeked(qlonglong))));
    rig.manager->activate(
        QStringLiteral("Film"), std::nullopt, QStringLiteral("https://cdn.example/t.jpg?token=s3cr3t"), false, [] {},
        [] {}, [] {}, [](double) {});
    rig.manager->update(10, 100, 1.0f);
    rig.clock.advance(1s);
    // Going from 10 s to 11 s after 1 s at rate 1 is the expected course, so no signal is sent. 70
    // s is 59 s off, so one Seeked with 70,000,000 follows.
    rig.manager->update(11, 100, 1.0f); // steady: no signal
    rig.manager->update(70, 100, 1.0f); // a jump
    ASSERT_TRUE(waitUntil([&] { return !spy.positions.isEmpty(); }));
    // A short spin lets any second signal arrive before the exact list is compared.
    spinFor(50ms);
    EXPECT_EQ(spy.positions, QList<qlonglong>{70'000'000});

    // Nothing the bus offers carries an address given to the player.
    const auto all = rig.call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"),
                              {QString::fromLatin1(MprisNowPlayingCenter::kPlayerInterface)});
    QVariantMap properties;
    // GetAll answers with one string-to-variant map of every player property.
    all.arguments().first().value<QDBusArgument>() >> properties;
    QStringList texts;
    for (auto it = properties.begin(); it != properties.end(); ++it) texts << it.key() << it.value().toString();
    // Metadata is a nested map whose toString says nothing, so its values are flattened in as
    // well.
    for (const auto& value : metadataOf(properties.value(QStringLiteral("Metadata")))) texts << value.toString();
    EXPECT_FALSE(texts.join(u' ').contains(QLatin1String("cdn.example")));
    EXPECT_FALSE(texts.join(u' ').contains(QLatin1String("s3cr3t")));
}

TEST(MprisNowPlayingCenter, WithoutABusEveryCallIsANoOp)
{
    plat::FakeClock clock;
    // A connection under a name that was never connected, so the center cannot register.
    MprisNowPlayingCenter center(QDBusConnection(QStringLiteral("no-such-connection")), clock);
    EXPECT_FALSE(center.isRegistered());
    // Built without the artwork loader argument.
    NowPlayingManager manager(center, clock);
    manager.activate(
        QStringLiteral("T"), std::nullopt, std::nullopt, false, [] {}, [] {}, [] {}, [](double) {});
    manager.update(1, 10, 1.0f);
    manager.deactivate();
    // Even after activate and an update at rate 1, the status still reads Stopped.
    EXPECT_EQ(center.playbackStatus(), QStringLiteral("Stopped"));
}

#include "MprisNowPlayingCenterTest.moc"

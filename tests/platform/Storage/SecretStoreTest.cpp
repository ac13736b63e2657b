/*
 * Exercises the secret store's file fallback and its choice of backend. Secrets written through
 * one store must come back from a new store over the same folder, and a damaged fallback file must
 * be copied aside before it is rewritten. The backend choice must end at once when there is no
 * bus, and within keyringWait when the bus is silent or has no keyring service. Each test drives
 * the store's coroutines synchronously through QCoro::waitFor, and the bus tests steer the store
 * by setting DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR through ScopedEnv before the store is
 * built. The last test scans every file written by the preferences, the cloud store and the secret
 * store, and finds the secret in just one of them.
 */
#include "platform/Storage/Defaults.h"
#include "platform/Storage/FolderCloudStore.h"
#include "platform/Storage/SecretStore.h"

#include "tests/support/EventLoop.h"
#include "tests/support/ExpectedWarnings.h"
#include "tests/support/TestTools.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QSignalSpy>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

using plat::SecretStore;
using vezl::test::modeOf;
using vezl::test::ScopedEnv;

namespace {

// Options with the keyring turned off and the fallback file placed in folder, so the tests that
// check persistence and file modes don't depend on a session bus being present.
SecretStore::Options fileOnly(const QString& folder)
{
    SecretStore::Options options;
    options.fallbackFolder = folder;
    options.useKeyring = false;
    return options;
}

// Chooses the backend with a bound, and checks the event loop kept running meanwhile.
SecretStore::Backend chooseWhileLoopRuns(SecretStore& store, qint64* elapsedMs, int* ticks)
{
    // The ticker counts 10 ms timeouts while waitFor runs its local event loop, so a backend
    // choice that blocked the thread would leave ticks near zero; with a 300 ms bound a running
    // loop gives about 30 ticks.
    QTimer ticker;
    *ticks = 0;
    QObject::connect(&ticker, &QTimer::timeout, [ticks] { ++*ticks; });
    ticker.start(10);
    QElapsedTimer clock;
    clock.start();
    const auto backend = QCoro::waitFor(store.backend());
    *elapsedMs = clock.elapsed();
    return backend;
}

} // namespace

TEST(SecretStore, FileFallbackKeepsSecretsPrivateAndAcrossARestart)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("secrets");
    {
        // This store lives only inside the block, so the second store below must find everything
        // again from the file alone.
        SecretStore store(fileOnly(folder));
        EXPECT_EQ(QCoro::waitFor(store.backend()), SecretStore::Backend::file);
        EXPECT_EQ(QCoro::waitFor(store.read("vezl_trakt_tokens_you")), std::nullopt);
        // The 16-byte value holds an embedded NUL, so it only reads back whole if the store keeps
        // raw bytes rather than a C string.
        EXPECT_TRUE(QCoro::waitFor(store.write("vezl_trakt_tokens_you", QByteArray("{\"access\":\"A\0B\"}", 16))));
        EXPECT_TRUE(QCoro::waitFor(store.write("real_debrid_token", "RD")));
        EXPECT_TRUE(QCoro::waitFor(store.remove("real_debrid_token")));
        // Removing a key that was never written still reports success.
        EXPECT_TRUE(QCoro::waitFor(store.remove("never-stored")));
    }
    SecretStore store(fileOnly(folder));
    EXPECT_EQ(QCoro::waitFor(store.read("vezl_trakt_tokens_you")), QByteArray("{\"access\":\"A\0B\"}", 16));
    EXPECT_EQ(QCoro::waitFor(store.read("real_debrid_token")), std::nullopt);
    // The folder must be owner-only (0700) and the file owner read/write only (0600).
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(store.fallbackFilePath()), 0600u);
}

TEST(SecretStore, ACorruptFallbackFileIsKeptAsideBeforeItIsRewritten)
{
    vezl::test::ExpectedWarnings expected({QStringLiteral("vezl.storage")}); // the store reports the corrupt file
    QTemporaryDir dir;
    const QString path = dir.filePath("secrets.json");
    // One entry the test expects to read back, one that is not base64 and one number instead of a
    // string: the good entry must survive while the other two read as absent.
    const QByteArray corrupt = R"({"ok": "T0s=", "bad": "not base64!", "num": 5})";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(corrupt);
    }
    SecretStore store(fileOnly(dir.path()));
    EXPECT_EQ(QCoro::waitFor(store.read("ok")), QByteArray("OK"));
    EXPECT_EQ(QCoro::waitFor(store.read("bad")), std::nullopt);
    // The first write is what moves the damaged file aside to path + ".unreadable", with its bytes
    // unchanged and mode 0600, before secrets.json is rewritten; the reopened store then sees both
    // the kept entry and the new one.
    EXPECT_TRUE(QCoro::waitFor(store.write("new", "N")));
    QFile aside(path + ".unreadable");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), corrupt);
    EXPECT_EQ(modeOf(path + ".unreadable"), 0600u);
    SecretStore reopened(fileOnly(dir.path()));
    EXPECT_EQ(QCoro::waitFor(reopened.read("ok")), QByteArray("OK"));
    EXPECT_EQ(QCoro::waitFor(reopened.read("new")), QByteArray("N"));
}

TEST(SecretStore, WithoutASessionBusTheFileIsChosenAtOnce)
{
    // An empty bus address plus a runtime folder with no bus socket leaves no bus to find, so the
    // 1000 ms check separates a choice made at once from one that waited out the 5 s keyringWait.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", QByteArray());
    QTemporaryDir runtime;
    ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path().toUtf8()); // holds no "bus" socket
    QTemporaryDir dir;
    SecretStore::Options options;
    options.fallbackFolder = dir.path();
    options.keyringWait = std::chrono::seconds(5);
    SecretStore store(options);
    qint64 elapsed = 0;
    int ticks = 0;
    EXPECT_EQ(chooseWhileLoopRuns(store, &elapsed, &ticks), SecretStore::Backend::file);
    EXPECT_LT(elapsed, 1000);
    EXPECT_TRUE(QCoro::waitFor(store.write("k", "v")));
    EXPECT_TRUE(QFile::exists(store.fallbackFilePath()));
}

TEST(SecretStore, ABusThatNeverAnswersFallsBackWithinTheBoundWithoutBlocking)
{
    QTemporaryDir dir;
    QLocalServer silent; // accepts connections and never says a word
    ASSERT_TRUE(silent.listen(dir.filePath("bus")));
    std::vector<QLocalSocket*> held;
    QObject::connect(&silent, &QLocalServer::newConnection, [&] {
        while (auto* s = silent.nextPendingConnection()) held.push_back(s);
    });
    // The store is pointed at the silent server through a unix:path address, so it can connect but
    // never gets a reply.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(dir.filePath("bus")));

    SecretStore::Options options;
    options.fallbackFolder = dir.filePath("secrets");
    // With a 300 ms bound the choice should end near 300 ms; the 3000 ms limit leaves slack for
    // slow machines and still catches a wait that ignores the bound.
    options.keyringWait = std::chrono::milliseconds(300);
    SecretStore store(options);
    // The spy must stay empty through the choice and fill only after the server hangs up, which is
    // when the pending bus check finally returns.
    QSignalSpy busAnswered(&store, &SecretStore::busChecked);
    qint64 elapsed = 0;
    int ticks = 0;
    EXPECT_EQ(chooseWhileLoopRuns(store, &elapsed, &ticks), SecretStore::Backend::file);
    EXPECT_LT(elapsed, 3000);
    EXPECT_TRUE(busAnswered.isEmpty()); // the bound ended the wait, not an answer
    EXPECT_GE(ticks, 10);               // the event loop kept turning while the bus was silent
    EXPECT_TRUE(QCoro::waitFor(store.write("k", "v")));
    EXPECT_EQ(QCoro::waitFor(store.read("k")), QByteArray("v"));

    // Hang up, and let the helper thread still waiting on the bus report and end before the
    // environment is restored and the process exits.
    for (auto* s : held) s->abort();
    silent.close();
    // The wait of up to 30 s for the late busChecked keeps the helper thread from outliving the
    // ScopedEnv values and the test.
    EXPECT_TRUE(vezl::test::waitUntil([&] { return !busAnswered.isEmpty(); }, std::chrono::seconds(30)));
}

TEST(SecretStore, ABusWithoutAKeyringServiceFallsBackToTheFile)
{
    QTemporaryDir dir;
    QProcess daemon;
    // A private session bus with no keyring service on it; --print-address=1 writes the bus
    // address to stdout, which is read as the first line below.
    daemon.start("dbus-daemon",
                 {"--session", "--nofork", "--print-address=1", "--address=unix:path=" + dir.filePath("bus")});
    ASSERT_TRUE(daemon.waitForStarted(5000)) << "dbus-daemon (scripts/packages.txt) is missing";
    ASSERT_TRUE(daemon.waitForReadyRead(5000));
    const QByteArray address = daemon.readLine().trimmed();
    ASSERT_TRUE(address.startsWith("unix:"));
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address);

    SecretStore::Options options;
    options.fallbackFolder = dir.filePath("secrets");
    options.keyringWait = std::chrono::seconds(5);
    SecretStore store(options);
    qint64 elapsed = 0;
    int ticks = 0;
    EXPECT_EQ(chooseWhileLoopRuns(store, &elapsed, &ticks), SecretStore::Backend::file);
    // The choice must end before the full 5 s bound runs out.
    EXPECT_LT(elapsed, 5000);
    EXPECT_TRUE(QCoro::waitFor(store.write("k", "v")));
    EXPECT_TRUE(QFile::exists(store.fallbackFilePath()));
    // The daemon is stopped explicitly so it does not outlive the test's temporary folder.
    daemon.terminate();
    daemon.waitForFinished(5000);
}

TEST(SecretStore, SecretsNeverLandInThePreferencesOrTheCloudStore)
{
    QTemporaryDir dir;
    // A recognisable token, searched for both raw and in base64 because the fallback file may hold
    // either form.
    const QByteArray secret = "trakt-access-3f9a7c1e";
    {
        // All three stores write under dir and go out of scope at the end of the block, so the
        // scan below sees what each one left on disk.
        plat::Defaults defaults(dir.filePath("config"), plat::Defaults::Domain::standard);
        plat::FolderCloudStore cloud(dir.filePath("cloud"));
        SecretStore store(fileOnly(dir.filePath("secrets")));
        defaults.setString("active_profile", "you");
        cloud.setData("kv_vezl_trakt_you", "{}");
        ASSERT_TRUE(QCoro::waitFor(store.write("vezl_trakt_tokens_you", secret)));
        ASSERT_TRUE(defaults.flush());
    }
    int secretFiles = 0;
    // Hidden files are included so that a dot-file written by any store is searched as well.
    QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const bool holds = bytes.contains(secret) || bytes.contains(secret.toBase64());
        if (holds) ++secretFiles;
        // Any file that holds the secret must be the secret store's own file, and the count of 1
        // then proves that this file really holds it.
        EXPECT_TRUE(!holds || it.filePath().endsWith("secrets/secrets.json")) << it.filePath().toStdString();
    }
    EXPECT_EQ(secretFiles, 1);
}

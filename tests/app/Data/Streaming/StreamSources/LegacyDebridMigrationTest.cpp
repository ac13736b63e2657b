/*
 * Checks the one-time migration that turns stored debrid tokens into installed add-ons. Also
 * checks DebridAddonUrl, which keeps a provider marker in stored addresses and puts the encoded
 * token only into the live one. Each Start opens the secret and prefs stores over a Machine's
 * files, so several Starts in one test act like successive launches. DebridServices answers token
 * checks and serves the add-on manifests from one loopback server, with statuses set per token.
 * The tests check when each target's flag is set, how many requests are made, and that no token
 * reaches the logs, the defaults or the cloud mirror.
 */
#include "app/Data/Persistence/PrefsStore.h"
#include "app/Data/Streaming/DebridAddonUrl.h"
#include "app/Data/Streaming/LegacyDebridMigration.h"
#include "tests/app/Data/Persistence/StoreFixture.h"
#include "tests/app/Data/Streaming/StreamSources/StreamSourcesKit.h"
#include "tests/support/EventLoop.h"

#include "platform/Storage/SecretStore.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMutex>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>

using namespace vezl;
using namespace vezl::test;

namespace {

constexpr const char* kRealDebridToken = "rd-tok-1";
constexpr const char* kTorBoxToken = "TB tok";

// The debrid services and the add-on server on one TLS loopback server: "/rd/user" and
// "/tb/user" answer a token check with the status set per token, "/torrentio/..." serves the
// generated add-ons' manifests.
struct DebridServices {
    TestHttpServer server{serverOn("127.0.0.1", true)};
    // Read by the handlers and written by setStatus, both under mutex.
    std::map<std::string, int> statusByToken;
    QMutex mutex;

    DebridServices()
    {
        for (const char* path : {"/rd/user", "/tb/user"}) {
            server.handle(path, [this](const HttpRequestRecord& request) {
                QMutexLocker lock(&mutex);
                const std::string auth = request.header("Authorization").value_or("");
                // The token is the Authorization value after its first space, so "Bearer rd-tok-1"
                // looks up "rd-tok-1". With no space, find returns npos, npos + 1 wraps to 0, and
                // the whole value is looked up. An unknown token gets a 404.
                const auto found = statusByToken.find(auth.substr(auth.find(' ') + 1));
                return HttpAnswer::status(found == statusByToken.end() ? 404 : found->second, "{}");
            });
        }
        serveManifest("realdebrid", kRealDebridToken, "Torrentio RD");
        serveManifest("torbox", kTorBoxToken, "Torrentio TB");
    }
    void setStatus(const std::string& token, int status)
    {
        QMutexLocker lock(&mutex);
        statusByToken[token] = status;
    }
    // The path holds the raw token as the live address would, so tests can count which manifests
    // the migration fetched.
    void serveManifest(const std::string& segment, const std::string& token, const std::string& name)
    {
        server.serve("/torrentio/" + segment + "=" + token + "/manifest.json",
                     jsonAnswer({{"name", name}, {"resources", {"stream"}}}));
    }
    QString url(const std::string& path) const { return QString::fromStdString(server.url(path)); }
    std::size_t checks(const char* path) const { return server.requests(path).size(); }

    // Every address points at the loopback server and checkHttp trusts its certificate, so the
    // migration's token checks reach these handlers.
    LegacyDebridMigration::Config config() const
    {
        LegacyDebridMigration::Config config;
        config.torrentioBaseURL = url("/torrentio");
        config.realDebridSegment = "realdebrid";
        config.realDebridCheckURL = url("/rd/user");
        config.torBoxSegment = "torbox";
        config.torBoxCheckURL = url("/tb/user");
        config.userAgent = "vezl-tv/5 Linux";
        config.checkHttp = trusting(server, AddonInstaller::defaultHttpOptions());
        return config;
    }
    AddonInstaller installer() const
    {
        return AddonInstaller({trusting(server, AddonInstaller::defaultHttpOptions()), "vezl-tv/5 Linux"});
    }
};

// With the keyring off and a folder under the machine's directory, secrets live in files, so a
// later Start over the same Machine sees the tokens.
plat::SecretStore::Options fileSecrets(const Machine& m)
{
    plat::SecretStore::Options options;
    options.useKeyring = false;
    options.fallbackFolder = m.dir.path() + "/secrets";
    return options;
}

// One start of the application: the stores over the machine's files, and one migration run.
struct Start {
    plat::SecretStore secrets;
    PrefsStore prefs;

    Start(Machine& m)
        : secrets(fileSecrets(m))
        , prefs(*m.standard, m.cloud, &secrets, m.clock)
    {
    }

    void migrate(Machine& m, const DebridServices& services, LegacyDebridMigration::Config config)
    {
        // Runs the migration to completion on the event loop before the test reads flags or
        // add-ons.
        QCoro::waitFor(LegacyDebridMigration::runIfNeeded(prefs, *m.standard, services.installer(), config));
    }
    void migrate(Machine& m, const DebridServices& services) { migrate(m, services, services.config()); }
};

// Waits for secrets to load before setting the tokens and for writing to end afterwards, so the
// next Start reads them from the files.
void storeTokens(Machine& m, std::optional<QString> realDebrid, std::optional<QString> torBox)
{
    Start start(m);
    ASSERT_TRUE(waitUntil([&] { return start.prefs.secretsLoaded(); }));
    start.prefs.setRealDebridToken(realDebrid);
    start.prefs.setTorBoxToken(torBox);
    ASSERT_TRUE(waitUntil([&] { return !start.prefs.secretsWriting(); }));
}

// The test tokens' prefixes in raw and escaped forms (hyphen as %2D, space as %20 or +), so a
// token is caught however it was escaped.
bool holdsAToken(const QByteArray& bytes)
{
    for (const char* form : {"rd-tok", "rd%2Dtok", "TB tok", "TB%20tok", "TB+tok"})
        if (bytes.contains(form)) return true;
    return false;
}

// Absent when the key was never written, which the tests treat as the target still open.
std::optional<bool> flag(const Machine& m, const char* key) { return m.standard->boolValue(key); }

// Every message logged while alive, any category and level.
class LogCapture {
public:
    // Turns on debug output for every category and routes each message into m_lines through a
    // static pointer, since a captureless lambda is needed for the handler.
    LogCapture()
    {
        QLoggingCategory::setFilterRules("*.debug=true");
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { s_lines->append(text); });
    }
    // The previous handler and filter rules are restored before s_lines is cleared.
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        s_lines = nullptr;
    }
    const QStringList& lines() const { return m_lines; }

private:
    static inline QStringList* s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

TEST(DebridAddonUrl, TheStoredAddressHoldsAMarkerAndTheLiveOneTheEncodedToken)
{
    // The token is percent-encoded into the path ('-' as %2D, '/' as %2F, space as %20), while é
    // is left as is, and the base's trailing slash is not doubled.
    EXPECT_EQ(DebridAddonUrl::manifestUrl("https://addons.example/", "realdebrid", "ab-c/ d\u00e9"),
              "https://addons.example/realdebrid=ab%2Dc%2F%20d\u00e9/manifest.json");
    const QString stored =
        DebridAddonUrl::storedManifestUrl("https://addons.example", "torbox", DebridProvider::torBox);
    // The stored form puts a marker naming the provider where the token would go.
    EXPECT_EQ(stored, "https://addons.example/torbox=@vezl-debrid:torBox/manifest.json");
    EXPECT_TRUE(DebridAddonUrl::hasMarker(stored));
    // An address without the marker comes back unchanged, even with no credentials.
    EXPECT_EQ(DebridAddonUrl::withToken("https://a.example/x", "https://addons.example", {}), "https://a.example/x");

    const std::vector<DebridCredential> credentials{{DebridProvider::torBox, "t/1"}};
    // The marker is swapped for the matching provider's encoded token when the base matches,
    // trailing slash aside. Nothing is returned for a base that merely starts with the same text,
    // a non-https base, no credential for the marker's provider, or a blank token.
    EXPECT_EQ(DebridAddonUrl::withToken(stored, "https://addons.example/", credentials),
              "https://addons.example/torbox=t%2F1/manifest.json");
    EXPECT_FALSE(DebridAddonUrl::withToken(stored, "https://addons.example.evil", credentials));
    EXPECT_FALSE(DebridAddonUrl::withToken(stored, "http://addons.example", credentials));
    EXPECT_FALSE(DebridAddonUrl::withToken(stored, "https://addons.example", {{DebridProvider::realDebrid, "r"}}));
    EXPECT_FALSE(DebridAddonUrl::withToken(stored, "https://addons.example", {{DebridProvider::torBox, "  "}}));
}

TEST(LegacyDebridMigration, WithoutTokensBothTargetsAreDoneWithoutARequest)
{
    Machine m;
    DebridServices services;
    Start start(m);
    // With no token stored, both flags are set, the server records no request and nothing is
    // installed.
    start.migrate(m, services);
    EXPECT_EQ(flag(m, LegacyDebridMigration::realDebridFlagKey), true);
    EXPECT_EQ(flag(m, LegacyDebridMigration::torBoxFlagKey), true);
    EXPECT_TRUE(services.server.requests().empty());
    EXPECT_TRUE(start.prefs.installedAddons().empty());
}

TEST(LegacyDebridMigration, AnInstalledStreamingAddonSettlesBothTargetsWithoutACheck)
{
    Machine m;
    storeTokens(m, QString(kRealDebridToken), QString(kTorBoxToken));
    DebridServices services;
    Start start(m);
    // With one add-on already installed, both flags are set without any request and the list stays
    // at that one add-on.
    start.prefs.upsertAddon({"https://x/manifest.json", "X", "https://x/manifest.json", StreamAddon::Kind::stremio,
                             true, std::nullopt, std::nullopt});
    start.migrate(m, services);
    EXPECT_EQ(flag(m, LegacyDebridMigration::realDebridFlagKey), true);
    EXPECT_EQ(flag(m, LegacyDebridMigration::torBoxFlagKey), true);
    EXPECT_TRUE(services.server.requests().empty());
    EXPECT_EQ(start.prefs.installedAddons().size(), 1u);
}

TEST(LegacyDebridMigration, AcceptedTokensInstallAddonsThatNeverHoldTheToken)
{
    Machine m;
    // The second token is stored with a leading space and a trailing newline; torBoxToken() later
    // returns it without them, and its check and manifest requests succeed against the trimmed
    // token.
    storeTokens(m, QString(kRealDebridToken), " " + QString(kTorBoxToken) + "\n");
    DebridServices services;
    services.setStatus(kRealDebridToken, 200);
    services.setStatus(kTorBoxToken, 200);
    {
        Start start(m);
        // Cloud and add-on sync are on so the installed list is mirrored to the cloud store, which
        // is scanned for tokens below.
        start.prefs.setICloudSyncEnabled(true);
        start.prefs.activateAddonSync(true);
        // Captures every log line of the run so each can be scanned for a token in any escaped
        // form.
        LogCapture log;
        start.migrate(m, services);
        for (const QString& line : log.lines()) EXPECT_FALSE(holdsAToken(line.toUtf8())) << line.toStdString();

        EXPECT_EQ(flag(m, LegacyDebridMigration::realDebridFlagKey), true);
        EXPECT_EQ(flag(m, LegacyDebridMigration::torBoxFlagKey), true);
        const auto& installed = start.prefs.installedAddons();
        ASSERT_EQ(installed.size(), 2u); // the first add-on does not stop the second target
        EXPECT_EQ(installed[0].name, "Torrentio RD");
        // The installed address carries the marker instead of the token, and the id is that
        // address lowercased.
        EXPECT_EQ(installed[0].url, services.url("/torrentio/realdebrid=@vezl-debrid:realDebrid/manifest.json"));
        EXPECT_EQ(installed[0].id, installed[0].url.toLower());
        EXPECT_EQ(installed[1].url, services.url("/torrentio/torbox=@vezl-debrid:torBox/manifest.json"));
        // The token stays in the secret store.
        EXPECT_EQ(start.prefs.torBoxToken(), QString(kTorBoxToken));

        const auto check = services.server.requests("/rd/user").at(0);
        EXPECT_EQ(check.header("Authorization"), "Bearer rd-tok-1");
        EXPECT_EQ(check.header("User-Agent"), "vezl-tv/5 Linux");
        // The manifest was fetched once, at the live address holding the token.
        EXPECT_EQ(services.server.requests("/torrentio/torbox=TB tok/manifest.json").size(), 1u);

        const auto mirrored = m.cloud.data(PrefsStore::addonCloudKey);
        ASSERT_TRUE(mirrored);
        EXPECT_TRUE(mirrored->contains("@vezl-debrid:torBox"));
        EXPECT_FALSE(holdsAToken(*mirrored));
    }
    // Nothing in the defaults holds a token, in any value.
    const auto installedList = m.standard->data("installed_addons");
    ASSERT_TRUE(installedList);
    EXPECT_TRUE(installedList->contains("vezl-debrid"));
    for (const QString& key : m.standard->keys()) {
        // Each value is read as bytes, or as a string when there are no bytes, so both kinds of
        // value are scanned.
        const QByteArray value = m.standard->data(key).value_or(m.standard->string(key).value_or(QString()).toUtf8());
        EXPECT_FALSE(holdsAToken(value)) << key.toStdString();
    }
    // After a flush, the written file itself is scanned as well.
    ASSERT_TRUE(m.standard->flush());
    QFile defaults(m.standard->filePath());
    ASSERT_TRUE(defaults.open(QIODevice::ReadOnly));
    EXPECT_FALSE(holdsAToken(defaults.readAll()));

    // A later start does nothing more.
    const std::size_t requests = services.server.requests().size();
    // With both flags set, a new Start makes no request and installs nothing more.
    Start again(m);
    again.migrate(m, services);
    EXPECT_EQ(services.server.requests().size(), requests);
    EXPECT_EQ(again.prefs.installedAddons().size(), 2u);
}

TEST(LegacyDebridMigration, RefusedTokensAreDoneAndUndecidedOnesAreTriedAtTheNextStart)
{
    Machine m;
    storeTokens(m, QString(kRealDebridToken), QString(kTorBoxToken));
    DebridServices services;
    // A 401 refuses the first token, which settles its target. A 500 leaves the second undecided,
    // so its flag stays unset and it is checked again at the next start, where a 403 refuses it.
    services.setStatus(kRealDebridToken, 401);
    services.setStatus(kTorBoxToken, 500);
    {
        Start start(m);
        start.migrate(m, services);
        EXPECT_EQ(flag(m, LegacyDebridMigration::realDebridFlagKey), true);
        EXPECT_FALSE(flag(m, LegacyDebridMigration::torBoxFlagKey));
        EXPECT_TRUE(start.prefs.installedAddons().empty());
    }
    services.setStatus(kTorBoxToken, 403);
    Start next(m);
    next.migrate(m, services);
    // One check for the first token in all, two for the second, and no manifest fetched for a
    // refused token.
    EXPECT_EQ(services.checks("/rd/user"), 1u);
    EXPECT_EQ(services.checks("/tb/user"), 2u);
    EXPECT_EQ(flag(m, LegacyDebridMigration::torBoxFlagKey), true);
    EXPECT_TRUE(next.prefs.installedAddons().empty());
    EXPECT_TRUE(services.server.requests("/torrentio/torbox=TB tok/manifest.json").empty());
}

TEST(LegacyDebridMigration, MissingConfigurationOrAFailedInstallLeavesTheTargetOpen)
{
    Machine m;
    storeTokens(m, QString(kRealDebridToken), QString(kTorBoxToken));
    DebridServices services;
    services.setStatus(kRealDebridToken, 200);
    services.setStatus(kTorBoxToken, 200);
    // The first manifest answers 503, so its install fails even though the token is accepted and
    // the flag stays unset.
    services.server.serve("/torrentio/realdebrid=rd-tok-1/manifest.json", HttpAnswer::status(503));

    auto config = services.config();
    // An empty segment leaves the second target open without a check.
    config.torBoxSegment.clear();
    {
        Start start(m);
        start.migrate(m, services, config);
        EXPECT_FALSE(flag(m, LegacyDebridMigration::realDebridFlagKey));
        EXPECT_FALSE(flag(m, LegacyDebridMigration::torBoxFlagKey));
        EXPECT_EQ(services.checks("/tb/user"), 0u);
        EXPECT_TRUE(start.prefs.installedAddons().empty());
    }
    // Serving the path again replaces the 503 answer, so the first install succeeds at the next
    // start.
    services.serveManifest("realdebrid", kRealDebridToken, "Torrentio RD");
    config.torBoxCheckURL.replace("https://", "http://"); // a check address that is not https refuses the token
    config.torBoxSegment = "torbox";
    Start next(m);
    next.migrate(m, services, config);
    EXPECT_EQ(flag(m, LegacyDebridMigration::realDebridFlagKey), true);
    EXPECT_EQ(flag(m, LegacyDebridMigration::torBoxFlagKey), true);
    // The non-https check address refuses the token without a request, so the second flag is set
    // and nothing is installed for it.
    EXPECT_EQ(services.checks("/tb/user"), 0u);
    ASSERT_EQ(next.prefs.installedAddons().size(), 1u);
    EXPECT_EQ(next.prefs.installedAddons()[0].name, "Torrentio RD");
}

/*
 * Drives AddonInstaller against a local TLS test server. It checks how an entered address is
 * completed to an https manifest URL, which manifests are accepted as stream add-ons, and which
 * error kind each refusal carries. installerFor builds an installer whose HTTP client trusts the
 * test server. install and failureOf run the coroutine to completion on the event loop and turn a
 * thrown AddonInstallError into its kind. Channel lists from resolveM3U are checked on their own,
 * since they are built from the address without any request.
 */
#include "app/Data/Streaming/AddonInstallError.h"
#include "app/Data/Streaming/AddonInstaller.h"
#include "tests/app/Data/Streaming/StreamSources/StreamSourcesKit.h"
#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

using namespace vezl;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

// The options default to the installer's own, so a test can shorten a timeout. The text passed
// beside them is the User-Agent that manifest requests are expected to carry.
AddonInstaller installerFor(const TestHttpServer& server,
                            plat::HttpClient::Options http = AddonInstaller::defaultHttpOptions())
{
    return AddonInstaller({trusting(server, http), QStringLiteral("vezl-tv/2.0 Linux")});
}

// Shared by the running coroutine and the waiting caller; done is set last, after addon or failure
// has been filled.
struct Installation {
    bool done = false;
    std::optional<StreamAddon> addon;
    std::optional<AddonInstallError::Kind> failure;
};

// QCoro's waitFor() cannot carry an exception out, so the outcome is caught here.
QCoro::Task<> install(const AddonInstaller& installer, QString url, std::shared_ptr<Installation> outcome)
{
    // Only AddonInstallError is turned into a failure kind here.
    try {
        outcome->addon = co_await installer.resolveStremio(url);
    } catch (const AddonInstallError& error) {
        outcome->failure = error.kind();
    }
    outcome->done = true;
}

// The kind of error the installation threw, or nothing when it succeeded.
std::optional<AddonInstallError::Kind> failureOf(const AddonInstaller& installer, const QString& url)
{
    // The outcome is held through a shared_ptr so that the coroutine, started and never awaited,
    // can still write to it while waitUntil runs the loop for up to 20 s.
    auto outcome = std::make_shared<Installation>();
    install(installer, url, outcome);
    EXPECT_TRUE(waitUntil([&] { return outcome->done; }, 20s)) << url.toStdString();
    // Confirms the coroutine ended through a path that filled one of the two results.
    EXPECT_TRUE(outcome->failure || outcome->addon);
    return outcome->failure;
}

HttpAnswer rawJson(const char* text) { return HttpAnswer::bytes(text, "application/json"); }

} // namespace

TEST(AddonInstaller, CompletesAddressesToHttpsManifests)
{
    // Each row gives the input, what assumeHttps makes of it, and what manifestUrl makes of it.
    // Trailing slashes are trimmed before "/manifest.json" is added. Names already ending in
    // manifest.json, in either case, are kept. An address with https only inside its query gets no
    // scheme, and blank input becomes "/manifest.json".
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"  addon.example/x  ", "https://addon.example/x", "https://addon.example/x/manifest.json"},
        {"https://addon.example/x//", "https://addon.example/x//", "https://addon.example/x/manifest.json"},
        {"https://addon.example/x/MANIFEST.JSON", "https://addon.example/x/MANIFEST.JSON",
         "https://addon.example/x/MANIFEST.JSON"},
        {"https://addon.example/mymanifest.json", "https://addon.example/mymanifest.json",
         "https://addon.example/mymanifest.json"},
        {"addon.example/?u=https://other.example", "addon.example/?u=https://other.example",
         "addon.example/?u=https://other.example/manifest.json"},
        {" \n ", "", "/manifest.json"},
    };
    for (const auto& [input, assumed, manifest] : cases) {
        EXPECT_EQ(AddonInstaller::assumeHttps(input), assumed) << input;
        EXPECT_EQ(AddonInstaller::manifestUrl(input), manifest) << input;
    }
}

TEST(AddonInstaller, InstallsAStremioAddonWhoseManifestOffersStreams)
{
    StremioServer server;
    server.server().serve(server.path("/manifest.json"),
                          rawJson(R"({"id":"org.example","name":"My Addon","resources":["catalog","stream"],
                                      "types":["movie","series"],"idPrefixes":["tt","atoons"],"catalogs":[{}]})"));
    server.server().serve("/objects/manifest.json",
                          rawJson(R"({"name":"","resources":[{"name":"meta"},{"name":"stream","types":["movie"]}],
                                      "idPrefixes":[]})"));
    server.server().serve("/moved/manifest.json",
                          HttpAnswer::redirect(302, server.server().url(server.path("/manifest.json"))));
    const auto installer = installerFor(server.server());

    // An address ending in two slashes resolves to the manifest under the server's path. The id is
    // that URL lowercased, and the name and prefixes come from the manifest served above.
    const StreamAddon addon = QCoro::waitFor(installer.resolveStremio(server.url("//")));
    EXPECT_EQ(addon.url, server.url("/manifest.json"));
    EXPECT_EQ(addon.id, server.url("/manifest.json").toLower());
    EXPECT_EQ(addon.name, "My Addon");
    EXPECT_EQ(addon.kind, StreamAddon::Kind::stremio);
    EXPECT_TRUE(addon.enabled);
    EXPECT_EQ(addon.idPrefixes, (QStringList{"tt", "atoons"}));
    EXPECT_FALSE(addon.updatedAt);
    // The manifest request asks for JSON and carries the installer's User-Agent.
    const auto request = server.server().requests(server.path("/manifest.json")).at(0);
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("User-Agent"), "vezl-tv/2.0 Linux");

    // This manifest lists resources as objects and has an empty name, so the name falls back to
    // the host (here the loopback address), and an empty idPrefixes list stays an empty list
    // rather than none.
    const QString objects = QString::fromStdString(server.server().url("/objects"));
    const StreamAddon unnamed = QCoro::waitFor(installer.resolveStremio(objects));
    EXPECT_EQ(unnamed.name, "127.0.0.1");
    EXPECT_EQ(unnamed.idPrefixes, QStringList{});

    // A redirect is followed and the final answer counts; the add-on keeps the address given.
    const QString moved = QString::fromStdString(server.server().url("/moved/manifest.json"));
    EXPECT_EQ(QCoro::waitFor(installer.resolveStremio(moved)).url, moved);

    // The scheme in capitals is accepted, and the same add-on gets the same id.
    QString capitals = server.url("/");
    // The first five characters are the scheme, replaced by its capitals.
    capitals.replace(0, 5, "HTTPS");
    EXPECT_EQ(QCoro::waitFor(installer.resolveStremio(capitals)).id, addon.id);
}

TEST(AddonInstaller, RefusesWithTheErrorTheSettingsScreenShows)
{
    using Kind = AddonInstallError::Kind;
    StremioServer server;
    auto& http = server.server();
    // A 404 counts as unreachable even with a valid body. A reply that arrives but lacks a
    // lowercase "stream" resource, has a wrongly typed field, or is a top-level array is not an
    // add-on. Redirects to other schemes and a 33 MiB body are unreachable.
    const std::pair<const char*, HttpAnswer> answers[] = {
        {"/missing", HttpAnswer::status(404, "{\"resources\":[\"stream\"]}", "application/json")},
        {"/html", HttpAnswer::bytes("<html><body>hello</body></html>", "text/html")},
        {"/catalog", rawJson(R"({"resources":["catalog","meta"]})")},
        {"/capital", rawJson(R"({"resources":["Stream"]})")},
        {"/nameless", rawJson(R"({"resources":[{"types":["movie"]},{"name":null}]})")},
        {"/number", rawJson(R"({"resources":[1,"stream"]})")},
        {"/numeric-name", rawJson(R"({"name":5,"resources":["stream"]})")},
        {"/types-object", rawJson(R"({"types":{"a":1},"resources":["stream"]})")},
        {"/prefix-number", rawJson(R"({"idPrefixes":["tt",2],"resources":["stream"]})")},
        {"/no-resources", rawJson(R"({"name":"x"})")},
        {"/array", rawJson(R"(["stream"])")},
        {"/ftp", HttpAnswer::redirect(302, "ftp://127.0.0.1/manifest.json")},
        {"/file", HttpAnswer::redirect(302, "file:///etc/passwd")},
        {"/huge", HttpAnswer::bytes(std::string(33 * 1024 * 1024, ' '), "application/json")},
    };
    for (const auto& [path, answer] : answers) http.serve(std::string(path) + "/manifest.json", answer);
    const auto installer = installerFor(http);
    const std::pair<const char*, Kind> cases[] = {
        {"/missing", Kind::unreachable},
        {"/html", Kind::notAStremioAddon},
        {"/catalog", Kind::notAStremioAddon},
        {"/capital", Kind::notAStremioAddon},
        {"/nameless", Kind::notAStremioAddon},
        {"/number", Kind::notAStremioAddon},
        {"/numeric-name", Kind::notAStremioAddon},
        {"/types-object", Kind::notAStremioAddon},
        {"/prefix-number", Kind::notAStremioAddon},
        {"/no-resources", Kind::notAStremioAddon},
        {"/array", Kind::notAStremioAddon},
        {"/ftp", Kind::unreachable},
        {"/file", Kind::unreachable},
        {"/huge", Kind::unreachable},
    };
    for (const auto& [path, kind] : cases)
        EXPECT_EQ(failureOf(installer, QString::fromStdString(http.url(path))), kind) << path;

    // Addresses refused as badUrl must fail before any request, so the server's request count is
    // the same afterwards.
    const std::size_t asked = http.requests().size();
    QString plain = QString::fromStdString(http.url("/catalog"));
    plain.replace("https://", "http://");
    EXPECT_EQ(failureOf(installer, plain), Kind::badUrl);
    EXPECT_EQ(failureOf(installer, "https:///manifest.json"), Kind::badUrl);
    EXPECT_EQ(failureOf(installer, "ftp://addon.example"), Kind::badUrl);
    EXPECT_EQ(failureOf(installer, "addon.example/?u=https://other.example"), Kind::badUrl);
    EXPECT_EQ(failureOf(installer, "   "), Kind::badUrl);
    EXPECT_EQ(http.requests().size(), asked);

    // Nothing listens on this port, so the connection fails and counts as unreachable.
    EXPECT_EQ(failureOf(installer, QString("https://127.0.0.1:%1/addon").arg(closedPort())), Kind::unreachable);

    // Each kind has a fixed description, and what() returns the same text as UTF-8 bytes.
    EXPECT_EQ(AddonInstallError(Kind::badUrl).description(), QString::fromUtf8("الرابط غير صالح — يجب أن يكون https"));
    EXPECT_EQ(AddonInstallError(Kind::unreachable).description(), QString::fromUtf8("تعذر الوصول إلى الإضافة"));
    EXPECT_EQ(AddonInstallError(Kind::notAStremioAddon).description(),
              QString::fromUtf8("هذا الرابط ليس إضافة بث متوافقة"));
    EXPECT_STREQ(AddonInstallError(Kind::unreachable).what(), "تعذر الوصول إلى الإضافة");
}

TEST(AddonInstaller, AManifestThatNeverAnswersIsUnreachable)
{
    StremioServer server;
    // The gate holds the reply before its head, so the 500 ms total timeout expires and the
    // install fails as unreachable. The gate is opened after the check so the stalled reply can
    // finish.
    auto gate = std::make_shared<HttpGate>();
    server.server().serve(server.path("/manifest.json"), HttpAnswer::bytes("{}").stallBeforeHead(gate));
    auto http = AddonInstaller::defaultHttpOptions();
    http.totalTimeout = 500ms;
    EXPECT_EQ(failureOf(installerFor(server.server(), http), server.url("")), AddonInstallError::Kind::unreachable);
    gate->open();
}

TEST(AddonInstaller, ChannelListsAreTakenOnTrust)
{
    const QString unanswered = QString("127.0.0.1:%1/tv.m3u/").arg(closedPort());
    const StreamAddon list = AddonInstaller::resolveM3U("  " + unanswered + " ", std::nullopt);
    EXPECT_EQ(list.url, "https://" + unanswered);
    EXPECT_EQ(list.id, "https://" + unanswered.chopped(1));
    EXPECT_EQ(list.name, "127.0.0.1");
    EXPECT_EQ(list.kind, StreamAddon::Kind::m3u);
    EXPECT_TRUE(list.enabled);
    EXPECT_FALSE(list.idPrefixes);

    // An empty name counts as absent and falls back to the host, while a given name is kept
    // without trimming.
    EXPECT_EQ(AddonInstaller::resolveM3U("https://tv.example/a.m3u", QString()).name, "tv.example");
    EXPECT_EQ(AddonInstaller::resolveM3U("https://tv.example/a.m3u", QString(" Mine ")).name, " Mine ");
    // The scheme's capitals are accepted, and the id is lowercased.
    EXPECT_EQ(AddonInstaller::resolveM3U("HTTPS://TV.example/A.m3u", std::nullopt).id, "https://tv.example/a.m3u");
    // Non-https schemes, empty text and a host-less https address all throw badUrl at once.
    // ADD_FAILURE marks a call that returned instead.
    for (const char* bad : {"http://tv.example/a.m3u", "", "https://", "rtsp://tv.example/a"}) {
        try {
            AddonInstaller::resolveM3U(bad, std::nullopt);
            ADD_FAILURE() << bad;
        } catch (const AddonInstallError& error) {
            EXPECT_EQ(error.kind(), AddonInstallError::Kind::badUrl) << bad;
        }
    }
}

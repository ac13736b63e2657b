/*
 * Tests the resolver that asks each enabled, HTTPS Stremio add-on for a film's or episode's
 * streams and merges the answers. capture() runs a lookup in the background so a test can watch
 * done flip while servers are held by gates; other tests block on QCoro::waitFor. The cases cover
 * merge order and filtering, request paths, the twelve-source cap, proxy headers and labels,
 * cancellation, and where debrid tokens may go.
 */
#include "app/Data/Streaming/AddonStreamLabel.h"
#include "app/Data/Streaming/DebridAddonUrl.h"
#include "app/Data/Streaming/StremioAddonResolver.h"
#include "tests/app/Data/Streaming/StreamSources/StreamSourcesKit.h"
#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

using namespace vezl;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

struct Outcome {
    bool done = false;
    std::vector<HlsStreamSource> sources;
};

// The returned task is dropped by callers; the coroutine keeps running and sets done only after
// the sources are stored.
QCoro::Task<> capture(QCoro::Task<std::vector<HlsStreamSource>> task, std::shared_ptr<Outcome> outcome)
{
    outcome->sources = co_await std::move(task);
    outcome->done = true;
}

StremioAddonResolver resolverFor(StremioServer& server,
                                 plat::HttpClient::Options http = StremioAddonResolver::defaultHttpOptions())
{
    StremioAddonResolver::Environment environment;
    environment.http = trusting(server.server(), http);
    // Checked against the User-Agent header that the add-ons receive.
    environment.userAgent = QStringLiteral("vezl-tv/1.2 Linux");
    return StremioAddonResolver(environment);
}

StreamRequest film(const char* imdbId)
{
    StreamRequest request;
    request.type = ContentType::movie;
    request.imdbId = QString::fromLatin1(imdbId);
    return request;
}

// Either missing season or episode makes the resolver send nothing.
StreamRequest episode(const char* imdbId, std::optional<std::int64_t> season, std::optional<std::int64_t> number)
{
    StreamRequest request = film(imdbId);
    request.type = ContentType::tv;
    request.season = season;
    request.episode = number;
    return request;
}

} // namespace

TEST(StremioAddonResolver, MergesAddonsInFinishOrderAndKeepsPlayableHttpsStreams)
{
    StremioServer slow("127.0.0.1", "slow");
    StremioServer fast("127.0.0.2", "fast");
    StremioServer garbage("127.0.0.1", "garbage");
    StremioServer missing("127.0.0.1", "missing");
    StremioServer numeric("127.0.0.1", "numeric");
    StremioServer silent("127.0.0.2", "silent");
    StremioServer disabled("127.0.0.1", "disabled");
    StremioServer redirected("127.0.0.2", "redirected");

    auto gate = std::make_shared<HttpGate>();
    auto silentGate = std::make_shared<HttpGate>();
    const std::string shared = "https://cdn.example/shared.m3u8";
    // From this list only slow-1.mp4 and the trimmed spaced.mkv survive: plain http, anything with
    // an infoHash and blank text are dropped, and the shared address is already taken.
    slow.streams("movie", "tt1",
                 jsonAnswer(streamList({
                                playable(shared),
                                playable("https://cdn.example/slow-1.mp4"),
                                playable("http://cdn.example/plain.mp4"),
                                {{"url", "https://cdn.example/torrent.mkv"}, {"infoHash", "abcdef"}},
                                {{"infoHash", "0123"}},
                                playable("  https://cdn.example/spaced.mkv \n"),
                                playable("   "),
                            }))
                     .stallBeforeHead(gate));
    // The repeated fast-1.webm is kept once.
    fast.streams("movie", "tt1",
                 streamList({
                     playable(shared),
                     playable("https://cdn.example/fast-1.webm"),
                     playable("https://cdn.example/fast-1.webm"),
                 }));
    garbage.streams("movie", "tt1", HttpAnswer::bytes("<html>busy</html>", "text/html"));
    // The numeric url spoils this whole answer: never.mp4 is missing from the result.
    numeric.streams("movie", "tt1", streamList({{{"url", 42}}, playable("https://cdn.example/never.mp4")}));
    silent.streams("movie", "tt1", HttpAnswer::bytes("{}").stallBeforeHead(silentGate));
    disabled.streams("movie", "tt1", streamList({playable("https://cdn.example/disabled.mp4")}));
    // A redirect to a file URL is asked once and contributes nothing.
    redirected.streams("movie", "tt1", HttpAnswer::redirect(302, "file:///etc/passwd"));

    auto http = StremioAddonResolver::defaultHttpOptions();
    // Bounds how long the held silent add-on can delay the result.
    http.totalTimeout = 3s; // the silent add-on's limit
    const auto resolver = resolverFor(slow, http);
    // An m3u-kind record on the disabled server; with the disabled add-on it leaves that server
    // unasked.
    StreamAddon m3u = disabled.addon("List");
    m3u.kind = StreamAddon::Kind::m3u;
    const std::vector<StreamAddon> addons{
        slow.addon("Slow"),          fast.addon("Fast"),     garbage.addon("Garbage"),     missing.addon("Missing"),
        numeric.addon("Num"),        silent.addon("Silent"), disabled.addon("Off", false), m3u,
        redirected.addon("Redirect")};
    auto outcome = std::make_shared<Outcome>();
    capture(resolver.resolve(film("tt1"), addons), outcome);

    // The slow add-on answers only once the fast one has been merged (a small answer on
    // loopback is read well within the pause, even on a loaded machine).
    ASSERT_TRUE(fast.server().waitForRequests(fast.streamPath("movie", "tt1"), 1));
    // Not done after 800 ms: the result waits for the held slow add-on as well as the quick ones.
    spinFor(800ms);
    EXPECT_FALSE(outcome->done);
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }, 15s));
    // Released afterwards so the server thread is not left stalled when the test ends.
    silentGate->open();

    EXPECT_EQ(urlsOf(outcome->sources),
              (QStringList{"https://cdn.example/shared.m3u8", "https://cdn.example/fast-1.webm",
                           "https://cdn.example/slow-1.mp4", "https://cdn.example/spaced.mkv"}));
    // The shared address keeps the fast add-on's key.
    EXPECT_EQ(outcome->sources[0].sourceKey, "addon:127.0.0.2:" + stableAddonId(QString::fromStdString(shared)));
    // A key is "addon:", the answering add-on's host, a colon and stableAddonId of the trimmed
    // URL.
    EXPECT_EQ(outcome->sources[3].sourceKey, "addon:127.0.0.1:" + stableAddonId("https://cdn.example/spaced.mkv"));
    EXPECT_EQ(outcome->sources[3].mediaKind, StreamMediaKind::matroska);
    EXPECT_EQ(outcome->sources[0].mediaKind, StreamMediaKind::hls);
    EXPECT_FALSE(outcome->sources[0].subtitleUrl);
    EXPECT_EQ(disabled.requestCount("movie", "tt1"), 0u);
    // The missing add-on is still asked once and adds nothing.
    EXPECT_EQ(missing.server().requests().size(), 1u);
    EXPECT_EQ(redirected.server().requests().size(), 1u);

    const auto request = fast.server().requests(fast.streamPath("movie", "tt1")).at(0);
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("User-Agent"), "vezl-tv/1.2 Linux");
}

TEST(StremioAddonResolver, AsksFilmsAndEpisodesAtTheirPaths)
{
    StremioServer server;
    server.streams("movie", "tt0111161", streamList({playable("https://cdn.example/film.mp4")}));
    // Episodes go to the "series" path with the id "<imdb>:<season>:<episode>".
    server.streams("series", "tt0903747:2:13", streamList({playable("https://cdn.example/ep.mkv")}));
    const auto resolver = resolverFor(server);
    StreamAddon withQuery = server.addon();
    // A query on the manifest URL does not change the stream paths asked.
    withQuery.url += "?lang=ar";
    const std::vector<StreamAddon> addons{withQuery};

    EXPECT_EQ(urlsOf(QCoro::waitFor(resolver.resolve(film("tt0111161"), addons))),
              QStringList{"https://cdn.example/film.mp4"});
    EXPECT_EQ(urlsOf(QCoro::waitFor(resolver.resolve(episode("tt0903747", 2, 13), addons))),
              QStringList{"https://cdn.example/ep.mkv"});
    const std::size_t asked = server.server().requests().size();
    EXPECT_EQ(asked, 2u);

    // An empty IMDb id, or an episode lacking season or number, returns nothing.
    for (const auto& request : {film(""), episode("tt0903747", std::nullopt, 1), episode("tt0903747", 1, std::nullopt)})
        EXPECT_TRUE(QCoro::waitFor(resolver.resolve(request, addons)).empty());
    EXPECT_TRUE(QCoro::waitFor(resolver.resolve(film("tt0111161"), {})).empty());
    // An identifier that cannot be encoded (not valid UTF-16) is not sent as it stands.
    const QString unencodable = QStringLiteral("tt0111161/../../manifest") + QChar(0xD800);
    EXPECT_TRUE(QCoro::waitFor(resolver.streams(QStringLiteral("movie"), unencodable, addons)).empty());
    // The unchanged count proves none of the calls above reached the server.
    EXPECT_EQ(server.server().requests().size(), asked);

    // A plain-http add-on is never asked.
    TestHttpServer plain;
    const QString plainManifest = QString::fromStdString(plain.url("/addon/manifest.json"));
    const StreamAddon http{plainManifest, "Plain",      plainManifest, StreamAddon::Kind::stremio,
                           true,          std::nullopt, std::nullopt};
    EXPECT_TRUE(QCoro::waitFor(resolver.resolve(film("tt0111161"), {http})).empty());
    EXPECT_TRUE(plain.requests().empty());
}

TEST(StremioAddonResolver, KeepsTheFirstTwelveSources)
{
    StremioServer server;
    std::vector<nlohmann::json> streams;
    QStringList expected;
    for (int i = 0; i < 20; ++i) {
        const std::string url = "https://cdn.example/" + std::to_string(i) + ".mp4";
        streams.push_back(playable(url));
        // Twenty streams are offered; the first twelve, in order, are expected.
        if (i < 12) expected.append(QString::fromStdString(url));
    }
    server.streams("movie", "tt2", streamList(streams));
    EXPECT_EQ(urlsOf(QCoro::waitFor(resolverFor(server).resolve(film("tt2"), {server.addon()}))), expected);
}

TEST(StremioAddonResolver, PassesOnExactlySpelledSafeProxyHeadersAndLabels)
{
    StremioServer server;
    auto withHeaders = [](const std::string& url, nlohmann::json request) {
        nlohmann::json stream = playable(url, "Server\n1080p");
        stream["behaviorHints"] = {{"proxyHeaders", {{"request", request}}}};
        return stream;
    };
    server.streams("movie", "tt3",
                   streamList({
                       withHeaders("https://cdn.example/1.m3u8", {{"User-Agent", "UA1"}, {"Referer", "https://r1/"}}),
                       withHeaders("https://cdn.example/2.m3u8", {{"user-agent", "ua2"}, {"referer", "https://r2/"}}),
                       withHeaders("https://cdn.example/3.m3u8", {{"USER-AGENT", "x"}, {"REFERER", "y"}}),
                       withHeaders("https://cdn.example/4.m3u8",
                                   {{"User-Agent", "evil\r\nX-Injected: 1"}, {"Referer", "https://r4/\n"}}),
                       withHeaders("https://cdn.example/5.m3u8",
                                   {{"User-Agent", "A"}, {"user-agent", "B"}, {"Referer", std::string("a\0b", 3)}}),
                       {{"url", "https://cdn.example/6.m3u8"}},
                       playable("https://proxy.example/play.mp4?token=1&url=https%3A%2F%2Fcdn.example%2Ff%2Bx.mkv"),
                   }));
    const auto sources = QCoro::waitFor(resolverFor(server).resolve(film("tt3"), {server.addon()}));
    ASSERT_EQ(sources.size(), 7u);
    EXPECT_EQ(sources[6].mediaKind, StreamMediaKind::matroska); // the nested address decides
    const std::pair<std::optional<QString>, std::optional<QString>> expected[] = {
        {QString("UA1"), QString("https://r1/")},
        {QString("ua2"), QString("https://r2/")},
        {std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt},
        {QString("A"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(sources[i].httpUserAgent, expected[i].first) << i;
        EXPECT_EQ(sources[i].httpReferer, expected[i].second) << i;
    }
    // A newline in the stream's name becomes a middle-dot separator.
    EXPECT_EQ(sources[0].label, QString::fromUtf8("Server \u00B7 1080p"));
    // A stream without a name is labelled with the add-on's name.
    EXPECT_EQ(sources[5].label, "Addon");
}

TEST(StremioAddonResolver, CancellingEndsEveryRequestAtOnce)
{
    StremioServer server;
    auto gate = std::make_shared<HttpGate>();
    server.streams("movie", "tt4", HttpAnswer::bytes("{}").stallBeforeHead(gate));
    const auto resolver = resolverFor(server);
    plat::CancelToken token;
    auto outcome = std::make_shared<Outcome>();
    capture(resolver.resolve(film("tt4"), {server.addon()}, token), outcome);
    ASSERT_TRUE(server.server().waitForRequests(server.streamPath("movie", "tt4"), 1));
    // Cancelled while the add-on's answer is held by the gate.
    token.cancel();
    // Well before the 12 s limit.
    EXPECT_TRUE(waitUntil([&] { return outcome->done; }, 5s));
    // A cancelled lookup ends with no sources.
    EXPECT_TRUE(outcome->sources.empty());
    gate->open();
}

TEST(StremioAddonResolver, DebridAddonsGetTheirTokenOnlyUnderTheirServer)
{
    StremioServer server("127.0.0.1", "torrentio");
    const QString base = server.url("");
    server.server().serve("/torrentio/realdebrid=tok-1/stream/movie/tt5.json",
                          jsonAnswer(streamList({playable("https://cdn.example/rd.mkv")})));
    // The stored manifest URL holds a marker, not a token; the token is put into the path only
    // when the request is made.
    const QString stored = DebridAddonUrl::storedManifestUrl(base, "realdebrid", DebridProvider::realDebrid);
    const StreamAddon addon{stored.toLower(), "RD",        stored, StreamAddon::Kind::stremio, true,
                            std::nullopt,     std::nullopt};

    std::vector<DebridCredential> credentials;
    StremioAddonResolver::Environment environment;
    environment.http = trusting(server.server(), StremioAddonResolver::defaultHttpOptions());
    environment.debridAddonBase = base;
    environment.debridCredentials = [&] { return credentials; };
    const StremioAddonResolver resolver(environment);

    // Without a credential for the provider the add-on is not asked at all.
    EXPECT_TRUE(QCoro::waitFor(resolver.resolve(film("tt5"), {addon})).empty());
    EXPECT_TRUE(server.server().requests().empty());

    // The TorBox credential is ignored for this Real-Debrid add-on, and the spaces around the
    // token are trimmed to give "realdebrid=tok-1".
    credentials = {{DebridProvider::torBox, "tb"}, {DebridProvider::realDebrid, " tok-1 "}};
    EXPECT_EQ(urlsOf(QCoro::waitFor(resolver.resolve(film("tt5"), {addon}))),
              QStringList{"https://cdn.example/rd.mkv"});
    ASSERT_EQ(server.server().requests().size(), 1u);

    // The same marker under another server never receives the token.
    StremioServer other("127.0.0.2", "torrentio");
    const QString elsewhere =
        DebridAddonUrl::storedManifestUrl(other.url(""), "realdebrid", DebridProvider::realDebrid);
    const StreamAddon foreign{elsewhere.toLower(), "X",         elsewhere, StreamAddon::Kind::stremio, true,
                              std::nullopt,        std::nullopt};
    // This add-on's base differs from debridAddonBase, so it is neither given the token nor asked.
    EXPECT_TRUE(QCoro::waitFor(resolver.resolve(film("tt5"), {foreign})).empty());
    EXPECT_TRUE(other.server().requests().empty());
}

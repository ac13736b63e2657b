/*
 * Exercises the prefetcher that looks up a title's streams ahead of time, stores the result under
 * a key built from the title, season and episode, and hands it to a later observer. Each test
 * builds a Rig on a fake clock so freshness can be stepped by hand. A test calls prefetch(), waits
 * on cachedKeys() or isInFlight(), then calls observe() and counts add-on requests to tell a cache
 * hit from a fresh lookup. The warm-up it shares with the prefetcher sends a two-byte range
 * request to the first source's server, which the media server records. Rig's destructor waits for
 * warm-ups to end so none outlives a test.
 */
#include "app/Data/Streaming/StreamPrefetcher.h"
#include "app/Data/Streaming/StreamWarmup.h"
#include "tests/app/Data/Streaming/StreamSources/StreamSourcesKit.h"
#include "tests/support/EventLoop.h"

#include "platform/Dispatch/FakeClock.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

using namespace vezl;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

// Both ids are set; an empty IMDb id makes prefetch() do nothing, as the end of the repeat test
// shows.
StreamRequest film(std::int64_t tmdbId, const char* imdbId)
{
    StreamRequest request;
    request.type = ContentType::movie;
    request.tmdbId = tmdbId;
    request.imdbId = QString::fromLatin1(imdbId);
    return request;
}

// One add-on on a TLS server, a second TLS server whose files the sources point at (it counts
// the warm-ups), and a prefetcher over them on a fake clock.
struct Rig {
    // Members are built in declaration order, so clock and addons exist before the warm-up and
    // prefetcher that refer to them, and the prefetcher is destroyed first.
    StremioServer addonServer;
    TestHttpServer media{serverOn("127.0.0.2", true)};
    plat::FakeClock clock;
    // Read through the lambda on every lookup, so a test may replace this list between calls, as
    // the empty-result test does.
    std::vector<StreamAddon> addons{addonServer.addon()};
    StreamWarmup warmup{warmupEnvironment()};
    StreamPrefetcher prefetcher{resolver(), [this] { return addons; }, &warmup, clock};

    // No request may outlive the test: the process would end under a live network thread.
    ~Rig()
    {
        // Only warm-ups are waited for here; observeOnce waits for its own handle.
        EXPECT_TRUE(waitUntil([&] { return warmup.running() == 0; }));
    }

    StreamWarmup::Environment warmupEnvironment()
    {
        StreamWarmup::Environment environment;
        // Warm-ups go to the media server, so that server's certificate is the one trusted.
        environment.http = trusting(media, StreamWarmup::defaultHttpOptions());
        environment.clock = &clock;
        return environment;
    }
    StremioAddonResolver resolver()
    {
        StremioAddonResolver::Environment environment;
        environment.http = trusting(addonServer.server(), StremioAddonResolver::defaultHttpOptions());
        return StremioAddonResolver(environment);
    }
    std::string mediaUrl(const std::string& path) const { return media.url(path); }
    void serveFilm(const std::string& imdbId, const std::vector<std::string>& paths)
    {
        std::vector<nlohmann::json> streams;
        // Each path becomes one playable stream on the media server, in the given order,
        // duplicates included.
        for (const auto& path : paths) streams.push_back(playable(mediaUrl(path)));
        addonServer.streams("movie", imdbId, streamList(streams));
    }
    // Counts requests to the stream path, so an observation served from the cache leaves it
    // unchanged.
    std::size_t asked(const std::string& imdbId) const { return addonServer.requestCount("movie", imdbId); }

    // The one result an observation delivers.
    std::optional<HlsStreamResolveResult> observeOnce(const StreamRequest& request)
    {
        // Shared so that a callback still pending after a 15 s timeout writes into live storage
        // rather than a dead frame.
        auto delivered = std::make_shared<std::vector<HlsStreamResolveResult>>();
        auto handle = prefetcher.observe(request, {}, std::nullopt, [delivered](HlsStreamResolveResult result) {
            delivered->push_back(std::move(result));
        });
        if (!waitUntil([&] { return handle.isFinished(); }, 15s)) return std::nullopt;
        // An observation must deliver exactly one result; more would break callers that expect one
        // answer.
        EXPECT_EQ(delivered->size(), 1u);
        return delivered->empty() ? std::nullopt : std::optional(delivered->front());
    }
    bool prefetched(const StreamRequest& request)
    {
        // Polls, since the entry is stored only when the background lookup finishes.
        return waitUntil([&] { return prefetcher.cachedKeys().contains(StreamPrefetcher::key(request)); }, 15s);
    }
};

} // namespace

// Tmdb id, season and episode are joined by colons, with empty fields for missing ones: 550 with
// no season gives "550::". Without a tmdb id the IMDb id takes its place.
TEST(StreamPrefetcher, KeysJoinTheTitleWithSeasonAndEpisode)
{
    StreamRequest request = film(550, "tt0137523");
    EXPECT_EQ(StreamPrefetcher::key(request), "550::");
    request.type = ContentType::tv; // the content type is not part of the key
    EXPECT_EQ(StreamPrefetcher::key(request), "550::");
    request.season = 2;
    request.episode = 13;
    EXPECT_EQ(StreamPrefetcher::key(request), "550:2:13");
    request.tmdbId.reset();
    EXPECT_EQ(StreamPrefetcher::key(request), "tt0137523:2:13");
}

TEST(StreamPrefetcher, AnObservationTakesAFreshPrefetchOnceAndWarmsTheFirstServer)
{
    Rig rig;
    // Only the first path is served; the warm-up targets the first source, so the other paths need
    // no answer.
    rig.media.serve("/first.m3u8", HttpAnswer::bytes("#EXTM3U\n"));
    // The repeated "/first.m3u8" is dropped: the observation below sees two sources.
    rig.serveFilm("tt1", {"/first.m3u8", "/second.mp4", "/first.m3u8"});
    const auto request = film(1, "tt1");

    rig.prefetcher.prefetch(request);
    ASSERT_TRUE(rig.prefetched(request));
    EXPECT_FALSE(rig.prefetcher.isInFlight("1::"));
    ASSERT_TRUE(rig.media.waitForRequests("/first.m3u8", 1));
    // The warm-up asks for bytes 0 and 1 only.
    EXPECT_EQ(rig.media.requests("/first.m3u8").at(0).header("Range"), "bytes=0-1");

    // Taking the fresh entry removes it from the cache, and the add-on stays at one request.
    const auto taken = rig.observeOnce(request);
    ASSERT_TRUE(taken);
    EXPECT_EQ(urlsOf(taken->sources),
              (QStringList{QString::fromStdString(rig.mediaUrl("/first.m3u8")),
                           QString::fromStdString(rig.mediaUrl("/second.mp4"))}));
    EXPECT_FALSE(taken->errorMessage);
    EXPECT_EQ(rig.asked("tt1"), 1u);
    EXPECT_TRUE(rig.prefetcher.cachedKeys().isEmpty());

    // Used once: the next observation asks the add-ons, and neither stores nor warms.
    const auto again = rig.observeOnce(request);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->sources.size(), 2u);
    EXPECT_EQ(rig.asked("tt1"), 2u);
    EXPECT_TRUE(rig.prefetcher.cachedKeys().isEmpty());
}

TEST(StreamPrefetcher, RunningAndFreshPrefetchesAreNotRepeated)
{
    Rig rig;
    // The gate holds the add-on's answer before its headers, keeping the prefetch in flight until
    // opened.
    auto gate = std::make_shared<HttpGate>();
    rig.addonServer.streams("movie", "tt2",
                            jsonAnswer(streamList({playable(rig.mediaUrl("/a.mkv"))})).stallBeforeHead(gate));
    const auto request = film(2, "tt2");

    rig.prefetcher.prefetch(request);
    // A second prefetch of a running key starts no new request; only one request reaches the
    // server below.
    rig.prefetcher.prefetch(request);
    EXPECT_TRUE(rig.prefetcher.isInFlight("2::"));
    ASSERT_TRUE(rig.addonServer.server().waitForRequests(rig.addonServer.streamPath("movie", "tt2"), 1));

    // An observation does not wait for the running prefetch: it asks on its own.
    auto delivered = std::make_shared<int>(0);
    auto handle = rig.prefetcher.observe(request, {}, 1080, [delivered](HlsStreamResolveResult) { ++*delivered; });
    // The observation's own request is the second one at the add-on.
    ASSERT_TRUE(rig.addonServer.server().waitForRequests(rig.addonServer.streamPath("movie", "tt2"), 2));
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return handle.isFinished(); }, 15s));
    EXPECT_EQ(*delivered, 1);
    // The prefetch stores its result only once the gate opens.
    ASSERT_TRUE(rig.prefetched(request));
    EXPECT_EQ(rig.asked("tt2"), 2u);

    // At 89 s the entry is still fresh and a prefetch does nothing; one more second makes it
    // stale.
    rig.clock.advance(89s);
    rig.prefetcher.prefetch(request); // still fresh
    EXPECT_FALSE(rig.prefetcher.isInFlight("2::"));

    rig.clock.advance(1s);
    // Stale now: an observation ignores the entry and leaves it where it is.
    ASSERT_TRUE(rig.observeOnce(request));
    EXPECT_EQ(rig.asked("tt2"), 3u);
    // The stale entry stays listed; only a new prefetch replaces it.
    EXPECT_EQ(rig.prefetcher.cachedKeys(), QStringList{"2::"});

    rig.prefetcher.prefetch(request); // asks again and replaces the entry
    EXPECT_TRUE(rig.prefetcher.isInFlight("2::"));
    ASSERT_TRUE(waitUntil([&] { return !rig.prefetcher.isInFlight("2::"); }, 15s));
    EXPECT_EQ(rig.asked("tt2"), 4u);
    ASSERT_TRUE(rig.observeOnce(request)); // fresh again: served from the cache
    EXPECT_EQ(rig.asked("tt2"), 4u);

    rig.prefetcher.prefetch(film(3, "")); // no IMDb id: nothing
    EXPECT_FALSE(rig.prefetcher.isInFlight("3::"));
}

// Nine titles are stored in turn; with room for eight, the first key "1::" is the one dropped.
TEST(StreamPrefetcher, KeepsTheEightMostRecentlyStoredKeys)
{
    Rig rig;
    QStringList keys;
    for (int i = 1; i <= 9; ++i) {
        const std::string imdbId = "tt" + std::to_string(100 + i);
        rig.serveFilm(imdbId, {"/" + std::to_string(i) + ".mkv"});
        const auto request = film(i, imdbId.c_str());
        rig.prefetcher.prefetch(request);
        ASSERT_TRUE(rig.prefetched(request));
        keys.append(StreamPrefetcher::key(request));
    }
    EXPECT_EQ(rig.prefetcher.cachedKeys(), keys.mid(1));

    // Storing a kept key again (once stale) moves it to the end.
    rig.clock.advance(90s);
    const auto third = film(3, "tt103");
    rig.prefetcher.prefetch(third);
    // The renewed "3::" moves to the end once, without a second copy, and the count stays at
    // eight.
    ASSERT_TRUE(waitUntil([&] { return rig.prefetcher.cachedKeys().last() == "3::"; }, 15s));
    EXPECT_EQ(rig.prefetcher.cachedKeys().size(), 8);
    EXPECT_EQ(rig.prefetcher.cachedKeys().count("3::"), 1);
}

TEST(StreamPrefetcher, EmptyResultsCarryTheirMessageAndAreNotStored)
{
    Rig rig;
    // A 404 from the add-on yields no sources, so nothing is stored.
    rig.addonServer.streams("movie", "tt7", HttpAnswer::status(404));
    const auto request = film(7, "tt7");

    rig.prefetcher.prefetch(request);
    ASSERT_TRUE(waitUntil([&] { return !rig.prefetcher.isInFlight("7::"); }, 15s));
    EXPECT_TRUE(rig.prefetcher.cachedKeys().isEmpty());

    const auto nothingFound = rig.observeOnce(request);
    ASSERT_TRUE(nothingFound);
    EXPECT_TRUE(nothingFound->sources.empty());
    // An empty lookup carries notFoundMessage instead of an empty list with no reason.
    EXPECT_EQ(nothingFound->errorMessage, StreamPrefetcher::notFoundMessage);
    EXPECT_EQ(*nothingFound->errorMessage, QString::fromUtf8("لم يعثر أي إضافة على مصدر لهذا العنوان"));

    // An m3u-kind add-on and a disabled one count as no add-on, so both lists give the other
    // message without a request.
    StreamAddon m3u = rig.addons[0];
    m3u.kind = StreamAddon::Kind::m3u;
    StreamAddon off = rig.addons[0];
    off.enabled = false;
    for (const auto& addons : {std::vector<StreamAddon>{}, std::vector<StreamAddon>{m3u, off}}) {
        rig.addons = addons;
        const auto noAddon = rig.observeOnce(request);
        ASSERT_TRUE(noAddon);
        EXPECT_TRUE(noAddon->sources.empty());
        EXPECT_EQ(noAddon->errorMessage, QString::fromUtf8("أضِف إضافة بث لتشغيل هذا العنوان"));
    }
    // One request from the prefetch and one from the first observation; the loop asked nothing.
    EXPECT_EQ(rig.asked("tt7"), 2u);
}

TEST(StreamPrefetcher, CancellingAnObservationDeliversNothing)
{
    Rig rig;
    auto gate = std::make_shared<HttpGate>();
    rig.addonServer.streams("movie", "tt8",
                            jsonAnswer(streamList({playable(rig.mediaUrl("/a.mkv"))})).stallBeforeHead(gate));
    auto delivered = std::make_shared<int>(0);
    auto handle =
        rig.prefetcher.observe(film(8, "tt8"), {}, std::nullopt, [delivered](HlsStreamResolveResult) { ++*delivered; });
    ASSERT_TRUE(rig.addonServer.server().waitForRequests(rig.addonServer.streamPath("movie", "tt8"), 1));
    // The add-on's answer is still held by the gate when the observation is cancelled.
    handle.cancel();
    // The lookup ends at once instead of waiting for the add-on's 12 s limit.
    EXPECT_TRUE(waitUntil([&] { return handle.isFinished(); }, 5s));
    gate->open();
    // Gives a late answer time to arrive; the callback must still not run.
    spinFor(100ms);
    EXPECT_EQ(*delivered, 0);

    // A prefetched result is taken out of the cache even when its observer stops before it runs.
    rig.serveFilm("tt9", {"/b.mkv"});
    const auto request = film(9, "tt9");
    rig.prefetcher.prefetch(request);
    ASSERT_TRUE(rig.prefetched(request));
    auto cached =
        rig.prefetcher.observe(request, {}, std::nullopt, [delivered](HlsStreamResolveResult) { ++*delivered; });
    // Cancelled at once, before the callback could run.
    cached.cancel();
    ASSERT_TRUE(waitUntil([&] { return cached.isFinished(); }));
    EXPECT_EQ(*delivered, 0);
    EXPECT_TRUE(rig.prefetcher.cachedKeys().isEmpty());
}

TEST(StreamPrefetcher, ResolvesDubbedItemsThroughTheAddons)
{
    Rig rig;
    // Dubbed films are asked under "atoons:<slug>:<id>"; the episode argument is not part of a
    // film's id.
    rig.addonServer.streams("movie", "atoons:toy-story:42", streamList({playable("https://cdn.example/film.mp4")}));
    // Dubbed episodes add the episode number: ("dragon", "7", "12") asks for "atoons:dragon:7:12".
    rig.addonServer.streams(
        "series", "atoons:dragon:7:12",
        streamList({playable("https://cdn.example/e12.m3u8"), playable("https://cdn.example/e12b.m3u8")}));

    const auto movie = QCoro::waitFor(rig.prefetcher.resolveDubbed("toy-story", "42", "1", DubbedKind::movie));
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->url, "https://cdn.example/film.mp4");
    const auto episode = QCoro::waitFor(rig.prefetcher.resolveDubbed("dragon", "7", "12", DubbedKind::series));
    ASSERT_TRUE(episode);
    // Only the first of the episode's two sources is returned.
    EXPECT_EQ(episode->url, "https://cdn.example/e12.m3u8");
    // Episode 13 has no answer, so nothing is returned, and dubbed lookups never fill the cache.
    EXPECT_FALSE(QCoro::waitFor(rig.prefetcher.resolveDubbed("dragon", "7", "13", DubbedKind::series)));
    EXPECT_TRUE(rig.prefetcher.cachedKeys().isEmpty());
}

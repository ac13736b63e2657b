/*
 * Runs IPTVRepository against a local test HTTP server, with a fake scheduler standing in for the
 * clock. Harness builds a repository with fixed timeouts and an optional body cap, and runs each
 * task to its end, releasing each retry pause by advancing the fake clock. The tests cover trying
 * each source twice before moving to the next, which error a failed load throws, caching rails
 * until the sources change or a reload is forced, and search ranking, its cap and its loading on
 * demand. They also cover cancellation, destroying the repository mid-load, and a 100,000-entry
 * list that must not hold the main thread for long.
 */
#include "app/Data/LiveTV/IPTVError.h"
#include "app/Data/LiveTV/IPTVRepository.h"
#include "tests/app/Data/LiveTV/LiveTVTestKit.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TaskOutcome.h"
#include "tests/support/TestHttpServer.h"

#include "platform/Dispatch/FakeScheduler.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vezl;
using vezl::test::namesOf;
using namespace std::chrono_literals;
using vezl::test::captureInto;
using vezl::test::HttpAnswer;
using vezl::test::HttpGate;
using vezl::test::Outcome;
using vezl::test::TestHttpServer;

namespace {

// The pause expected between two attempts on one address; Harness::run advances the fake clock by
// exactly this much for each pause.
constexpr auto kPause = 600ms;

std::string playlist(const std::vector<std::string>& names)
{
    std::string out = "#EXTM3U\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
        out += "#EXTINF:-1 tvg-id=\"C" + std::to_string(i) + ".ae\" group-title=\"General\"," + names[i] + "\n";
        out += "https://cdn.example/" + std::to_string(i) + ".m3u8\n";
    }
    return out;
}

// Served with a playlist content type; the HTML cases differ from it in both body and type.
HttpAnswer m3u(std::string body) { return HttpAnswer::bytes(std::move(body), "audio/x-mpegurl"); }

// The repository made here points at this scheduler, so a Harness must outlive every repository it
// makes; the tests declare it first for that reason.
struct Harness {
    TestHttpServer server;
    plat::FakeScheduler scheduler;
    int pauses = 0; // retry pauses waited out

    std::unique_ptr<IPTVRepository> repository(std::optional<std::size_t> cap = std::nullopt)
    {
        IPTVRepository::Environment environment;
        environment.scheduler = &scheduler;
        environment.transfer.idleTimeout = 20s;
        environment.transfer.totalTimeout = 60s;
        if (cap) environment.transfer.maxBodyBytes = *cap;
        return std::make_unique<IPTVRepository>(environment);
    }

    QString url(const char* path) const { return QString::fromStdString(server.url(path)); }

    // Runs the task to its end, waiting out each retry pause on the fake clock.
    template <typename T>
    Outcome<T> run(QCoro::Task<T> task)
    {
        // The outcome is shared with the runner, which fills it when the task ends.
        auto outcome = std::make_shared<Outcome<T>>();
        auto runner = captureInto(std::move(task), outcome);
        // Each turn waits until the task ends or a pause is pending; a pending pause is counted
        // and released by advancing kPause. If neither happens within 30 s, the loop stops with a
        // failure instead of hanging.
        while (!outcome->done) {
            const bool moved = test::waitUntil([&] { return outcome->done || scheduler.pendingCount() > 0; }, 30s);
            EXPECT_TRUE(moved) << "the task neither ended nor paused";
            if (!moved) break;
            if (!outcome->done) {
                ++pauses;
                scheduler.advance(kPause);
            }
        }
        return *outcome;
    }
};

} // namespace

// The first address answers 404 twice, the second a playlist: two attempts 600 ms apart on the
// first, then the second at once; the browser User-Agent goes with each request.
TEST(IPTVRepository, TriesEachAddressTwiceThenTheNext)
{
    Harness h;
    h.server.serve("/gone.m3u", HttpAnswer::status(404));
    h.server.serve("/list.m3u", m3u(playlist({"MBC 1"})));
    auto repository = h.repository();
    // /never.m3u is not served; it must never be requested, because /list.m3u already loads.
    repository->setUserSources({h.url("/gone.m3u"), h.url("/list.m3u"), h.url("/never.m3u")});

    auto outcome = std::make_shared<Outcome<std::vector<LiveRail>>>();
    auto runner = captureInto(repository->loadRails(false), outcome);
    ASSERT_TRUE(h.server.waitForRequests("/gone.m3u", 1));
    // Once the first attempt fails, exactly one pause is pending on the fake scheduler.
    ASSERT_TRUE(test::waitUntil([&] { return h.scheduler.pendingCount() == 1; }));
    // Advancing 1 ms short of the pause must not release the second attempt; the real-time spin
    // gives the server time to show any early request.
    h.scheduler.advance(kPause - 1ms);
    test::spinFor(30ms);
    EXPECT_EQ(h.server.requests("/gone.m3u").size(), 1u) << "the second attempt came before 600 ms";
    // The last millisecond releases the second attempt; its 404 moves the load on to /list.m3u
    // with no further pause.
    h.scheduler.advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));

    ASSERT_FALSE(outcome->error);
    ASSERT_EQ(outcome->value->size(), 1u);
    EXPECT_EQ(namesOf((*outcome->value)[0].channels), (std::vector<QString>{"MBC 1"}));
    EXPECT_EQ(h.server.requests("/gone.m3u").size(), 2u);
    EXPECT_EQ(h.server.requests("/list.m3u").size(), 1u);
    EXPECT_TRUE(h.server.requests("/never.m3u").empty());
    // After success, no pause is left pending on the scheduler.
    EXPECT_EQ(h.scheduler.pendingCount(), 0u);
    EXPECT_EQ(h.server.requests("/list.m3u")[0].header("User-Agent"), std::string(IPTVRepository::kBrowserUserAgent));
}

TEST(IPTVRepository, AnHtmlPageIsAFailedAttempt)
{
    Harness h;
    // By the counts checked below, the enqueued HTML answer is used for the first request and the
    // served playlist for the second, so the load costs one failed attempt and one pause.
    h.server.enqueue("/list.m3u", HttpAnswer::bytes("<html><body>Please log in</body></html>", "text/html"));
    h.server.serve("/list.m3u", m3u(playlist({"Dubai TV"})));
    auto repository = h.repository();
    repository->setUserSources({h.url("/list.m3u")});
    const auto outcome = h.run(repository->loadRails(false));
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(outcome.value->size(), 1u);
    EXPECT_EQ(h.pauses, 1);
    EXPECT_EQ(h.server.requests("/list.m3u").size(), 2u);
}

// When nothing loads, the last attempt's error is thrown; nothing is fetched that need not be.
TEST(IPTVRepository, ThrowsTheLastAttemptsError)
{
    using Kind = IPTVError::Kind;
    // requests counts every request the server saw on any path, and pauses counts the pauses
    // Harness waited out. For example, "the last address decides" gives two 503s with one pause,
    // then two HTML pages with a second pause: 4 requests, 2 pauses, and the error of the HTML
    // page. The file address and the refused connection still make two attempts with a pause
    // between them, though the server sees no request. When no source is a URL, nothing is
    // attempted at all.
    struct Case {
        const char* label;
        std::vector<std::string> paths; // served paths, or full addresses when not starting with "/"
        Kind kind;
        std::size_t requests;
        int pauses;
    } cases[] = {
        {"a 503 twice", {"/busy"}, Kind::badServerResponse, 2, 1},
        {"an HTML page twice", {"/html"}, Kind::cannotParseResponse, 2, 1},
        // The cap refuses it again on every try: it is fetched once.
        {"a playlist over the cap", {"/huge"}, Kind::tooLarge, 1, 0},
        {"over the cap, then the next address", {"/huge", "/busy"}, Kind::badServerResponse, 3, 1},
        {"the last address decides", {"/busy", "/html"}, Kind::cannotParseResponse, 4, 2},
        {"a refused connection",
         {"http://127.0.0.1:" + std::to_string(test::closedPort()) + "/x.m3u"},
         Kind::transfer,
         0,
         1},
        {"a local file is never read", {"file:///etc/passwd"}, Kind::transfer, 0, 1},
        {"nor is one a redirect names", {"/to-file"}, Kind::transfer, 2, 1},
        {"no address is a URL", {"", "http://[::1/x"}, Kind::cannotLoadFromNetwork, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Harness h;
        h.server.serve("/busy", HttpAnswer::status(503));
        h.server.serve("/html", HttpAnswer::bytes("<html>#EXTM3U</html>", "text/html"));
        h.server.serve("/huge", m3u(playlist(std::vector<std::string>(2000, "Channel"))));
        h.server.serve("/to-file", HttpAnswer::redirect(302, "file:///etc/passwd"));
        // A 64 KiB cap. At about 90 bytes per entry, the 2000-entry /huge playlist is about 180
        // KB, well over it.
        auto repository = h.repository(64 * 1024);
        QStringList sources;
        // rfind('/', 0) == 0 is a starts-with test: a leading slash names a path on the test
        // server, and anything else is passed on exactly as written.
        for (const auto& p : c.paths) sources << (p.rfind('/', 0) == 0 ? h.url(p.c_str()) : QString::fromStdString(p));
        repository->setUserSources(sources);
        const auto outcome = h.run(repository->loadRails(false));
        const auto* error = outcome.errorAs<IPTVError>();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->kind(), c.kind) << error->what();
        EXPECT_EQ(h.server.requests().size(), c.requests);
        EXPECT_EQ(h.pauses, c.pauses);
        // The error text must not repeat the local file path, whether it came from the address
        // itself or from a redirect.
        EXPECT_EQ(std::string(error->what()).find("passwd"), std::string::npos);
        // A failed load leaves no channels behind.
        EXPECT_TRUE(repository->allChannels().empty());
    }
}

TEST(IPTVRepository, RailsAreCachedUntilTheSourcesChangeOrAReloadIsForced)
{
    Harness h;
    h.server.serve("/a.m3u", m3u(playlist({"MBC 1", "MBC 2"})));
    h.server.serve("/b.m3u", m3u(playlist({"Rotana Cinema"})));
    auto repository = h.repository();

    // With no sources, the load returns no rails and makes no request.
    EXPECT_EQ(h.run(repository->loadRails(false)).value->size(), 0u) << "no sources: nothing to load";
    repository->setUserSources({h.url("/a.m3u")});
    const auto first = h.run(repository->loadRails(false));
    ASSERT_TRUE(first.value);
    EXPECT_EQ(*h.run(repository->loadRails(false)).value, *first.value);
    // Setting the same list again keeps the cache, so /a.m3u is still requested only once.
    repository->setUserSources({h.url("/a.m3u")});
    EXPECT_EQ(*h.run(repository->loadRails(false)).value, *first.value);
    EXPECT_EQ(h.server.requests("/a.m3u").size(), 1u);

    // A forced reload fetches again, even with unchanged sources and cached rails.
    h.run(repository->loadRails(true));
    EXPECT_EQ(h.server.requests("/a.m3u").size(), 2u);

    // A different list drops the cached rails but keeps the last load's channels until a new load
    // replaces them.
    repository->setUserSources({h.url("/b.m3u"), h.url("/a.m3u")});
    EXPECT_FALSE(repository->cachedRails());
    EXPECT_EQ(repository->allChannels().size(), 2u) << "the last load's channels stay for searching";
    const auto second = h.run(repository->loadRails(false));
    EXPECT_EQ(namesOf((*second.value)[0].channels), (std::vector<QString>{"Rotana Cinema"}));

    // A forced reload whose text holds no usable channel changes nothing.
    h.server.serve("/b.m3u", m3u("#EXTM3U\n#EXTINF:-1,Plain\nhttp://cdn.example/plain.m3u8\n"));
    // The new body's only entry has a plain http address, which the parser drops, so the forced
    // load returns no rails while the earlier rails and channels stay.
    EXPECT_TRUE(h.run(repository->loadRails(true)).value->empty());
    ASSERT_NE(repository->cachedRails(), nullptr);
    EXPECT_EQ(*repository->cachedRails(), *second.value);
    EXPECT_EQ(namesOf(repository->allChannels()), (std::vector<QString>{"Rotana Cinema"}));
}

TEST(IPTVRepository, SearchPutsPrefixMatchesFirst)
{
    Harness h;
    h.server.serve("/a.m3u",
                   m3u(playlist({"Al Jazeera", "MBC 1", "Emb Channel", "mbc drama", "الجزيرة مباشر", "قناة الجزيرة",
                                 "Ｗide", "Çanal", "Straße TV"})));
    auto repository = h.repository();
    repository->setUserSources({h.url("/a.m3u")});
    h.run(repository->loadRails(false));

    struct Case {
        const char* query;
        std::vector<const char*> names;
    } cases[] = {
        {"  MB\t", {"MBC 1", "mbc drama", "Emb Channel"}},
        {"m", {}},
        {"\xE3\x80\x80 ", {}},
        {"الجزيرة", {"الجزيرة مباشر", "قناة الجزيرة"}},
        {"جزيرة", {"الجزيرة مباشر", "قناة الجزيرة"}},
        {"AL JAZ", {"Al Jazeera"}},
        {"ｗi", {"Ｗide"}},
        {"ÇA", {"Çanal"}},
        {"straße", {"Straße TV"}},
        {"nothing like it", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        std::vector<QString> expected;
        for (const char* name : c.names) expected.push_back(QString::fromUtf8(name));
        EXPECT_EQ(namesOf(*h.run(repository->searchChannels(QString::fromUtf8(c.query))).value), expected);
    }
    // Every search reuses the channels from the single load above.
    EXPECT_EQ(h.server.requests().size(), 1u);
}

TEST(IPTVRepository, SearchIsCappedAtThreeHundred)
{
    Harness h;
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) names.push_back("Sport " + std::to_string(i));
    for (int i = 0; i < 400; ++i) names.push_back("Best Sports " + std::to_string(i));
    // After the rotate, the 400 names containing sport only inside a word come first, followed by
    // Sport 0 through Sport 399, with Sportif in place of Sport 350. The 300 prefix matches kept
    // are therefore Sport 0 to Sport 299 in list order, and Sportif, the 351st, falls past the
    // cap.
    names[350] = "Sportif";
    std::rotate(names.begin(), names.begin() + 400, names.end()); // the inner matches come first
    h.server.serve("/a.m3u", m3u(playlist(names)));
    auto repository = h.repository();
    repository->setUserSources({h.url("/a.m3u")});

    // A search before any load loads first.
    const auto found = *h.run(repository->searchChannels("sport")).value;
    ASSERT_EQ(found.size(), 300u);
    EXPECT_EQ(found.front().name, "Sport 0");
    EXPECT_EQ(found.back().name, "Sport 299");
    EXPECT_EQ(h.server.requests("/a.m3u").size(), 1u);
    // "best sp" has 400 prefix matches, which the same cap cuts to 300.
    const auto rest = *h.run(repository->searchChannels("best sp")).value;
    EXPECT_EQ(rest.size(), 300u);
}

TEST(IPTVRepository, SearchLoadsOnlyWhenNothingWasLoaded)
{
    Harness h;
    h.server.serve("/a.m3u", m3u(playlist({"MBC 1"})));
    h.server.serve("/dead.m3u", HttpAnswer::status(500));
    auto repository = h.repository();
    repository->setUserSources({h.url("/dead.m3u")});
    // A one-character query returns before any load, so the dead source is not requested.
    EXPECT_TRUE(h.run(repository->searchChannels("x")).value->empty());
    EXPECT_TRUE(h.server.requests().empty()) << "a one-character query loads nothing";
    // A longer query loads; the 500 answers fail the load, and the search still returns an empty
    // value, not an error.
    const auto failed = h.run(repository->searchChannels("mbc"));
    EXPECT_FALSE(failed.error) << "a failed load is not the search's error";
    EXPECT_TRUE(failed.value->empty());

    repository->setUserSources({h.url("/a.m3u")});
    h.run(repository->loadRails(false));
    // After one good load, switching to the dead source clears only the cached rails; a search
    // still answers from the loaded channels.
    repository->setUserSources({h.url("/dead.m3u")});
    h.server.clearRequests();
    EXPECT_EQ(namesOf(*h.run(repository->searchChannels("mbc")).value), (std::vector<QString>{"MBC 1"}));
    EXPECT_TRUE(h.server.requests().empty()) << "searches answer from the last load's channels";
}

TEST(IPTVRepository, CancellingALoadEndsItAsCancelled)
{
    Harness h;
    auto gate = std::make_shared<HttpGate>();
    // stallBeforeHead holds the response until the gate opens, so the request is still in flight
    // when the token is cancelled.
    h.server.serve("/slow.m3u", m3u(playlist({"MBC 1"})).stallBeforeHead(gate));
    auto repository = h.repository();
    repository->setUserSources({h.url("/slow.m3u")});
    plat::CancelToken token;
    auto outcome = std::make_shared<Outcome<std::vector<LiveRail>>>();
    auto runner = captureInto(repository->loadRails(false, token), outcome);
    ASSERT_TRUE(h.server.waitForRequests("/slow.m3u", 1));
    // The load must end as cancelled while the server still stalls; the gate opens only
    // afterwards, so the server can finish its stalled answer.
    token.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    gate->open();
    EXPECT_NE(outcome->errorAs<plat::CancellationError>(), nullptr);
    EXPECT_FALSE(repository->cachedRails());
    // Cancellation starts no retry: the server sees exactly one request.
    EXPECT_EQ(h.server.requests("/slow.m3u").size(), 1u);
}

TEST(IPTVRepository, DestroyedWhileLoadingFinishesSafely)
{
    Harness h;
    auto gate = std::make_shared<HttpGate>();
    h.server.serve("/slow.m3u", m3u(playlist({"MBC 1"})).stallBeforeHead(gate));
    auto repository = h.repository();
    repository->setUserSources({h.url("/slow.m3u")});
    auto outcome = std::make_shared<Outcome<std::vector<LiveRail>>>();
    auto runner = captureInto(repository->loadRails(false), outcome);
    ASSERT_TRUE(h.server.waitForRequests("/slow.m3u", 1));
    // The repository is destroyed while its request hangs; the task must still finish once the
    // answer arrives and deliver the rails parsed from it.
    repository.reset();
    gate->open();
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->value);
    EXPECT_EQ(outcome->value->size(), 1u);
}

namespace {

// CPU time the calling thread has used; unlike wall time, it does not grow while a loaded
// machine leaves the thread waiting for a core.
std::chrono::nanoseconds threadCpuTime()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // The seconds and nanoseconds from clock_gettime are summed into one duration.
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

std::string largePlaylist(int entries)
{
    // Entry i takes countries[i % 8], groups[i % 7] and names[i % 8]. Entry 11, for example, uses
    // names[3] and countries[3], so its parsed name is the Arabic name followed by " 11" once the
    // (720p) tag is removed; the search in longestMainThreadWork expects that name first.
    static const char* countries[] = {"ae", "sa", "us", "fr", "eg", "gb", "de", "qa"};
    static const char* groups[] = {"News", "Sports", "Movies", "Kids", "General;Entertainment", "Music", "Undefined"};
    static const char* names[] = {"MBC", "Rotana", "Sky", "قناة", "beIN Sports", "Channel", "الجزيرة", "TF1"};
    std::string out = "#EXTM3U x-tvg-url=\"https://epg.example/guide.xml\"\n";
    // Reserving about 160 bytes per entry avoids repeated growth across 100,000 appends.
    out.reserve(static_cast<std::size_t>(entries) * 160);
    for (int i = 0; i < entries; ++i) {
        const std::string n = std::to_string(i);
        out += "#EXTINF:-1 tvg-id=\"Ch" + n + "." + countries[i % 8] + "@SD\" tvg-logo=\"https://img.example/logos/" +
            n + ".png\" group-title=\"" + groups[i % 7] + "\"," + names[i % 8] + " " + n + " (720p)\n";
        // Every tenth entry also carries an option line, so the option path is timed too.
        if (i % 10 == 0) out += "#EXTVLCOPT:http-user-agent=Player/1.0\n";
        out += "https://cdn" + std::to_string(i % 50) + ".example/live/" + n + "/index.m3u8\n";
    }
    return out;
}

// The longest stretch of main-thread work between two turns of its event loop while a fresh
// repository loads the list and searches it once.
std::chrono::nanoseconds longestMainThreadWork(Harness& h, const std::string& path)
{
    // A 32 MiB cap, above the list's size: at roughly 170 bytes per entry, 100,000 entries come to
    // about 17 MB.
    auto repository = h.repository(32u << 20);
    repository->setUserSources({h.url(path.c_str())});
    std::chrono::nanoseconds last = threadCpuTime();
    std::chrono::nanoseconds longest{0};
    QTimer ticker;
    // The 2 ms timer fires only when the event loop turns, so the CPU time between two ticks
    // bounds the work done in a single turn.
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = threadCpuTime();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start();
    auto outcome = std::make_shared<Outcome<std::vector<LiveRail>>>();
    auto runner = captureInto(repository->loadRails(false), outcome);
    // A real-time wait of up to 60 s, since parsing 100,000 entries takes real time.
    EXPECT_TRUE(test::waitUntil([&] { return outcome->done; }, 60s));
    const auto search = h.run(repository->searchChannels(QString::fromUtf8("قناة 11")));
    ticker.stop();

    EXPECT_FALSE(outcome->error);
    // At least five rails come from the mixed groups and countries; the exact layout is checked by
    // the curation tests.
    EXPECT_GE(outcome->value.value_or(std::vector<LiveRail>{}).size(), 5u);
    // Every one of the 100,000 entries must survive parsing: each has its own https address and a
    // name with no adult marker.
    EXPECT_EQ(repository->allChannels().size(), 100000u);
    EXPECT_TRUE(search.value && !search.value->empty() && search.value->front().name == QString::fromUtf8("قناة 11"));
    return longest;
}

} // namespace

// A 100,000-entry list is fetched, parsed and curated while the main thread stays free: between
// two turns of its event loop the main thread never works for more than 50 ms. On a loaded
// machine a page fault can stall any thread now and then, so a second load decides a miss.
// Sanitizer builds run every instruction several times slower; parsing on the main thread would
// still take seconds there.
TEST(IPTVRepository, LargePlaylistLeavesTheMainThreadFree)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr auto bound = 500ms;
#else
    constexpr auto bound = 50ms;
#endif
    Harness h;
    h.server.serve("/big.m3u", m3u(largePlaylist(100000)));
    auto longest = longestMainThreadWork(h, "/big.m3u");
    // A miss triggers a second full run on the same server, and the smaller of the two results is
    // checked, so one stall alone does not fail the test.
    if (longest >= bound) longest = std::min(longest, longestMainThreadWork(h, "/big.m3u"));
    EXPECT_LT(longest, bound) << "the main thread worked "
                              << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()
                              << " ms without turning its event loop";
}

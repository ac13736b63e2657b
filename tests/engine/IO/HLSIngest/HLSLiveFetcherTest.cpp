/*
 * Checks the live HLS fetcher's retry, time-out, key-caching and cancellation rules against a
 * loopback HTTP server. Each case builds a Rig: a server, a stepping clock that records each pause
 * the fetcher asks for, a cancel token and the fetcher. outcome turns a call's result or exception
 * into a short string, so each case can list its answers, expected result and expected pauses.
 * Playlists retry with growing pauses inside a twelve-second budget, segments get three attempts
 * and keys are fetched once per URL. A cancelled token ends a request that hangs and refuses the
 * next one.
 */
#include "engine/IO/HLSIngest/HLSLiveFetcher.h"

#include "engine/IO/HLSIngest/HLSIngestError.h"
#include "engine/IO/HLSIngest/HLSTransportError.h"
#include "tests/engine/IO/HLSIngest/LiveHlsTestKit.h"
#include "tests/support/EngineLogCapture.h"

#include <gtest/gtest.h>

#include <future>

using namespace brisen;
using namespace vezl::test;
using namespace vezl::test::hls;
using Ms = std::vector<std::chrono::milliseconds>;

namespace {

const std::string kPlaylist = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\na.ts\n";

// A request's idle time-out runs on real time, and a loaded machine can keep the loopback server
// from answering for hundreds of milliseconds. Only a case with a stalled answer shortens it, and
// then only as far as its other answers allow.
constexpr auto kAllAnswer = HLSIngestTimings{}.requestIdleTimeout; // no answer stalls
constexpr auto kAllStall = 200ms; // a late answer is a stall all the same
constexpr auto kSomeStall = 1s; // the answers that do not stall must beat it

// Members are built in declaration order, so clock and token exist before they are passed to the
// fetcher's constructor.
struct Rig {
    TestHttpServer server;
    std::shared_ptr<SteppingIngestClock> clock = std::make_shared<SteppingIngestClock>();
    plat::CancelToken token;
    HLSLiveFetcher fetcher;

    explicit Rig(HLSIngestTimings timings = {})
        : fetcher(timings, clock, token)
    {
    }
    explicit Rig(std::chrono::milliseconds idle)
        : Rig(idleAfter(idle))
    {
    }
    // Default timings with only the request idle time-out replaced.
    static HLSIngestTimings idleAfter(std::chrono::milliseconds idle)
    {
        HLSIngestTimings timings;
        timings.requestIdleTimeout = idle;
        return timings;
    }
    // Queued answers go, in order, to the first requests for the path; the standing answer serves
    // every request after them.
    void answer(const std::string& path, const std::vector<HttpAnswer>& queued, HttpAnswer standing)
    {
        for (const auto& a : queued) server.enqueue(path, a);
        server.serve(path, std::move(standing));
    }
};

// Holds the head back 5 s, well past the 200 ms or 1 s idle time-outs it is used with, so each
// such request times out.
HttpAnswer stalled() { return HttpAnswer::bytes("late").stallBeforeHead(5s); }

// What a call ended with: "ok", the ingest error's text, "transport" or "cancelled".
template <class F>
std::string outcome(F&& call)
{
    try {
        call();
        return "ok";
    } catch (const HLSIngestError& error) {
        return error.description();
    } catch (const HLSTransportError&) {
        return "transport";
    } catch (const plat::CancellationError&) {
        return "cancelled";
    }
}

} // namespace

TEST(HLSLiveFetcher, RetriesPlaylistsOnServerErrorsAndTransportFailuresWithinTwelveSeconds)
{
    struct Case {
        const char* name;
        std::vector<HttpAnswer> queued;
        HttpAnswer standing;
        std::string result;
        Ms pauses;
        std::chrono::milliseconds idle = kAllAnswer;
    };
    const std::vector<Case> cases = {
        {"503 twice, then the playlist",
         {HttpAnswer::status(503), HttpAnswer::status(503)},
         HttpAnswer::bytes(kPlaylist),
         "ok",
         {1000ms, 2000ms}},
        {"404 at once", {}, HttpAnswer::status(404), "playlistUnreachable(404)", {}},
        {"403 at once", {}, HttpAnswer::status(403), "playlistUnreachable(403)", {}},
        // Attempts at 0, 1, 3, 7 and 11 s; 11 + 4 is past the budget.
        {"429 throughout", {}, HttpAnswer::status(429), "playlistUnreachable(429)", {1000ms, 2000ms, 4000ms, 4000ms}},
        {"503 throughout", {}, HttpAnswer::status(503), "playlistUnreachable(503)", {1000ms, 2000ms, 4000ms, 4000ms}},
        {"time-outs throughout", {}, stalled(), "transport", {1000ms, 2000ms, 4000ms, 4000ms}, kAllStall},
        {"a time-out, then the playlist", {stalled()}, HttpAnswer::bytes(kPlaylist), "ok", {1000ms}, kSomeStall},
        {"not a playlist, never retried", {}, HttpAnswer::bytes("<html>"), "playlistInvalid(missing #EXTM3U)", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineLogCapture log;
        Rig rig(c.idle);
        rig.answer("/p.m3u8", c.queued, c.standing);
        EXPECT_EQ(outcome([&] { rig.fetcher.fetchPlaylistWithRetry(rig.server.url("/p.m3u8")); }), c.result);
        EXPECT_EQ(rig.clock->pauses(), c.pauses);
        // Each pause is followed by one more request, so there are pauses + 1 requests. Each
        // failure that is retried logs one line.
        EXPECT_EQ(rig.server.requests("/p.m3u8").size(), c.pauses.size() + 1);
        EXPECT_EQ(log.matching("[HLSIngest] playlist refresh failed").size(), c.pauses.size());
    }
}

TEST(HLSLiveFetcher, LogsEachPlaylistRetryWithItsAttemptAndPause)
{
    EngineLogCapture log;
    Rig rig;
    rig.answer("/p.m3u8", {HttpAnswer::status(503), HttpAnswer::status(503)}, HttpAnswer::bytes(kPlaylist));
    rig.fetcher.fetchPlaylistWithRetry(rig.server.url("/p.m3u8"));
    EXPECT_EQ(log.matching("[HLSIngest] playlist refresh failed"),
              (std::vector<std::string>{
                  "[HLSIngest] playlist refresh failed (attempt 1): playlistUnreachable(503); retrying in 1s",
                  "[HLSIngest] playlist refresh failed (attempt 2): playlistUnreachable(503); retrying in 2s"}));
}

TEST(HLSLiveFetcher, ReturnsThePlaylistWithTheUrlItWasServedFrom)
{
    Rig rig;
    rig.server.serve("/a.m3u8", HttpAnswer::redirect(302, "/b/c.m3u8"));
    rig.server.serve("/b/c.m3u8", HttpAnswer::bytes(kPlaylist));
    const auto fetched = rig.fetcher.fetchPlaylist(rig.server.url("/a.m3u8"));
    // After the 302, the fetched URL is the one the playlist came from, not the one asked for.
    EXPECT_EQ(fetched.url, rig.server.url("/b/c.m3u8"));
    EXPECT_TRUE(std::holds_alternative<HLSMediaPlaylist>(fetched.playlist));
}

TEST(HLSLiveFetcher, RetriesASegmentThreeTimesAndSkipsOneThatIsGone)
{
    struct Case {
        const char* name;
        std::vector<HttpAnswer> queued;
        HttpAnswer standing;
        std::string result;
        Ms pauses;
        std::chrono::milliseconds idle = kAllAnswer;
    };
    // Segment pauses are 500 ms and then 1000 ms. A 404 returns no bytes instead of throwing,
    // which shows as an empty result. A time-out has no status and reports -1, while a 503
    // followed by time-outs reports the 503.
    const std::vector<Case> cases = {
        {"500, 500, then the bytes",
         {HttpAnswer::status(500), HttpAnswer::status(500)},
         HttpAnswer::bytes("TS"),
         "TS",
         {500ms, 1000ms}},
        {"429, then the bytes", {HttpAnswer::status(429)}, HttpAnswer::bytes("TS"), "TS", {500ms}},
        {"500 throughout", {}, HttpAnswer::status(500), "playlistUnreachable(500)", {500ms, 1000ms}},
        {"403 at once", {}, HttpAnswer::status(403), "playlistUnreachable(403)", {}},
        {"404: skipped", {}, HttpAnswer::status(404), "", {}},
        {"time-outs throughout", {}, stalled(), "playlistUnreachable(-1)", {500ms, 1000ms}, kAllStall},
        {"503, then time-outs",
         {HttpAnswer::status(503)},
         stalled(),
         "playlistUnreachable(503)",
         {500ms, 1000ms},
         kSomeStall},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.idle);
        rig.answer("/s.ts", c.queued, c.standing);
        std::string result;
        const auto how = outcome([&] {
            const auto bytes = rig.fetcher.fetchSegment(rig.server.url("/s.ts"));
            result.assign(bytes.begin(), bytes.end());
        });
        // A call that returned is judged by its bytes; a call that threw is judged by its outcome
        // text.
        EXPECT_EQ(how == "ok" ? result : how, c.result);
        EXPECT_EQ(rig.clock->pauses(), c.pauses);
    }
}

TEST(HLSLiveFetcher, FetchesEachKeyOnceAndRefusesWrongAnswers)
{
    Rig rig;
    const std::string key(16, 'K');
    rig.server.serve("/k.bin", HttpAnswer::bytes(key));
    for (const auto* url : {"/k.bin", "/k.bin", "/k.bin?v=2", "/k.bin?v=2"}) {
        const auto bytes = rig.fetcher.fetchKey(rig.server.url(url));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), key);
    }
    // Four fetches over two distinct URLs reach the server twice, both counted under the path
    // /k.bin without the query.
    EXPECT_EQ(rig.server.requests("/k.bin").size(), 2u); // one per distinct URL

    struct Case {
        HttpAnswer answer;
        std::string result;
    };
    for (const auto& c :
         {Case{HttpAnswer::bytes(std::string(32, 'K')), "segmentDecryptFailed(key length 32 != 16)"},
          Case{HttpAnswer::bytes(""), "segmentDecryptFailed(key length 0 != 16)"},
          Case{HttpAnswer::bytes(std::string(100000, 'K')), "segmentDecryptFailed(key larger than 4096 bytes)"},
          Case{HttpAnswer::status(403), "segmentDecryptFailed(key fetch HTTP 403)"},
          Case{HttpAnswer::status(404), "segmentDecryptFailed(key fetch HTTP 404)"},
          Case{HttpAnswer::status(503), "segmentDecryptFailed(key fetch HTTP 503)"}}) {
        SCOPED_TRACE(c.result);
        // The same URL gets a different answer each round, and each round reports its own error,
        // so a failed key is not reused.
        rig.server.serve("/bad.bin", c.answer);
        EXPECT_EQ(outcome([&] { rig.fetcher.fetchKey(rig.server.url("/bad.bin")); }), c.result);
    }
    EXPECT_EQ(outcome([&] { rig.fetcher.fetchKey("file:///etc/hostname"); }),
              "segmentDecryptFailed(key URL scheme is not http or https)");
}

TEST(HLSLiveFetcher, CancellationEndsAHangingRequestAndRefusesTheNextOne)
{
    HLSIngestTimings timings;
    // The 120 s idle time-out and the 30 s stall both outlast the 5 s wait below, so only the
    // cancel can end the request.
    timings.requestIdleTimeout = 120s;
    Rig rig(timings);
    rig.server.serve("/s.ts", HttpAnswer::bytes("TS").stallBeforeHead(30s));
    auto fetch = std::async(std::launch::async,
                            [&] { return outcome([&] { rig.fetcher.fetchSegment(rig.server.url("/s.ts")); }); });
    // Cancelling only once the request has reached the server shows that a request already in
    // flight is ended.
    ASSERT_TRUE(rig.server.waitForRequests("/s.ts", 1));
    rig.token.cancel();
    ASSERT_EQ(fetch.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(fetch.get(), "cancelled");
    EXPECT_EQ(outcome([&] { rig.fetcher.fetchPlaylistWithRetry(rig.server.url("/p.m3u8")); }), "cancelled");
    // One request and no pauses: the cancelled segment fetch was not retried.
    EXPECT_EQ(rig.server.requests("/s.ts").size(), 1u);
    EXPECT_TRUE(rig.clock->pauses().empty());
}

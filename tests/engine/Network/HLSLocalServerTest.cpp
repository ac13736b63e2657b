// HLSLocalServer over raw sockets: exact answers, the safe forms, hostile requests, the
// segment route's 404/503/early-head choices, and stop().
#include "engine/Network/HLSLocalServer.h"
#include "tests/engine/Network/HlsTestSession.h"
#include "tests/engine/Network/RawHttpClient.h"
#include "platform/Dispatch/FakeScheduler.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/EventLoop.h"

#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using vezl::test::HlsTestSession;
using vezl::test::HlsTestSessionOptions;
using vezl::test::RawHttpClient;

using vezl::test::fileContents;

namespace {

// The exact head of every 200 answer, fields in this order; HEAD answers are this head alone.
std::string okHead(std::size_t length, const std::string& type)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(length) +
        "\r\nCache-Control: no-cache\r\nConnection: keep-alive\r\n\r\n";
}

// A 404 carries no Cache-Control and keeps the connection open.
const std::string k404 = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n";
// A keep-alive 503 asks the client to retry after 1 s. The refusal at the connection limit
// differs: it has no Cache-Control and says Connection: close.
const std::string k503 = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nRetry-After: 1\r\n"
                         "Cache-Control: no-cache\r\nConnection: keep-alive\r\n\r\n";
const std::string kMpegUrl = "application/vnd.apple.mpegurl";

// The server still answers a fresh client.
void expectServing(const HlsTestSession& session)
{
    // A new connection each time, so an earlier client being closed does not hide a stopped
    // server.
    RawHttpClient client(session.port());
    const auto r = client.get("/master.m3u8");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

} // namespace

TEST(HLSLocalServer, AnswersEveryRouteWithExactBytes)
{
    vezl::test::EngineLogCapture log;
    HlsTestSession session;
    session.storeAll();
    const auto init = fileContents(session.fixtureFolder / "init.mp4");
    const auto seg1 = fileContents(session.producer->segmentFile(1));
    // The fixture's three 2 s segments, written as a VOD playlist.
    const auto media = "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                       "#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:2.000,\nseg0.mp4\n"
                       "#EXTINF:2.000,\nseg1.mp4\n#EXTINF:2.000,\nseg2.mp4\n#EXT-X-ENDLIST\n";
    const auto master = brisen::HLSLocalServer::buildMasterPlaylistText(*session.provider);
    struct Case {
        std::string method;
        std::string path;
        std::string answer;
    };
    // Query strings are ignored and audio.m3u8 gets the media playlist text. Percent escapes,
    // absolute-form targets, dot segments and any index not written as plain decimal all get 404;
    // so does init0.mp4.
    const Case cases[] = {
        {"GET", "/master.m3u8", okHead(master.size(), kMpegUrl) + master},
        {"GET", "/media.m3u8", okHead(std::strlen(media), kMpegUrl) + media},
        {"GET", "/audio.m3u8?x=1", okHead(std::strlen(media), kMpegUrl) + media},
        {"GET", "/init.mp4", okHead(init.size(), "video/mp4") + init},
        {"GET", "/seg1.mp4?foo=1", okHead(seg1.size(), "video/mp4") + seg1},
        {"HEAD", "/seg1.mp4", okHead(seg1.size(), "video/mp4")},
        {"HEAD", "/master.m3u8", okHead(master.size(), kMpegUrl)},
        {"GET", "/seg3.mp4", k404},
        {"GET", "/seg-1.mp4", k404},
        {"GET", "/init2.mp4", k404},
        {"GET", "/init0.mp4", k404},
        {"GET", "/subs_0.vtt", k404},
        {"GET", "/subs_x.m3u8", k404},
        {"GET", "/../../etc/passwd", k404},
        {"GET", "/seg%31.mp4", k404},
        {"GET", "http://evil.example/master.m3u8", k404},
        // Only the number as the playlist writes it names a segment; only a listed rendition
        // has a playlist.
        {"GET", "/seg+1.mp4", k404},
        {"GET", "/seg00001.mp4", k404},
        {"GET", "/subs_99999999999.m3u8", k404},
        {"GET", "/subs_0.m3u8", k404},
    };
    RawHttpClient client(session.port());
    // One client for every case, so each 404 must also leave the connection usable for the next
    // request.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        const auto r = client.get(c.path, c.method);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->raw, c.answer);
        // No answer carries a CORS header.
        EXPECT_FALSE(r->header("Access-Control-Allow-Origin"));
    }
    // Each 404 is logged with its reason, such as the index checked against segmentCount or the
    // text that failed to parse.
    EXPECT_TRUE(log.has("[HLSLocalServer] -> 404 /seg3.mp4 reason=segment[3] empty (segmentCount=3)"));
    EXPECT_TRUE(log.has("[HLSLocalServer] -> 404 /seg-1.mp4 reason=unparseable seg index '-1'"));
    EXPECT_TRUE(log.has("[HLSLocalServer] -> 404 /init2.mp4 reason=init2.mp4 not available"));
    EXPECT_TRUE(log.has("[HLSLocalServer] GET /audio.m3u8?x=1 HTTP/1.1"));
    EXPECT_TRUE(log.has("[HLSLocalServer] -> 404 /seg+1.mp4 reason=unparseable seg index '+1'"));
    EXPECT_TRUE(log.has("[HLSLocalServer] -> 404 /seg00001.mp4 reason=unparseable seg index '00001'"));
    EXPECT_TRUE(log.has("[HLSLocalServer] -> 404 /subs_99999999999.m3u8 reason=no subtitle rendition 99999999999"));
    // Only a lower bound is checked for the number of requests answered.
    EXPECT_GE(session.server->requestCount(), 16);
    // Sending segment bytes adds to lifetimeSendfileBytes, so after seg1's GET the count is at
    // least its size.
    EXPECT_GE(session.server->lifetimeSendfileBytes(), static_cast<std::int64_t>(seg1.size()));
    // The playlist URL is the master playlist on the session's port.
    EXPECT_EQ(session.server->playlistURL(), session.url("/master.m3u8"));
}

TEST(HLSLocalServer, PipelinedRequestsAreAnsweredInOrder)
{
    HlsTestSession session;
    session.storeAll();
    const auto seg0 = fileContents(session.producer->segmentFile(0));
    RawHttpClient client(session.port());
    // Three whole requests and the start of a fourth go out in one write, and the answers must
    // come back in request order.
    ASSERT_TRUE(client.send("GET /seg0.mp4 HTTP/1.1\r\n\r\nHEAD /seg0.mp4 HTTP/1.1\r\n\r\nGET /nope HTTP/1.1\r\n\r\n"
                            "GET /seg0.mp4 HTTP/1.1\r\n"));
    const auto first = client.readResponse();
    // The HEAD answer has a Content-Length but no body; the extra argument is set for that read.
    const auto second = client.readResponse(10s, true);
    const auto third = client.readResponse();
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->body, seg0);
    EXPECT_EQ(second->raw, okHead(seg0.size(), "video/mp4"));
    EXPECT_EQ(third->raw, k404);
    // The blank line that ends the fourth head arrives only now. Its answer shows the server kept
    // the partial head buffered across the earlier answers.
    ASSERT_TRUE(client.send("\r\n"));
    const auto fourth = client.readResponse();
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->body, seg0);
}

TEST(HLSLocalServer, HostileRequestsGetAClearStatusOrAClosedConnection)
{
    // Timings a tenth of the system player's: a request head must be complete within 1 s.
    vezl::test::EngineLogCapture log;
    HlsTestSession session;
    session.storeAll();
    struct Case {
        const char* name;
        std::function<void(RawHttpClient&)> send;
        std::string answer; // what comes back before the server closes ("" = closed silently)
        bool closes;
    };
    // Cases with an empty answer expect a silent close: an over-long line, an unfinished head, a
    // head slower than the 1 s limit, bytes that are not UTF-8, or a request line lacking a target
    // or version. Malformed-but-parseable requests get a 400 or 505 with Connection: close.
    const Case cases[] = {
        {"over-long request line", [](RawHttpClient& c) { c.send("GET /" + std::string(9000, 'a')); }, "", true},
        {"headers without end", [](RawHttpClient& c) { c.send("GET / HTTP/1.1\r\nX: 1\r\n"); }, "", true},
        {"one byte at a time, slowly",
         [](RawHttpClient& c) {
             // Twenty-seven bytes at 100 ms each take about 2.7 s, well past the 1 s head limit,
             // so the server closes before the head ends.
             for (const char ch : std::string("GET /master.m3u8 HTTP/1.1\r\n")) {
                 // Stops as soon as a send fails because the server has closed.
                 if (!c.send(std::string(1, ch))) return;
                 std::this_thread::sleep_for(100ms);
             }
         },
         "", true},
        {"NUL in the path", [](RawHttpClient& c) { c.send(std::string("GET /seg0.mp4\0 HTTP/1.1\r\n\r\n", 27)); },
         "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", true},
        {"a request body", [](RawHttpClient& c) { c.send("GET /master.m3u8 HTTP/1.1\r\nContent-Length: 4\r\n\r\n"); },
         "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", true},
        {"not UTF-8", [](RawHttpClient& c) { c.send("GET /\xc3\x28 HTTP/1.1\r\n\r\n"); }, "", true},
        {"no target", [](RawHttpClient& c) { c.send("GET\r\n\r\n"); }, "", true},
        {"no HTTP version", [](RawHttpClient& c) { c.send("GET /master.m3u8\r\n\r\n"); }, "", true},
        {"not HTTP/1.x", [](RawHttpClient& c) { c.send("GET /master.m3u8 HTTP/2.0\r\n\r\n"); },
         "HTTP/1.1 505 HTTP Version Not Supported\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", true},
        // Answered at once, not after the head timer.
        {"lines ended by bare LFs", [](RawHttpClient& c) { c.send("GET /nope HTTP/1.1\nHost: x\n\n"); }, k404, false},
        {"unknown method", [](RawHttpClient& c) { c.send("DELETE /seg0.mp4 HTTP/1.1\r\n\r\n"); },
         "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, HEAD\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n",
         false},
        {"dot segments", [](RawHttpClient& c) { c.send("GET /seg0.mp4/../../../etc/passwd HTTP/1.1\r\n\r\n"); }, k404,
         false},
        {"percent escapes", [](RawHttpClient& c) { c.send("GET /%2e%2e/seg0.mp4 HTTP/1.1\r\n\r\n"); }, k404, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpClient client(session.port());
        ASSERT_TRUE(client.connected());
        c.send(client);
        std::string got;
        // A case expected to close gets up to 5 s. One expected to stay open is watched for 500
        // ms, and a timeout there means it is still open.
        const bool closed = client.readUntilClosed(got, c.closes ? 5s : 500ms);
        EXPECT_EQ(closed, c.closes);
        EXPECT_EQ(got, c.answer);
        // No hostile client may stop the server from answering others.
        expectServing(session);
    }
    // The log lines prove the size limit, the head timer, the request line check and the UTF-8
    // check each fired at least once.
    EXPECT_FALSE(log.matching("[HLSLocalServer] request too large fd=").empty());
    EXPECT_FALSE(log.matching("[HLSLocalServer] recv timeout fd=").empty());
    EXPECT_FALSE(log.matching("[HLSLocalServer] malformed request line: 'GET'").empty());
    EXPECT_FALSE(log.matching("[HLSLocalServer] non-UTF8 request bytes (").empty());
}

TEST(HLSLocalServer, AFullServerMakesRoomForANewcomerByClosingTheLongestIdleConnection)
{
    auto options = HlsTestSessionOptions{};
    options.serverTimings.maxConnections = 8;
    options.serverTimings.silentIdleTimeoutSeconds = 100; // 10 s at the test's scale
    options.serverTimings.requestHeadTimeoutSeconds = 100;
    options.serverTimings.slowHeadSeconds = 100; // silent connections and heads on their way keep their slots
    HlsTestSession session(options);
    session.storeAll();
    // The longest idle: a keep-alive connection done with its request; then silent ones fill
    // every slot.
    RawHttpClient oldest(session.port());
    // The first connection finishes a request and stays open as an idle keep-alive connection.
    ASSERT_TRUE(oldest.get("/master.m3u8"));
    // Its answer can arrive before its thread is back waiting for the next request (and so
    // counted idle); a starved thread would otherwise count as idle for less time than the
    // silent connections opened next.
    std::this_thread::sleep_for(200ms);
    std::vector<std::unique_ptr<RawHttpClient>> silent;
    // Seven silent connections bring the total to maxConnections (8).
    for (int i = 0; i < 7; ++i) silent.push_back(std::make_unique<RawHttpClient>(session.port()));
    // Polls for up to 2 s until the server has accepted all eight.
    for (int i = 0; i < 200 && session.server->connectionCount() < 8; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(session.server->connectionCount(), 8u);

    // The ninth connection must be answered, and the longest idle one closed to make room for it.
    RawHttpClient newcomer(session.port());
    const auto r = newcomer.get("/master.m3u8");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    std::string rest;
    // The evicted connection is closed with nothing more sent to it.
    EXPECT_TRUE(oldest.readUntilClosed(rest, 2s)) << "the longest idle connection was not the one closed";
    EXPECT_EQ(rest, "");

    // Every slot busy with a request head on its way: nothing can be closed, so the newcomer is
    // refused.
    newcomer.closeNow();
    silent.clear();
    for (int i = 0; i < 200 && session.server->connectionCount() > 0; ++i) std::this_thread::sleep_for(10ms);
    std::vector<std::unique_ptr<RawHttpClient>> busy;
    for (int i = 0; i < 8; ++i) {
        busy.push_back(std::make_unique<RawHttpClient>(session.port()));
        // Each sends a request line but not the blank line that ends the head.
        ASSERT_TRUE(busy.back()->send("GET /master.m3u8 HTTP/1.1\r\n"));
    }
    for (int i = 0; i < 200 && session.server->connectionCount() < 8; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms); // every head's first bytes read
    RawHttpClient refused(session.port());
    std::string answer;
    EXPECT_TRUE(refused.readUntilClosed(answer, 5s));
    // With no idle connection to close, the newcomer gets a 503 with Connection: close and is
    // closed.
    EXPECT_EQ(answer,
              "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nRetry-After: 1\r\nConnection: close\r\n\r\n");
}

TEST(HLSLocalServer, TricklingRequestHeadsCannotLockAPlayerOut)
{
    // Every slot taken by clients that send their heads a byte every 2 s (0.2 s here) and
    // reconnect when closed: the player's own requests still get in, at the tricklers' cost.
    auto options = HlsTestSessionOptions{};
    options.serverTimings.maxConnections = 8;
    HlsTestSession session(options);
    session.storeAll();
    std::atomic<bool> done{false};
    std::vector<std::thread> tricklers;
    // Twelve tricklers for eight slots keep the server full at all times.
    for (int i = 0; i < 12; ++i)
        tricklers.emplace_back([&] {
            const std::string head = "GET /master.m3u8 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            while (!done) {
                RawHttpClient client(session.port());
                // One byte per step, then up to 200 ms waiting for a close; a close breaks out so
                // the outer loop reconnects.
                for (std::size_t k = 0; k < head.size() && !done && client.send(head.substr(k, 1)); ++k) {
                    std::string closed;
                    if (client.readUntilClosed(closed, 200ms)) break;
                }
            }
        });
    // Waits up to 5 s for the tricklers to fill every slot.
    for (int i = 0; i < 500 && session.server->connectionCount() < 8; ++i) std::this_thread::sleep_for(10ms);
    int answered = 0;
    // Fifteen player requests 100 ms apart; every one must be answered with 200.
    for (int i = 0; i < 15; ++i) {
        RawHttpClient player(session.port());
        const auto r = player.get("/master.m3u8");
        if (r && r->status == 200) ++answered;
        std::this_thread::sleep_for(100ms);
    }
    done = true;
    // Tricklers are stopped and joined before checking, so none outlives the session.
    for (auto& t : tricklers) t.join();
    EXPECT_EQ(answered, 15);
}

TEST(HLSLocalServer, RepeatedConnectionEventsAreLoggedOncePerIntervalWithACount)
{
    vezl::test::EngineLogCapture log;
    auto options = HlsTestSessionOptions{};
    options.serverTimings.maxConnections = 2;
    options.serverTimings.slowHeadSeconds = 100; // a head on its way keeps its slot here
    // An hour-long interval puts every repeated event of this test in the same interval.
    options.serverTimings.repeatedLogIntervalSeconds = 3600;
    HlsTestSession session(options);
    session.storeAll();
    // Ten newcomers each closing the connection idle longest.
    std::vector<std::unique_ptr<RawHttpClient>> clients;
    // With two slots, the first two clients fit. Each of the next ten closes the idle one, giving
    // ten eviction events.
    for (int i = 0; i < 12; ++i) {
        clients.push_back(std::make_unique<RawHttpClient>(session.port()));
        ASSERT_TRUE(clients.back()->get("/master.m3u8"));
    }
    clients.clear();
    for (int i = 0; i < 200 && session.server->connectionCount() > 0; ++i) std::this_thread::sleep_for(10ms);
    // Ten clients that speak TLS to it.
    for (int i = 0; i < 10; ++i) {
        RawHttpClient tls(session.port());
        // The same eleven bytes as the TLS case below; each of the ten connections must be closed.
        ASSERT_TRUE(tls.send(std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)));
        std::string rest;
        EXPECT_TRUE(tls.readUntilClosed(rest, 5s));
    }
    // Both slots busy with heads on their way: five newcomers refused.
    for (int i = 0; i < 2; ++i) {
        clients.push_back(std::make_unique<RawHttpClient>(session.port()));
        ASSERT_TRUE(clients.back()->send("GET /master.m3u8 HTTP/1.1\r\n"));
    }
    for (int i = 0; i < 200 && session.server->connectionCount() < 2; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms); // both heads' first bytes read
    // Five refusals.
    for (int i = 0; i < 5; ++i) {
        RawHttpClient refused(session.port());
        std::string answer;
        EXPECT_TRUE(refused.readUntilClosed(answer, 5s));
        EXPECT_EQ(answer.substr(0, 32), "HTTP/1.1 503 Service Unavailable");
    }
    // Stopping writes the line that closes each interval, with its count.
    session.stop();

    struct Case {
        const char* prefix;
        const char* lastCount; // in the line that closes the interval (said at stop)
    };
    // Ten events give the first line plus a closing line counting the 8 in between; five refusals
    // give 1 + 3 + 1.
    const Case cases[] = {
        {"[HLSLocalServer] connection limit reached, closing idle fd=", "(and 8 more like it before this one)"},
        {"[HLSLocalServer] not an HTTP request fd=", "(and 8 more like it before this one)"},
        {"[HLSLocalServer] connection limit reached, refusing fd=", "(and 3 more like it before this one)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        const auto lines = log.matching(c.prefix);
        ASSERT_EQ(lines.size(), 2u);
        // The first line of an interval carries no count.
        EXPECT_EQ(lines[0].find("more like it"), std::string::npos) << lines[0];
        EXPECT_NE(lines[1].find(c.lastCount), std::string::npos) << lines[1];
    }
}

TEST(HLSLocalServer, BytesThatCannotStartARequestCloseTheConnectionAtOnce)
{
    auto options = HlsTestSessionOptions{};
    // Head and idle timers of 10 s here, so any close within 3 s comes from the first bytes alone.
    options.serverTimings.requestHeadTimeoutSeconds = 100; // 10 s at the test's scale
    options.serverTimings.silentIdleTimeoutSeconds = 100;
    HlsTestSession session(options);
    session.storeAll();
    struct Case {
        const char* name;
        std::string bytes;
        bool closes;
    };
    const Case cases[] = {
        {"TLS ClientHello", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), true},
        {"SSLv2 hello", std::string("\x80\x2e\x01\x00\x02", 5), true},
        {"NUL", std::string(1, '\0'), true},
        {"a space", " GET / HTTP/1.1", true},
        {"the start of a request line", "GE", false},
        {"an empty line first", "\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpClient client(session.port());
        ASSERT_TRUE(client.send(c.bytes));
        std::string got;
        EXPECT_EQ(client.readUntilClosed(got, c.closes ? 3s : 300ms), c.closes);
        // Rejected bytes get no answer, only a close.
        EXPECT_EQ(got, "");
    }
    expectServing(session);
}

TEST(HLSLocalServer, IdleConnectionsCloseSoonerWhenTheyNeverAskedForAnything)
{
    // The default timings at the test's scale: 6 s for an idle keep-alive connection, 1 s for a
    // silent one.
    auto options = HlsTestSessionOptions{};
    // The default timings, at the test's scale: 1 s for a silent connection, 6 s for an idle
    // keep-alive one.
    options.serverTimings = brisen::HLSServerTimings{};
    HlsTestSession session(options);
    session.storeAll();
    RawHttpClient asked(session.port());
    ASSERT_TRUE(asked.get("/master.m3u8"));
    RawHttpClient silent(session.port());
    const auto start = std::chrono::steady_clock::now();
    std::string rest;
    EXPECT_TRUE(silent.readUntilClosed(rest, 5s));
    // The silent connection must close within 4 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    // The keep-alive connection still answers after the silent one has closed.
    EXPECT_TRUE(asked.get("/master.m3u8")) << "a keep-alive connection was closed before its idle time";
    // It then closes after its own idle time, with nothing sent.
    EXPECT_TRUE(asked.readUntilClosed(rest, 15s));
    EXPECT_EQ(rest, "");
}

TEST(HLSLocalServer, ConnectionCloseAndHttp10EndTheConnectionAfterTheAnswer)
{
    HlsTestSession session;
    session.storeAll();
    struct Case {
        const char* name;
        std::string request;
        bool stays;
    };
    // The Connection header is matched case-insensitively, and close counts anywhere in a token
    // list. HTTP/1.0 closes unless it asks for Keep-Alive; that holds for a segment and for a 405
    // too.
    const Case cases[] = {
        {"HTTP/1.1", "GET /nope HTTP/1.1\r\nHost: x\r\n\r\n", true},
        {"HTTP/1.1, close", "GET /nope HTTP/1.1\r\nConnection: close\r\n\r\n", false},
        {"HTTP/1.1, a list with close", "GET /nope HTTP/1.1\r\nconnection: TE, Close\r\n\r\n", false},
        {"HTTP/1.0", "GET /nope HTTP/1.0\r\n\r\n", false},
        {"HTTP/1.0, keep-alive", "GET /nope HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true},
        {"HTTP/1.0, a segment", "GET /seg0.mp4 HTTP/1.0\r\n\r\n", false},
        {"HTTP/1.0, unknown method", "DELETE /seg0.mp4 HTTP/1.0\r\n\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpClient client(session.port());
        ASSERT_TRUE(client.send(c.request));
        const auto r = client.readResponse();
        ASSERT_TRUE(r);
        // The answer's Connection header states the decision, and the socket then follows it.
        EXPECT_EQ(r->header("Connection"), c.stays ? "keep-alive" : "close");
        std::string rest;
        // A staying connection must still be open after 300 ms; a closing one must close within 5
        // s.
        EXPECT_EQ(client.readUntilClosed(rest, c.stays ? 300ms : 5s), !c.stays);
        EXPECT_EQ(rest, "");
    }
}

TEST(HLSLocalServer, ASegmentThatCannotArriveIs503AndAnEarlyHeadIsFollowedByItsChunkOrAClose)
{
    vezl::test::EngineLogCapture log;
    // Every serve of the system player's provider, all its waits summed, ends before the early
    // head's threshold, so a miss is a 503 there.
    const auto provider = brisen::VideoSegmentProvider::Timings::forSystemPlayer();
    // The system player's early-head threshold is above the sum of all the provider's waits, so a
    // miss ends in a 503 before any early head.
    EXPECT_GT(brisen::HLSServerTimings::forSystemPlayer().slowServeThresholdSeconds,
              provider.holeWaitSeconds + provider.longWaitSeconds + 3 * provider.repositionWaitSlice +
                  provider.repositionRideCapSeconds);
    {
        // Producer stops before segment 2: a listed segment that never comes is a 503.
        auto options = HlsTestSessionOptions{};
        options.startProducer = false;
        HlsTestSession session(options);
        // The stop is set before start, so segment 2 is never produced even though segmentCount is
        // 3.
        session.producer->stopAt(2);
        session.producer->start(0);
        RawHttpClient client(session.port());
        const auto r = client.get("/seg2.mp4");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->raw, k503);
        // The 503's log line gives the same reason format as the 404s.
        EXPECT_TRUE(log.has("[HLSLocalServer] -> 503 /seg2.mp4 reason=segment[2] empty (segmentCount=3)"));
        EXPECT_TRUE(client.get("/master.m3u8")); // kept alive
    }
    {
        // The default early head (its timer on a fake clock): a slow segment comes as one chunk;
        // a segment that never comes closes the connection after the head.
        plat::FakeScheduler timers;
        auto options = HlsTestSessionOptions{};
        options.serverTimings = brisen::HLSServerTimings{};
        options.providerTimings = brisen::VideoSegmentProvider::Timings{};
        options.startProducer = false;
        options.scheduler = &timers;
        HlsTestSession session(options);
        // Segment 0 is made but held back, so its serve must wait.
        session.producer->holdUntilReleased(0);
        session.producer->stopAt(2);
        session.producer->start(0);
        const auto seg0 = fileContents(session.producer->segmentFile(0));
        const std::string chunkedHead = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nTransfer-Encoding: chunked\r\n"
                                        "Cache-Control: no-cache\r\nConnection: keep-alive\r\n\r\n";
        RawHttpClient client(session.port());
        ASSERT_TRUE(client.send("GET /seg0.mp4 HTTP/1.1\r\n\r\n"));
        // The serve waits for the held segment with its timer armed: 2 s pass.
        ASSERT_TRUE(vezl::test::waitUntil([&] { return timers.pendingCount() == 1; }, 10s));
        timers.advance(std::chrono::milliseconds(2001));
        // Only the chunked head arrives; its body is still held.
        EXPECT_EQ(client.readAtLeast(chunkedHead.size(), 10s), chunkedHead);
        EXPECT_TRUE(log.has("[HLSLocalServer] seg0: slow serve, sending early chunked header"));
        session.producer->release(0);
        char size[16];
        // The chunk size is written in lowercase hex. The whole segment goes out as one chunk,
        // followed by the zero-length last chunk.
        std::snprintf(size, sizeof size, "%zx", seg0.size());
        const std::string chunk = std::string(size) + "\r\n" + seg0 + "\r\n0\r\n\r\n";
        EXPECT_EQ(client.readAtLeast(chunk.size(), 10s), chunk);

        // The same connection is reused, so the chunked answer must have left it open.
        ASSERT_TRUE(client.send("GET /seg2.mp4 HTTP/1.1\r\n\r\n"));
        ASSERT_TRUE(vezl::test::waitUntil([&] { return timers.pendingCount() == 1; }, 10s));
        timers.advance(std::chrono::milliseconds(2001));
        std::string got;
        // Segment 2 never arrives, so after the early head the connection is closed with no chunk.
        EXPECT_TRUE(client.readUntilClosed(got, 30s));
        EXPECT_EQ(got, chunkedHead);
        EXPECT_TRUE(log.has(
            "[HLSLocalServer] seg2: early-header serve missed; closing connection for the system player to retry"));
    }
}

TEST(HLSLocalServer, IsQuietOnlyWhenNoRequestIsOnItsWayOrAnsweredAndNoneWasJustAnswered)
{
    auto options = HlsTestSessionOptions{};
    options.startProducer = false;
    HlsTestSession session(options);
    session.producer->holdUntilReleased(0);
    session.producer->start(0);
    const auto& server = *session.server;
    // Quiet with nothing ever asked.
    EXPECT_TRUE(server.isQuietFor(40ms)) << "nothing was ever asked";

    // A connection that has sent nothing does not count as activity.
    RawHttpClient idle(session.port()); // connected, asks for nothing
    EXPECT_TRUE(server.isQuietFor(40ms));

    RawHttpClient partial(session.port());
    // A head still arriving makes the server not quiet.
    ASSERT_TRUE(partial.send("GET /seg1.mp4 HTTP/1.1\r\n")); // a head on its way
    // The server reads on its own thread, so the check waits for it to see the bytes.
    EXPECT_TRUE(vezl::test::waitUntil([&] { return !server.isQuietFor(40ms); }, 5s));
    vezl::test::spinFor(100ms);
    EXPECT_FALSE(server.isQuietFor(40ms)) << "a head still arriving";
    // Closing the partial connection ends the activity.
    partial.closeNow();
    ASSERT_TRUE(vezl::test::waitUntil([&] { return server.isQuietFor(40ms); }, 5s));

    RawHttpClient waiting(session.port());
    // Segment 0 is held, so this request waits for it.
    ASSERT_TRUE(waiting.send("GET /seg0.mp4 HTTP/1.1\r\n\r\n")); // answered once the segment is made
    vezl::test::spinFor(100ms);
    EXPECT_FALSE(server.isQuietFor(40ms)) << "an answer waits for its segment";
    session.producer->release(0);
    const auto answer = waiting.readResponse(10s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // Just answered: the player asks for its next download at once, so not yet quiet.
    EXPECT_FALSE(server.isQuietFor(2s));
    // Within 5 s it is quiet over 40 ms again.
    EXPECT_TRUE(vezl::test::waitUntil([&] { return server.isQuietFor(40ms); }, 5s));
}

TEST(HLSLocalServer, StopEndsOpenConnectionsAndClearsTheUrls)
{
    auto options = HlsTestSessionOptions{};
    options.startProducer = false;
    HlsTestSession session(options);
    // Segment 1 is never produced, so the request for it stays waiting until stop.
    session.producer->stopAt(1);
    session.producer->start(0);
    RawHttpClient idle(session.port());
    ASSERT_TRUE(idle.get("/master.m3u8"));
    RawHttpClient waiting(session.port());
    ASSERT_TRUE(waiting.send("GET /seg1.mp4 HTTP/1.1\r\n\r\n"));
    std::this_thread::sleep_for(50ms);
    // One idle connection and one waiting connection.
    EXPECT_EQ(session.server->connectionCount(), 2u);
    // Stop must close both, including the one whose serve is still waiting.
    session.stop();
    std::string rest;
    EXPECT_TRUE(idle.readUntilClosed(rest, 2s));
    EXPECT_TRUE(waiting.readUntilClosed(rest, 2s));
    // After stop both URLs are cleared and no connection is counted.
    EXPECT_EQ(session.server->playlistURL(), std::nullopt);
    EXPECT_EQ(session.server->mediaPlaylistURL(), std::nullopt);
    EXPECT_EQ(session.server->connectionCount(), 0u);

    // Without a provider: the master playlist is gone and the media playlist is empty.
    auto server = brisen::HLSLocalServer::create(std::weak_ptr<brisen::HLSSegmentProvider>{});
    server->start();
    // With no provider, the playlist URL points straight at the media playlist.
    EXPECT_EQ(server->playlistURL(), "http://127.0.0.1:" + std::to_string(server->port()) + "/media.m3u8");
    RawHttpClient client(server->port());
    EXPECT_EQ(client.get("/master.m3u8")->raw, k404);
    // The media playlist is just the 8 bytes "#EXTM3U\n", and no segment is served.
    EXPECT_EQ(client.get("/media.m3u8")->raw, okHead(8, kMpegUrl) + "#EXTM3U\n");
    EXPECT_EQ(client.get("/seg0.mp4")->raw, k404);
    server->stop();
}

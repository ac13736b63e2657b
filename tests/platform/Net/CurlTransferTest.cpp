/*
 * Runs CurlTransfer, a blocking HTTP client, against a local TestHttpServer and against raw TCP
 * servers that answer every connection with fixed bytes. perform() takes a request, an optional
 * head handler and a body handler; each handler returns true to go on. fetch() collects the body
 * into a vector and can take a byte cap. Each result carries a Failure kind, a message, the body
 * byte count and the parsed head when one was accepted. The tests cover ranges and connection
 * reuse, the headers kept across redirects, scheme checks, header filtering, failure kinds, trust
 * roots, timeouts, back pressure, cancelling and body caps.
 */
#include "platform/Net/CurlTransfer.h"

#include "platform/Dispatch/CancelToken.h"
#include "tests/platform/Net/NetTestHelpers.h"
#include "tests/platform/Net/RawTcpServer.h"
#include "tests/support/DiscFixtures.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using plat::CurlTransfer;
using vezl::test::closedPort;
using vezl::test::HttpAnswer;
using vezl::test::HttpGate;
using vezl::test::randomBytes;
using vezl::test::serverOn;
using vezl::test::TestHttpServer;
using vezl::test::unresolvableHost;
using namespace std::chrono_literals;

namespace {

// Turns the body bytes into a string. This lets them be compared with the std::string test data
// and printed readably when an assertion fails.
std::string asText(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The total limit defaults to zero. IdleAndTotalTimeouts treats a zero total as unset, so the idle
// limit is then the one expected to fire.
CurlTransfer::Options timeouts(std::chrono::milliseconds idle, std::chrono::milliseconds total = {})
{
    CurlTransfer::Options o;
    o.idleTimeout = idle;
    o.totalTimeout = total;
    return o;
}

// Only the URL is set here; tests add a range, headers or the HEAD flag afterwards.
CurlTransfer::Request get(std::string url)
{
    CurlTransfer::Request r;
    r.url = std::move(url);
    return r;
}

} // namespace

TEST(CurlTransfer, RangedGetReportsHeadBeforeBody)
{
    TestHttpServer server;
    const std::string data = randomBytes(0, 100000);
    server.serve("/f", HttpAnswer::bytes(data));

    CurlTransfer transfer;
    auto request = get(server.url("/f"));
    // Both ends are inclusive, so 1000..1999 is 1000 bytes. The server answers 206, and the body
    // must equal data.substr(1000, 1000).
    request.range = CurlTransfer::ByteRange{1000, 1999};
    std::vector<std::string> events;
    std::string body;
    auto result = transfer.perform(
        request,
        [&](const CurlTransfer::ResponseHead& head) {
            events.push_back("head " + std::to_string(head.status));
            // Returning true accepts the head and lets the body follow.
            // CallersCanStopAndCapTheBody shows the false case.
            return true;
        },
        [&](std::span<const std::uint8_t> bytes) {
            // Each run of body chunks is recorded as a single "body" entry. So the expected list
            // {"head 206", "body"} proves the head was reported once and before any body byte.
            if (events.back() != "body") events.push_back("body");
            body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            return true;
        });
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(events, (std::vector<std::string>{"head 206", "body"}));
    EXPECT_EQ(body, data.substr(1000, 1000));
    EXPECT_EQ(result.bodyBytes, 1000);
    ASSERT_TRUE(result.head);
    EXPECT_EQ(result.head->contentRange(), "bytes 1000-1999/100000");
    EXPECT_EQ(result.head->contentLength, 1000);
    EXPECT_EQ(result.head->finalUrl, server.url("/f"));
    EXPECT_EQ(server.requests("/f").at(0).header("Range"), "bytes=1000-1999");

    // An open range, then HEAD, on the same connection.
    request.range = CurlTransfer::ByteRange{99990, std::nullopt};
    std::vector<std::uint8_t> tail;
    // With no end given, the range runs from 99990 to the end, so the last 10 of the 100000 bytes
    // come back.
    ASSERT_TRUE(transfer.fetch(request, tail).ok());
    EXPECT_EQ(asText(tail), data.substr(99990));
    auto head = get(server.url("/f"));
    // A HEAD request still reports status 200 and Content-Length 100000, but it must deliver no
    // body bytes.
    head.head = true;
    std::vector<std::uint8_t> none;
    auto headResult = transfer.fetch(head, none);
    ASSERT_TRUE(headResult.ok()) << headResult.message;
    EXPECT_EQ(headResult.head->status, 200);
    EXPECT_EQ(headResult.head->contentLength, 100000);
    EXPECT_TRUE(none.empty());
    const auto log = server.requests("/f");
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].method, "HEAD");
    // The peer is the client's address and port as the server saw it. The first and third requests
    // sharing one peer means the same TCP connection carried all three.
    EXPECT_EQ(log[0].peer, log[2].peer) << "the connection is reused";
}

TEST(CurlTransfer, ReportsStatusAndRetryAfterWithoutFailing)
{
    TestHttpServer server;
    // An HTTP error status is not a transfer failure: ok() stays true, and only head->status shows
    // 503 or 404.
    server.serve("/busy", HttpAnswer::status(503, "later").retryAfterSeconds(7));
    server.serve("/gone", HttpAnswer::status(404, "no such thing"));
    CurlTransfer transfer;
    std::vector<std::uint8_t> body;
    auto busy = transfer.fetch(get(server.url("/busy")), body);
    ASSERT_TRUE(busy.ok()) << busy.message;
    EXPECT_EQ(busy.head->status, 503);
    // The Retry-After value is handed back as the header's text, unparsed.
    EXPECT_EQ(busy.head->retryAfter(), "7");
    auto gone = transfer.fetch(get(server.url("/gone")), body);
    ASSERT_TRUE(gone.ok());
    EXPECT_EQ(gone.head->status, 404);
    // The body of an error answer is still delivered in full.
    EXPECT_EQ(asText(body), "no such thing");
}

TEST(CurlTransfer, RedirectsKeepRangeButDropCustomHeadersAcrossOrigins)
{
    TestHttpServer a;
    // The second server listens on another loopback address, so its URLs count as a different
    // origin from a's.
    TestHttpServer b(serverOn("127.0.0.2"));
    const std::string data = randomBytes(0, 5000);
    a.serve("/data", HttpAnswer::bytes(data));
    b.serve("/data", HttpAnswer::bytes(data));
    a.serve("/same", HttpAnswer::redirect(302, "/data"));
    a.serve("/other", HttpAnswer::redirect(307, b.url("/data")));
    // Leaves for the other origin and comes back: the headers stay behind for good.
    a.serve("/away-and-back", HttpAnswer::redirect(302, b.url("/back")));
    // The /away-and-back chain goes from a to b and then to a again. Custom headers must not come
    // back on the final request to a.
    b.serve("/back", HttpAnswer::redirect(301, a.url("/data")));

    // Each case names the server expected to answer the final /data request and whether the custom
    // headers should reach it.
    struct Case {
        const char* path;
        TestHttpServer* finalServer;
        bool headersKept;
    } cases[] = {
        {"/same", &a, true},
        {"/other", &b, false},
        {"/away-and-back", &a, false},
    };
    for (const auto& c : cases) {
        a.clearRequests();
        b.clearRequests();
        CurlTransfer transfer;
        auto request = get(a.url(c.path));
        request.range = CurlTransfer::ByteRange{100, 199};
        // Authorization, Cookie and a custom header are all treated alike. They are kept on a
        // same-origin redirect and dropped as soon as a redirect leaves the origin.
        request.headers = {{"Authorization", "Bearer secret"}, {"X-Token", "t1"}, {"Cookie", "s=1"}};
        std::vector<std::uint8_t> body;
        auto result = transfer.fetch(request, body);
        ASSERT_TRUE(result.ok()) << c.path << ": " << result.message;
        EXPECT_EQ(result.head->status, 206) << c.path;
        EXPECT_EQ(result.head->finalUrl, c.finalServer->url("/data")) << c.path;
        EXPECT_EQ(asText(body), data.substr(100, 100)) << c.path;
        const auto finalRequest = c.finalServer->requests("/data").at(0);
        // The byte range is re-sent on every hop, whatever the origin.
        EXPECT_EQ(finalRequest.range(), (vezl::test::HttpRequestRecord::ByteRange{100, 199})) << c.path;
        for (const char* name : {"Authorization", "X-Token", "Cookie"})
            EXPECT_EQ(finalRequest.header(name).has_value(), c.headersKept) << c.path << " " << name;
        // The first hop always gets the custom headers; only later hops may lose them.
        EXPECT_EQ(a.requests(c.path).at(0).header("X-Token"), "t1") << c.path;
    }
}

TEST(CurlTransfer, RefusesOtherSchemesBeforeAnyRequest)
{
    TestHttpServer server;
    server.serve("/data", HttpAnswer::bytes("fine"));
    server.serve("/to-file", HttpAnswer::redirect(302, "file:///etc/passwd"));
    server.serve("/to-ftp", HttpAnswer::redirect(301, "ftp://127.0.0.1:" + std::to_string(server.port()) + "/x"));
    const std::string port = std::to_string(server.port());

    // requestsSeen is 0 when the URL is refused before any connection. It is 1 when the first hop
    // reached the server and its redirect target was refused.
    struct Case {
        std::string url;
        CurlTransfer::Failure failure;
        size_t requestsSeen;
    } cases[] = {
        {"file:///etc/passwd", CurlTransfer::Failure::badScheme, 0},
        {"FILE:///etc/passwd", CurlTransfer::Failure::badScheme, 0},
        {"ftp://127.0.0.1:" + port + "/data", CurlTransfer::Failure::badScheme, 0},
        {"gopher://127.0.0.1:" + port + "/data", CurlTransfer::Failure::badScheme, 0},
        {"127.0.0.1:" + port + "/data", CurlTransfer::Failure::badScheme, 0},
        {"", CurlTransfer::Failure::badScheme, 0},
        {"http://127.0.0.1:" + port + "/to-file", CurlTransfer::Failure::badScheme, 1},
        {"http://127.0.0.1:" + port + "/to-ftp", CurlTransfer::Failure::badScheme, 1},
        {"HTTP://127.0.0.1:" + port + "/data", CurlTransfer::Failure::none, 1},
    };
    // A fresh transfer and a cleared log for each case, so one case's connection or requests
    // cannot affect the next.
    for (const auto& c : cases) {
        server.clearRequests();
        CurlTransfer transfer;
        std::vector<std::uint8_t> body;
        // The scheme is matched without regard to case: FILE is refused like file, and HTTP is
        // accepted like http. A URL with no scheme and an empty URL are refused as badScheme too.
        auto result = transfer.fetch(get(c.url), body);
        EXPECT_EQ(result.failure, c.failure) << c.url << ": " << result.message;
        EXPECT_EQ(server.requests().size(), c.requestsSeen) << c.url;
        if (c.failure != CurlTransfer::Failure::none) {
            EXPECT_TRUE(body.empty()) << c.url;
        }
    }
}

TEST(CurlTransfer, DropsHeadersFromOutsideThatCouldSplitTheRequest)
{
    TestHttpServer server;
    server.serve("/h", HttpAnswer::bytes("ok"));
    CurlTransfer transfer;
    auto request = get(server.url("/h"));
    // Values holding CR, LF or NUL, and names holding a space or a colon, are dropped whole rather
    // than cut down or escaped. The plain header still goes through.
    request.headers = {
        {"X-Good", "plain value"},
        {"X-Split", "a\r\nX-Injected: 1"},
        {"X-Lf", "a\nX-Injected2: 1"},
        {"X-Nul", std::string("a\0b", 3)},
        {"Bad Name", "x"},
        {"X-Colon:Evil", "x"},
    };
    std::vector<std::uint8_t> body;
    ASSERT_TRUE(transfer.fetch(request, body).ok());
    const auto seen = server.requests("/h").at(0);
    EXPECT_EQ(seen.header("X-Good"), "plain value");
    // The checks cover the dropped headers, the headers a raw CR or LF would have created, and the
    // name fragments before a space or colon.
    for (const char* name : {"X-Split", "X-Injected", "X-Lf", "X-Injected2", "X-Nul", "Bad Name", "X-Colon", "Bad"})
        EXPECT_FALSE(seen.header(name).has_value()) << name;
}

TEST(CurlTransfer, ReportsEachFailureAsItself)
{
    TestHttpServer plain;
    // The server closes the connection after 10000 of the 50000 bytes. A body shorter than
    // announced is a connection failure, not a short success.
    plain.serve("/cut", HttpAnswer::bytes(randomBytes(0, 50000)).cutAfter(10000));
    // This path redirects to itself. With maxRedirects set to 3, the client sends the first
    // request plus three follow-ups, which is the 4 requests counted at the end, and then reports
    // tooManyRedirects.
    plain.serve("/loop", HttpAnswer::redirect(302, "/loop"));
    TestHttpServer tls(serverOn("127.0.0.1", true));
    tls.serve("/secure", HttpAnswer::bytes("secret"));
    // The bytes here are not an HTTP status line, so the answer is classed as a protocol failure.
    vezl::test::RawTcpServer garbage("this is not HTTP\r\n\r\n");
    vezl::test::RawTcpServer twoLengths(
        "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 12\r\n\r\nhello, world");
    vezl::test::RawTcpServer lengthList("HTTP/1.1 200 OK\r\nContent-Length: 12, 5\r\n\r\nhello, world");
    // The Content-Range and Content-Length are consistent, so only the gzip Content-Encoding leads
    // to encodedBody.
    vezl::test::RawTcpServer gzipped("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-4/5\r\n"
                                     "Content-Length: 5\r\nContent-Encoding: gzip\r\n\r\nhello");

    struct Case {
        const char* name;
        std::string url;
        CurlTransfer::Failure failure;
    } cases[] = {
        {"refused", "http://127.0.0.1:" + std::to_string(closedPort()) + "/", CurlTransfer::Failure::connection},
        {"unknown host", "http://" + unresolvableHost + "/", CurlTransfer::Failure::dns},
        {"untrusted certificate", tls.url("/secure"), CurlTransfer::Failure::tls},
        {"not an HTTP answer", "http://127.0.0.1:" + std::to_string(garbage.port()) + "/",
         CurlTransfer::Failure::protocol},
        {"body cut short", plain.url("/cut"), CurlTransfer::Failure::connection},
        {"redirect loop", plain.url("/loop"), CurlTransfer::Failure::tooManyRedirects},
        // Which length frames the body would be a guess: refused before any body byte.
        {"two Content-Length fields that disagree", "http://127.0.0.1:" + std::to_string(twoLengths.port()) + "/",
         CurlTransfer::Failure::conflictingLength},
        {"a Content-Length list that disagrees", "http://127.0.0.1:" + std::to_string(lengthList.port()) + "/",
         CurlTransfer::Failure::conflictingLength},
        // Not the resource's bytes: refused before any body byte too.
        {"a compressed body", "http://127.0.0.1:" + std::to_string(gzipped.port()) + "/",
         CurlTransfer::Failure::encodedBody},
    };
    for (const auto& c : cases) {
        // A 5 s idle limit keeps any case that stalls from hanging the test.
        auto options = timeouts(5s);
        options.maxRedirects = 3;
        CurlTransfer transfer(options);
        std::vector<std::uint8_t> body;
        auto result = transfer.fetch(get(c.url), body);
        EXPECT_EQ(result.failure, c.failure) << c.name << ": " << result.message;
        // For these two kinds, the answer is refused before its head is handed back: there is no
        // result.head and no body.
        if (c.failure == CurlTransfer::Failure::conflictingLength || c.failure == CurlTransfer::Failure::encodedBody) {
            EXPECT_TRUE(body.empty()) << c.name;
            EXPECT_FALSE(result.head) << c.name;
        }
    }
    // Repeating the same length is no conflict.
    vezl::test::RawTcpServer sameTwice("HTTP/1.1 200 OK\r\nContent-Length: 5\r\ncontent-length: 5, 5\r\n\r\nhello");
    CurlTransfer transfer(timeouts(5s));
    std::vector<std::uint8_t> body;
    const auto result = transfer.fetch(get("http://127.0.0.1:" + std::to_string(sameTwice.port()) + "/"), body);
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(asText(body), "hello");
    EXPECT_EQ(result.head->contentLength, 5);
    // 4 requests is the first request plus maxRedirects (3) follow-ups.
    EXPECT_EQ(plain.requests("/loop").size(), 4u);
}

TEST(CurlTransfer, TrustsTheExtraCertificate)
{
    TestHttpServer tls(serverOn("127.0.0.1", true));
    tls.serve("/secure", HttpAnswer::bytes("secret"));
    CurlTransfer::Options trusting;
    // The server's own certificate, passed as PEM text, is enough for the TLS handshake to
    // succeed.
    trusting.extraCaPem = asText(vezl::test::DiscFixtures::readFile(tls.certificatePath()));
    CurlTransfer transfer(trusting);
    std::vector<std::uint8_t> body;
    auto result = transfer.fetch(get(tls.url("/secure")), body);
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(asText(body), "secret");

    CurlTransfer::Options garbled;
    // Text that does not parse as a certificate still ends in a tls failure on the request, not a
    // different failure kind.
    garbled.extraCaPem = "not a certificate";
    CurlTransfer broken(garbled);
    EXPECT_EQ(broken.fetch(get(tls.url("/secure")), body).failure, CurlTransfer::Failure::tls);
}

TEST(CurlTransfer, TrustsTheRootsFileTheEnvironmentNames)
{
    TestHttpServer tls(serverOn("127.0.0.1", true));
    tls.serve("/secure", HttpAnswer::bytes("secret"));
    std::vector<std::uint8_t> body;
    // With SSL_CERT_FILE unset, the server's certificate is not trusted, so the fetch fails as
    // tls.
    unsetenv("SSL_CERT_FILE");
    EXPECT_EQ(CurlTransfer(timeouts(5s)).fetch(get(tls.url("/secure")), body).failure, CurlTransfer::Failure::tls);
    setenv("SSL_CERT_FILE", tls.certificatePath().c_str(), 1);
    const auto result = CurlTransfer(timeouts(5s)).fetch(get(tls.url("/secure")), body);
    // The variable is unset before the assertions. An early return from ASSERT_TRUE then cannot
    // leave it set for later tests.
    unsetenv("SSL_CERT_FILE");
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(asText(body), "secret");
}

TEST(CurlTransfer, IdleAndTotalTimeouts)
{
    TestHttpServer server;
    // The gate stays shut until the end of the test, so the stalled answers never continue by
    // themselves.
    auto never = std::make_shared<HttpGate>();
    server.serve("/stall-head", HttpAnswer::bytes("x").stallBeforeHead(never));
    server.serve("/stall-body", HttpAnswer::bytes(randomBytes(0, 50000)).stallAfter(1000, never));
    // This answer keeps sending, only slowly. Bytes keep arriving, so the 5 s idle limit never
    // fires, and only the 300 ms total limit can end it.
    server.serve("/slow", HttpAnswer::bytes(randomBytes(0, 100000)).throttled(20000));

    struct Case {
        const char* path;
        std::chrono::milliseconds idle, total;
        const char* message;
    } cases[] = {
        {"/stall-head", 200ms, 0ms, "idle time-out"},
        {"/stall-body", 200ms, 0ms, "idle time-out"},
        {"/slow", 5s, 300ms, "total time-out"},
    };
    for (const auto& c : cases) {
        CurlTransfer transfer(timeouts(c.idle, c.total));
        std::vector<std::uint8_t> body;
        const auto start = std::chrono::steady_clock::now();
        auto result = transfer.fetch(get(server.url(c.path)), body);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(result.failure, CurlTransfer::Failure::timedOut) << c.path;
        EXPECT_EQ(result.message, c.message) << c.path;
        // Example: /slow has a 300 ms total, so it must end between 300 ms and 1300 ms. The stall
        // cases have a total of 0, so their 200 ms idle limit is the one that must fire.
        const auto firesAfter = c.total.count() > 0 ? c.total : c.idle;
        EXPECT_GE(took, firesAfter) << c.path;
        EXPECT_LT(took, firesAfter + 1000ms) << c.path;
    }
    // Opening the gate releases the stalled server handlers before the server is destroyed.
    never->open();
}

TEST(CurlTransfer, BlockingBodyHandlerIsBackPressureNotIdleness)
{
    TestHttpServer server;
    // 3 << 20 is 3 MiB. That is large enough that more data is still waiting while the handler
    // sleeps on its first chunk.
    const std::string data = randomBytes(0, 3 << 20);
    server.serve("/big", HttpAnswer::bytes(data));
    // The idle limit leaves room for a loaded machine's scheduling; the handler blocks for
    // well over twice as long.
    CurlTransfer transfer(timeouts(800ms));
    std::string body;
    bool slept = false;
    auto result = transfer.perform(get(server.url("/big")), {}, [&](std::span<const std::uint8_t> bytes) {
        if (!slept) {
            // The sleep is 2.5 times the 800 ms idle limit. The transfer must not count time spent
            // inside the body handler as idleness, so it still succeeds.
            std::this_thread::sleep_for(2000ms);
            slept = true;
        }
        body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return true;
    });
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(body, data);
}

TEST(CurlTransfer, CancelFromAnotherThreadWakesABlockedTransfer)
{
    TestHttpServer server;
    auto never = std::make_shared<HttpGate>();
    server.serve("/stall", HttpAnswer::bytes(randomBytes(0, 50000)).stallAfter(4000, never));
    // Both ways to cancel are tried: the transfer's own cancel() and a CancelToken passed to
    // perform().
    for (bool useToken : {false, true}) {
        CurlTransfer transfer(timeouts(30s));
        plat::CancelToken token;
        std::atomic<bool> gotBody{false};
        std::chrono::steady_clock::time_point cancelledAt;
        std::thread canceller([&] {
            while (!gotBody) std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(50ms); // let the transfer block on the stalled socket
            cancelledAt = std::chrono::steady_clock::now();
            if (useToken)
                token.cancel();
            else
                transfer.cancel();
        });
        auto result = transfer.perform(
            get(server.url("/stall")), {},
            [&](std::span<const std::uint8_t>) {
                gotBody = true;
                return true;
            },
            &token);
        const auto returnedAt = std::chrono::steady_clock::now();
        canceller.join();
        EXPECT_EQ(result.failure, CurlTransfer::Failure::cancelled) << useToken;
        // The transfer must return within 100 ms of the cancel, even though its idle limit is 30
        // s.
        EXPECT_LT(returnedAt - cancelledAt, 100ms) << useToken;
        // 4000 bytes is what the server sent before it stalled.
        EXPECT_EQ(result.bodyBytes, 4000) << useToken;

        // The object's own cancel is sticky; a token ends only the transfer it was given to.
        std::vector<std::uint8_t> body;
        server.serve("/ok", HttpAnswer::bytes("fine"));
        auto next = transfer.fetch(get(server.url("/ok")), body);
        // After cancel() on the object, even a new fetch on it is refused as cancelled. A token
        // only ended the transfer it was passed to.
        EXPECT_EQ(next.failure, useToken ? CurlTransfer::Failure::none : CurlTransfer::Failure::cancelled);
    }
    never->open();
}

TEST(CurlTransfer, CallersCanStopAndCapTheBody)
{
    TestHttpServer server;
    server.serve("/f", HttpAnswer::bytes(randomBytes(0, 100000)));
    server.serve("/error-page", HttpAnswer::status(403, "denied"));
    CurlTransfer transfer;
    int bodyCalls = 0;
    auto refused = transfer.perform(
        get(server.url("/error-page")), [](const CurlTransfer::ResponseHead& head) { return head.status / 100 == 2; },
        [&](std::span<const std::uint8_t>) {
            ++bodyCalls;
            return true;
        });
    EXPECT_EQ(refused.failure, CurlTransfer::Failure::stopped);
    EXPECT_EQ(refused.head->status, 403);
    EXPECT_EQ(bodyCalls, 0);

    std::vector<std::uint8_t> body;
    // A 100000-byte body over a 4096-byte cap ends as bodyTooLarge, and the vector is left empty.
    // A cap equal to the body size (100000) is allowed.
    auto capped = transfer.fetch(get(server.url("/f")), body, 4096);
    EXPECT_EQ(capped.failure, CurlTransfer::Failure::bodyTooLarge);
    EXPECT_TRUE(body.empty());
    auto fits = transfer.fetch(get(server.url("/f")), body, 100000);
    EXPECT_TRUE(fits.ok());
    EXPECT_EQ(body.size(), 100000u);
}

/*
 * Exercises the scriptable HTTP test server end to end by fetching from it with libcurl and
 * checking status, headers and bytes against what each answer was scripted to do. A small curl
 * wrapper, fetch, gathers the body and the last response's headers into a Fetched record. pattern
 * supplies deterministic bodies, so any expected slice can be recomputed. The tests cover ranges,
 * HEAD, cut, chunked and unsized bodies, files on disk, redirects, queued and computed answers,
 * throttling, gates and shutdown, quiet detection, TLS, the request log, connection bursts and
 * Range parsing.
 */
#include "tests/support/TestHttpServer.h"

#include "tests/support/EventLoop.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <future>
#include <map>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using vezl::test::HttpAnswer;
using vezl::test::HttpGate;
using vezl::test::HttpRequestRecord;
using vezl::test::TestHttpServer;

namespace {

// Deleter that lets unique_ptr release an easy handle with curl_easy_cleanup.
struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
// Deleter that frees every node of a header list at once.
struct ListFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Outcome of one transfer: curl's result code, the final HTTP status, the body as received, the
// headers and the URL curl ended at after any redirects.
struct Fetched {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    // A multimap keeps repeated names, so count can show how often a header was sent.
    std::multimap<std::string, std::string> headers; // lower-case names, last response only
    std::string effectiveUrl;

    // Returns the first value stored under a lower-case name, or an empty string when it is
    // absent, so a missing header and an empty one look the same here.
    std::string header(const std::string& name) const
    {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// Per-call settings for fetch. The defaults give a plain GET with no redirects, the system trust
// store and a ten second cap.
struct FetchOptions {
    std::vector<std::string> headers;
    bool head = false;
    bool follow = false;
    std::string caFile;
    // A non-empty value turns the request into a POST with this text as its body; empty means no
    // POST.
    std::string post;
    long timeoutMs = 10000;
};

// Write callback: appends each delivered block and returns its full length, which tells curl the
// block was taken; any other count would abort the transfer.
size_t onBody(char* data, size_t size, size_t count, void* user)
{
    static_cast<Fetched*>(user)->body.append(data, size * count);
    return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* f = static_cast<Fetched*>(user);
    std::string line(data, size * count);
    // A status line starts a new response, so the headers of earlier redirect hops are dropped and
    // only the last response's remain.
    if (line.rfind("HTTP/", 0) == 0) f->headers.clear();
    const auto colon = line.find(':');
    // Lines without a colon, such as the status line and the blank closing line, add nothing.
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        // Names are lower-cased so lookups match however the server capitalised them.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string value = line.substr(colon + 1);
        // Trims leading spaces and the trailing CRLF, so "Content-Length: 4321\r\n" is stored as
        // "4321".
        value.erase(0, value.find_first_not_of(' '));
        value.erase(value.find_last_not_of("\r\n ") + 1);
        f->headers.emplace(name, value);
    }
    return size * count;
}

// Runs one blocking transfer. With reuse null, a fresh handle is made and freed on return. A
// passed handle is left alive, and with it any connection curl keeps open, which the gate test
// relies on.
Fetched fetch(const std::string& url, const FetchOptions& o = {}, CURL* reuse = nullptr)
{
    std::unique_ptr<CURL, CurlFree> own;
    CURL* c = reuse;
    if (!c) {
        own.reset(curl_easy_init());
        c = own.get();
    }
    Fetched f;
    std::unique_ptr<curl_slist, ListFree> list;
    // Each append returns the new list head, which goes back into the owner so the list is freed
    // however fetch ends.
    for (const auto& h : o.headers) list.reset(curl_slist_append(list.release(), h.c_str()));
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &f);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &f);
    curl_easy_setopt(c, CURLOPT_NOBODY, o.head ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, o.follow ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, o.timeoutMs);
    // Keeps curl from using signals for timeouts, which matters because tests call fetch from
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Ignores any proxy set in the environment so requests reach the local server directly.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    if (!o.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, o.caFile.c_str());
    if (!o.post.empty()) curl_easy_setopt(c, CURLOPT_POSTFIELDS, o.post.c_str());
    // The result code is stored rather than asserted, so tests can expect failures such as a cut
    // body.
    f.code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &f.status);
    char* effective = nullptr;
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective) f.effectiveUrl = effective;
    // The header list is freed at return, so a reused handle must not go on pointing at it.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    return f;
}

// Each byte depends only on its index, so the bytes expected from offset k onward are always
// body.substr(k, length).
std::string pattern(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + 7) % 251);
    return s;
}

} // namespace

// Each row sends one Range header, or none, and checks the status, the Content-Range and exactly
// which slice came back.
TEST(TestHttpServer, AnswersRangesAsScripted)
{
    TestHttpServer server;
    const std::string body = pattern(1000);
    server.serve("/f", HttpAnswer::bytes(body));
    server.serve("/whole", HttpAnswer::bytes(body).ignoringRange());
    server.serve("/nototal", HttpAnswer::bytes(body).hidingTotal());

    struct Case {
        const char* path;
        const char* range;
        long status;
        const char* contentRange;
        std::size_t first, length;
    };
    const Case cases[] = {
        {"/f", nullptr, 200, "", 0, 1000},
        {"/f", "bytes=0-99", 206, "bytes 0-99/1000", 0, 100},
        {"/f", "bytes=990-", 206, "bytes 990-999/1000", 990, 10},
        {"/f", "bytes=-5", 206, "bytes 995-999/1000", 995, 5},
        {"/f", "bytes=995-5000", 206, "bytes 995-999/1000", 995, 5},
        {"/f", "bytes=1000-", 416, "bytes */1000", 0, 0},
        {"/f", "bytes=0-1,5-6", 200, "", 0, 1000},
        {"/whole", "bytes=10-19", 200, "", 0, 1000},
        {"/nototal", "bytes=10-19", 206, "bytes 10-19/*", 10, 10},
    };
    for (const auto& c : cases) {
        // Labels any failing expectation with its path and range, so the row can be identified.
        SCOPED_TRACE(std::string(c.path) + " " + (c.range ? c.range : "(no range)"));
        FetchOptions o;
        if (c.range) o.headers.push_back(std::string("Range: ") + c.range);
        const auto f = fetch(server.url(c.path), o);
        EXPECT_EQ(f.code, CURLE_OK);
        EXPECT_EQ(f.status, c.status);
        // Because header() returns empty for a missing name, an empty expected string means no
        // Content-Range was sent.
        EXPECT_EQ(f.header("content-range"), c.contentRange);
        // For the 416 row, first and length are both zero, so the body must be empty.
        EXPECT_EQ(f.body, body.substr(c.first, c.length));
    }
}

TEST(TestHttpServer, AnswersHeadWithoutBodyOrRefusesIt)
{
    TestHttpServer server;
    server.serve("/f", HttpAnswer::bytes(pattern(4321)));
    server.serve("/nohead", HttpAnswer::bytes(pattern(10)).refusingHead());

    FetchOptions head;
    head.head = true;
    // HEAD still reports the full Content-Length of 4321, but carries no body.
    const auto f = fetch(server.url("/f"), head);
    EXPECT_EQ(f.status, 200);
    EXPECT_EQ(f.header("content-length"), "4321");
    EXPECT_TRUE(f.body.empty());
    // refusingHead answers HEAD with 405, while a GET on the same path still gets the bytes.
    EXPECT_EQ(fetch(server.url("/nohead"), head).status, 405);
    EXPECT_EQ(fetch(server.url("/nohead")).body, pattern(10));
    // A path with nothing registered gets 404.
    EXPECT_EQ(fetch(server.url("/missing")).status, 404);
}

TEST(TestHttpServer, CutsBodiesAndSendsChunked)
{
    TestHttpServer server;
    const std::string body = pattern(600 * 1024);
    // cutAfter announces a Content-Length for the whole body but closes the connection after the
    // given byte count.
    server.serve("/cut", HttpAnswer::bytes(body).cutAfter(300000));
    server.serve("/chunked", HttpAnswer::bytes(body).chunked());
    server.serve("/chunked-cut", HttpAnswer::bytes(body).chunked().cutAfter(1000));
    server.serve("/range-cut", HttpAnswer::bytes(body).cutAfter(50));

    const auto cut = fetch(server.url("/cut"));
    // curl gets fewer bytes than announced and reports CURLE_PARTIAL_FILE, while keeping what did
    // arrive.
    EXPECT_EQ(cut.code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(cut.header("content-length"), std::to_string(body.size()));
    EXPECT_EQ(cut.body, body.substr(0, 300000));

    const auto chunked = fetch(server.url("/chunked"));
    EXPECT_EQ(chunked.code, CURLE_OK);
    EXPECT_EQ(chunked.header("transfer-encoding"), "chunked");
    // Chunked answers carry no Content-Length.
    EXPECT_EQ(chunked.header("content-length"), "");
    EXPECT_EQ(chunked.body, body);

    // unsized sends neither a length nor chunking, so only closing the connection marks the end of
    // the body, as the single Connection: close header announces.
    server.serve("/unsized", HttpAnswer::bytes(body).unsized());
    const auto unsized = fetch(server.url("/unsized"));
    EXPECT_EQ(unsized.code, CURLE_OK);
    EXPECT_EQ(unsized.header("content-length"), "");
    EXPECT_EQ(unsized.header("transfer-encoding"), "");
    // count checks that the header appears exactly once, not merely that a lookup finds it.
    EXPECT_EQ(unsized.headers.count("connection"), 1u);
    EXPECT_EQ(unsized.header("connection"), "close");
    EXPECT_EQ(unsized.body, body);

    const auto chunkedCut = fetch(server.url("/chunked-cut"));
    // A chunked body cut mid-stream lacks its final chunk, so curl reports some error; which code
    // is left open.
    EXPECT_NE(chunkedCut.code, CURLE_OK);
    EXPECT_EQ(chunkedCut.body, body.substr(0, 1000));

    FetchOptions ranged;
    ranged.headers = {"Range: bytes=100-"};
    // The cut count applies to the ranged body: starting at 100, only 50 bytes go out, so the body
    // is body.substr(100, 50) under a 206 already sent.
    const auto rangeCut = fetch(server.url("/range-cut"), ranged);
    EXPECT_EQ(rangeCut.status, 206);
    EXPECT_EQ(rangeCut.body, body.substr(100, 50));
}

TEST(TestHttpServer, StreamsLargeFilesFromDisk)
{
    // The file is built from seed 3, so randomBytes with the same seed can regenerate any slice of
    // it.
    const auto file = vezl::test::randomFile(48 * 1024 * 1024 + 3, 3);
    TestHttpServer server;
    server.serve("/big", HttpAnswer::fromFile(file.path));
    // Points at a file that does not exist; the request is answered with 500.
    server.serve("/gone", HttpAnswer::fromFile(file.path.string() + ".missing"));

    const auto whole = fetch(server.url("/big"));
    EXPECT_EQ(whole.code, CURLE_OK);
    EXPECT_EQ(whole.body.size(), file.size);
    // The whole body is compared by hash rather than byte by byte, so a failure does not print
    // megabytes.
    EXPECT_EQ(vezl::test::sha256Hex(whole.body), file.sha256);

    FetchOptions ranged;
    ranged.headers = {"Range: bytes=40000000-40000099"};
    const auto part = fetch(server.url("/big"), ranged);
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.header("content-range"), "bytes 40000000-40000099/" + std::to_string(file.size));
    // randomBytes(offset, length, seed) recomputes the expected slice, here 100 bytes from offset
    // 40000000.
    EXPECT_EQ(part.body, vezl::test::randomBytes(40000000, 100, 3));
    EXPECT_EQ(fetch(server.url("/gone")).status, 500);
}

TEST(TestHttpServer, RedirectsWithinAndAcrossOrigins)
{
    TestHttpServer a;
    // A second origin on another loopback address, so the redirect really crosses hosts.
    TestHttpServer b({.host = "127.0.0.2"});
    EXPECT_EQ(b.origin(), "http://127.0.0.2:" + std::to_string(b.port()));
    // A relative Location, which curl resolves against a's origin.
    a.serve("/start", HttpAnswer::redirect(302, "/hop"));
    // A 307 to an absolute URL on b.
    a.serve("/hop", HttpAnswer::redirect(307, b.url("/end")));
    b.serve("/end", HttpAnswer::bytes("done"));

    FetchOptions follow;
    follow.follow = true;
    // A custom header, used to see whether it is still present after the cross-origin hop.
    follow.headers = {"X-Token: 42"};
    const auto f = fetch(a.url("/start"), follow);
    EXPECT_EQ(f.status, 200);
    EXPECT_EQ(f.body, "done");
    EXPECT_EQ(f.effectiveUrl, b.url("/end"));
    // a logs /start and then /hop; b logs /end once.
    ASSERT_EQ(a.requests().size(), 2u);
    EXPECT_EQ(a.requests()[1].path, "/hop");
    ASSERT_EQ(b.requests("/end").size(), 1u);
    EXPECT_EQ(b.requests("/end")[0].header("x-token"), "42");

    // Without follow, the first 302 comes back as it is, with its Location.
    const auto first = fetch(a.url("/start"));
    EXPECT_EQ(first.status, 302);
    EXPECT_EQ(first.header("location"), "/hop");
}

TEST(TestHttpServer, PlaysQueuedAnswersBeforeTheStandingOne)
{
    TestHttpServer server;
    // A fixed point in time whose HTTP-date form the Retry-After check below expects.
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(784111777));
    server.serve("/r", HttpAnswer::bytes("ok"));
    // Queued answers are played once each, in order, before the standing answer for the path comes
    // back.
    server.enqueue("/r", HttpAnswer::status(503).retryAfterSeconds(2));
    server.enqueue("/r", HttpAnswer::status(429, "slow down").retryAfterDate(when));
    // A target with a query, registered on its own; the last fetch shows it answers that exact
    // target.
    server.serve("/r?v=2", HttpAnswer::bytes("second version"));
    // handle registers a function that builds each answer from the logged request.
    server.handle("/echo", [](const HttpRequestRecord& r) { return HttpAnswer::bytes(r.method + " " + r.query); });

    const auto one = fetch(server.url("/r"));
    EXPECT_EQ(one.status, 503);
    EXPECT_EQ(one.header("retry-after"), "2");
    // x=1 has no answer of its own, so the request falls to /r and takes the next queued answer.
    const auto two = fetch(server.url("/r?x=1"));
    EXPECT_EQ(two.status, 429);
    EXPECT_EQ(two.body, "slow down");
    EXPECT_EQ(two.header("retry-after"), "Sun, 06 Nov 1994 08:49:37 GMT");
    // With the queue drained, /r gets its standing answer.
    EXPECT_EQ(fetch(server.url("/r")).body, "ok");
    EXPECT_EQ(fetch(server.url("/r?v=2")).body, "second version");
    // The echo shows the method and the raw query without its leading ?.
    EXPECT_EQ(fetch(server.url("/echo?a=b")).body, "GET a=b");
}

TEST(TestHttpServer, ThrottlesTheBody)
{
    TestHttpServer server;
    const std::string body = pattern(30000);
    // 30000 bytes at 60000 per second should take about 500 ms. The bounds leave 50 ms of slack
    // below and wide room above for slow machines.
    server.serve("/slow", HttpAnswer::bytes(body).throttled(60000));
    const auto began = std::chrono::steady_clock::now();
    const auto f = fetch(server.url("/slow"));
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(f.body, body);
    EXPECT_GE(took, 450ms);
    EXPECT_LT(took, 3s);
}

TEST(TestHttpServer, GatesReleaseStallsAndStopDoesNotWaitForThem)
{
    // Shared by the test and the server; open releases the answer stalled on it.
    auto gate = std::make_shared<HttpGate>();
    auto server = std::make_unique<TestHttpServer>();
    const std::string body = pattern(5000);
    // Sends the first 1000 bytes, then holds back the rest until the gate opens.
    server->serve("/gated", HttpAnswer::bytes(body).stallAfter(1000, gate));
    // Runs the fetch on another thread, because it blocks while the gate is shut.
    auto released = std::async(std::launch::async, [url = server->url("/gated")] { return fetch(url); });
    // Waits until the server has logged the request, so the stall is in effect before it is
    // checked.
    ASSERT_TRUE(server->waitForRequests("/gated", 1));
    // Still unfinished after 200 ms, which shows the body is being held.
    EXPECT_EQ(released.wait_for(200ms), std::future_status::timeout);
    gate->open();
    EXPECT_EQ(released.get().body, body);

    // This gate is never opened, so /head never sends its status line on its own.
    server->serve("/head", HttpAnswer::bytes(body).stallBeforeHead(std::make_shared<HttpGate>()));
    // Stalls for an hour after 100 bytes, far longer than the test runs.
    server->serve("/mid", HttpAnswer::bytes(body).stallAfter(100, std::chrono::hours(1)));
    server->serve("/idle", HttpAnswer::bytes("x"));
    std::unique_ptr<CURL, CurlFree> keptAlive(curl_easy_init());
    EXPECT_EQ(fetch(server->url("/idle"), {}, keptAlive.get()).status, 200); // its connection stays open
    auto head = std::async(std::launch::async, [url = server->url("/head")] { return fetch(url); });
    auto mid = std::async(std::launch::async, [url = server->url("/mid")] { return fetch(url); });
    ASSERT_TRUE(server->waitForRequests("/head", 1));
    ASSERT_TRUE(server->waitForRequests("/mid", 1));
    std::this_thread::sleep_for(200ms); // lets the first 100 bytes of /mid reach the client

    const auto began = std::chrono::steady_clock::now();
    // Destroying the server must not wait for stalled answers or the idle kept-alive connection;
    // the 1 s bound checks that.
    server.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
    // The stalled head either never arrives or arrives as a refusal: never as the answer.
    const auto refused = head.get();
    EXPECT_TRUE(refused.code != CURLE_OK || refused.status == 503) << refused.code << " " << refused.status;
    EXPECT_NE(refused.body, body);
    const auto cut = mid.get();
    EXPECT_NE(cut.code, CURLE_OK);
    // /mid keeps exactly the 100 bytes sent before its stall, and its transfer fails.
    EXPECT_EQ(cut.body, body.substr(0, 100));
}

TEST(TestHttpServer, IsQuietOnlyOnceEveryBodyHasGoneOutWhole)
{
    // A streamed body goes out after the answer is scripted, so a server that counted only
    // the scripting would call itself quiet with a download still on its way.
    TestHttpServer server;
    // A predicate called repeatedly below: true before any request, false while a body is held,
    // and true again some time after it is sent.
    const auto seekReady = server.seekGate();
    // With no request ever made, the server counts as quiet at once.
    EXPECT_TRUE(server.isQuietFor(40ms)) << "nothing was ever asked";
    EXPECT_TRUE(seekReady());

    auto gate = std::make_shared<HttpGate>();
    const std::string body = pattern(5000);
    server.serve("/held", HttpAnswer::bytes(body).stallAfter(1000, gate));
    auto held = std::async(std::launch::async, [url = server.url("/held")] { return fetch(url); });
    ASSERT_TRUE(server.waitForRequests("/held", 1));
    // Gives the first 1000 bytes time to leave, so the body is half sent when checked.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(server.isQuietFor(40ms)) << "a body half sent";
    EXPECT_FALSE(seekReady());
    gate->open();
    EXPECT_EQ(held.get().body, body);
    // Right after the body ends, the server is not yet quiet for 2 s, so quiet time counts from
    // the end of the last body.
    EXPECT_FALSE(server.isQuietFor(2s)) << "just answered";
    // waitUntil polls the predicate for up to 5 s.
    EXPECT_TRUE(vezl::test::waitUntil(seekReady, 5s));
    EXPECT_TRUE(server.isQuietFor(40ms));
}

TEST(TestHttpServer, ServesHttpsWithItsOwnCertificate)
{
    // With tls, the server makes its own certificate and serves https.
    TestHttpServer server({.tls = true});
    server.serve("/s", HttpAnswer::bytes("secret"));
    ASSERT_FALSE(server.certificatePath().empty());
    EXPECT_EQ(server.origin().rfind("https://127.0.0.1:", 0), 0u);

    FetchOptions trusted;
    // Trusting that certificate file alone is enough for verification to pass.
    trusted.caFile = server.certificatePath().string();
    const auto ok = fetch(server.url("/s"), trusted);
    EXPECT_EQ(ok.code, CURLE_OK);
    EXPECT_EQ(ok.body, "secret");

    // Without the certificate, the system's trust store must refuse it.
    EXPECT_EQ(fetch(server.url("/s")).code, CURLE_PEER_FAILED_VERIFICATION);
}

TEST(TestHttpServer, LogsEveryRequest)
{
    TestHttpServer server;
    server.serve("/log", HttpAnswer::bytes(pattern(100)));
    FetchOptions o;
    // Two headers: one to test the parsed range and one to test logging of any header.
    o.headers = {"Range: bytes=10-", "X-Custom-Thing: Value One"};
    fetch(server.url("/log?b=2&a=1"), o);
    FetchOptions post;
    post.post = "payload";
    fetch(server.url("/log"), post);
    // /other has no answer, but it is still logged, which makes three records.
    fetch(server.url("/other"));

    const auto all = server.requests();
    ASSERT_EQ(all.size(), 3u);
    const auto& r = all[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, "/log");
    EXPECT_EQ(r.query, "b=2&a=1");
    EXPECT_EQ(r.header("x-custom-thing"), "Value One");
    // Header lookup ignores the case of the name.
    EXPECT_EQ(r.header("RANGE"), "bytes=10-");
    // Only headers the client sent are present; the peer address is kept in peer, not as a header.
    EXPECT_EQ(r.header("REMOTE_ADDR"), std::nullopt);
    // bytes=10- parses to a start of 10 with no end.
    EXPECT_EQ(r.range(), (HttpRequestRecord::ByteRange{10, std::nullopt}));
    EXPECT_EQ(r.peer.rfind("127.0.0.1:", 0), 0u);
    EXPECT_EQ(all[1].method, "POST");
    EXPECT_EQ(all[1].body, "payload");
    // Timestamps do not decrease in arrival order.
    EXPECT_LE(all[0].time, all[1].time);
    // The path filter ignores the query, so both /log requests count and /other does not.
    EXPECT_EQ(server.requests("/log").size(), 2u);

    server.clearRequests();
    EXPECT_TRUE(server.requests().empty());
    // With the log cleared, a wait with a 50 ms timeout returns false rather than blocking.
    EXPECT_FALSE(server.waitForRequests("/log", 1, 50ms));
    // Sends the request 50 ms later, after the wait below has begun.
    auto late = std::async(std::launch::async, [url = server.url("/log")] {
        std::this_thread::sleep_for(50ms);
        return fetch(url);
    });
    // The default wait is long enough to see the late request arrive.
    EXPECT_TRUE(server.waitForRequests("/log", 1));
    // Joins the thread, so the fetch ends before the server is destroyed.
    late.get();
}

// A client opening many connections at once (curl --parallel, a grid of images) has them all
// taken at once: none is dropped and retried a second later, which would both slow the tests
// and flatter whatever is measured against such a client.
TEST(TestHttpServer, TakesABurstOfConnectionsAtOnce)
{
    TestHttpServer server;
    constexpr int kBurst = 64;
    // Loopback address of the server's listening port, with the port in network byte order.
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(server.port()));
    ASSERT_EQ(inet_pton(AF_INET, "127.0.0.1", &to.sin_addr), 1);
    std::vector<int> sockets;
    for (int i = 0; i < kBurst; ++i) {
        // Non-blocking, so connect returns at once and all 64 handshakes run together.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        sockets.push_back(fd);
        const int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        // EINPROGRESS is the normal result of a non-blocking connect that is still under way.
        ASSERT_TRUE(r == 0 || errno == EINPROGRESS) << errno;
    }
    // A dropped handshake is retried after a second at the earliest.
    const auto deadline = std::chrono::steady_clock::now() + 600ms;
    int connected = 0;
    std::vector<bool> done(kBurst, false);
    // Sweeps until every socket has connected or 600 ms have passed, which is shorter than the
    // earliest retry of a dropped handshake.
    while (connected < kBurst && std::chrono::steady_clock::now() < deadline) {
        for (int i = 0; i < kBurst; ++i) {
            if (done[i]) continue;
            pollfd p{sockets[i], POLLOUT, 0};
            // A zero timeout checks without waiting. A writable socket means its handshake
            // finished, whether it succeeded or not.
            if (::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT)) {
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(sockets[i], SOL_SOCKET, SO_ERROR, &error, &length);
                // SO_ERROR holds the outcome of the connect; zero means it succeeded.
                EXPECT_EQ(error, 0);
                done[i] = true;
                ++connected;
            }
        }
        // A short pause between sweeps, so the loop does not spin.
        std::this_thread::sleep_for(5ms);
    }
    // Closes the sockets before the final check, so they are closed even when that check fails.
    for (int fd : sockets) ::close(fd);
    EXPECT_EQ(connected, kBurst);
}

TEST(HttpRequestRecord, ParsesSingleRanges)
{
    using R = HttpRequestRecord::ByteRange;
    // Rows: the unit matches in any case and spaces are allowed, and start-only and suffix forms
    // parse. Reversed bounds, several ranges, another unit, non-digits and an empty spec all give
    // nullopt.
    const std::pair<const char*, std::optional<R>> cases[] = {
        {"bytes=0-0", R{0, 0}},      {"bytes=5-", R{5, std::nullopt}}, {"bytes=-7", R{std::nullopt, 7}},
        {"BYTES= 3 - 9", R{3, 9}},   {"bytes=9-3", std::nullopt},      {"bytes=1-2,4-5", std::nullopt},
        {"items=1-2", std::nullopt}, {"bytes=x-1", std::nullopt},      {"bytes=", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        HttpRequestRecord r;
        // Stored with a capital R; range() finds it all the same.
        r.headers = {{"Range", text}};
        EXPECT_EQ(r.range(), expected) << text;
    }
}

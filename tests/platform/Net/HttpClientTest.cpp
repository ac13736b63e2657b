/*
 * Runs HttpClient, a Qt-based asynchronous client whose send() and get() return QCoro tasks. The
 * fetch helpers finish those tasks by running the event loop in QCoro::waitFor. Against a local
 * TestHttpServer, the tests cover client-wide defaults, header filtering, the headers kept across
 * redirects, scheme and URL checks, failure kinds, trust roots, timeouts, cancelling, body caps,
 * cache policies, connection limits and a request that outlives its client. Two event filters
 * installed on the whole application hold Qt's queued calls at chosen points. This makes races
 * between Qt's network thread and the event loop happen on every run instead of only under load.
 */
#include "platform/Net/HttpClient.h"

#include "platform/Dispatch/CancelToken.h"
#include "tests/platform/Net/NetTestHelpers.h"
#include "tests/platform/Net/RawTcpServer.h"
#include "tests/support/EventLoop.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <QDir>
#include <QNetworkReply>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using plat::HttpClient;
using vezl::test::closedPort;
using vezl::test::HttpAnswer;
using vezl::test::HttpGate;
using vezl::test::randomBytes;
using vezl::test::serverOn;
using vezl::test::TestHttpServer;
using vezl::test::unresolvableHost;
using namespace std::chrono_literals;
using Failure = HttpClient::Failure;

namespace {

// Turns a test URL string into a QUrl.
QUrl qurl(const std::string& s) { return QUrl(QString::fromStdString(s)); }

// As in the CurlTransfer tests, a zero total means no total limit, so the idle limit is the one
// that fires.
HttpClient::Options clientTimeouts(std::chrono::milliseconds idle, std::chrono::milliseconds total = {})
{
    HttpClient::Options o;
    o.idleTimeout = idle;
    o.totalTimeout = total;
    return o;
}

// Blocks by running the event loop until the task finishes. Without a token argument, the request
// gets a default-constructed token that nothing cancels.
HttpClient::Response fetch(HttpClient& client, HttpClient::Request request, plat::CancelToken token = {})
{
    return QCoro::waitFor(client.send(std::move(request), std::move(token)));
}

// Plain GET with only the client's own options applied.
HttpClient::Response fetch(HttpClient& client, const std::string& url) { return QCoro::waitFor(client.get(qurl(url))); }

// Qt hands a failed reply its error and its end as two events from its network thread, and
// whatever the event loop runs between them meets a reply that has failed but not finished.
// This filter holds the end back at that point, runs `between` and lets the loop turn for a
// while, so what usually happens only under load happens every time.
class BetweenErrorAndEnd : public QObject {
public:
    // The filter is installed on the application object, so it sees events for every object,
    // replies included, until the destructor removes it.
    explicit BetweenErrorAndEnd(std::function<void()> between)
        : m_between(std::move(between))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~BetweenErrorAndEnd() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool held() const { return m_held; }

    bool eventFilter(QObject* target, QEvent* event) override
    {
        // The filter acts only once, and only on MetaCall events, which carry queued signal and
        // slot calls.
        if (m_held || event->type() != QEvent::MetaCall) return false;
        auto* reply = qobject_cast<QNetworkReply*>(target);
        // A reply that already has an error but is not yet finished is exactly in the gap between
        // its error and its end.
        if (!reply || reply->error() == QNetworkReply::NoError || reply->isFinished()) return false;
        m_held = true;
        // The QPointer turns null if the reply is deleted while the loop spins below.
        const QPointer<QNetworkReply> alive(reply);
        m_between();
        // Spinning here lets other queued work, including the client's reaction to the cancel, run
        // while the held event waits.
        vezl::test::spinFor(std::chrono::milliseconds(50));
        // A reply ended and deleted meanwhile takes no more events.
        return !alive;
    }

private:
    std::function<void()> m_between;
    bool m_held = false;
};

// Runs the first queued call to anything but a reply (the client's own reaction to a cancel)
// once armed, then `after`, then keeps the event loop still for a while: what the network thread
// queues meanwhile lands behind whatever that reaction queued, as on a loaded machine.
class AfterTheFirstQueuedCall : public QObject {
public:
    // Installs itself on the application at construction and removes itself when destroyed.
    explicit AfterTheFirstQueuedCall(std::function<void()> after)
        : m_after(std::move(after))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~AfterTheFirstQueuedCall() override { QCoreApplication::instance()->removeEventFilter(this); }
    // The filter is armed only after the request reached the server, so the queued calls made
    // while the request was being set up pass through.
    void arm() { m_armed = true; }
    bool ran() const { return m_ran; }

    bool eventFilter(QObject* target, QEvent* event) override
    {
        // Calls aimed at a reply are skipped. So the first call taken is the client's own reaction
        // to the cancel.
        if (!m_armed || m_ran || event->type() != QEvent::MetaCall || qobject_cast<QNetworkReply*>(target))
            return false;
        m_ran = true;
        // The call is delivered by hand first, then m_after runs (opening the gate). Then the main
        // thread sleeps 200 ms without processing events, so the reply's failure queued by the
        // network thread lands after it.
        target->event(event);
        m_after();
        QThread::msleep(200);
        // Returning true stops the event from being delivered a second time.
        return true;
    }

private:
    std::function<void()> m_after;
    bool m_armed = false;
    bool m_ran = false;
};

} // namespace

TEST(HttpClient, GetsBodyStatusAndHeadersWithClientDefaults)
{
    TestHttpServer server;
    const std::string data = randomBytes(0, 200000);
    server.serve("/f", HttpAnswer::bytes(data, "application/json").header("X-Answer", "42"));
    server.serve("/missing", HttpAnswer::status(404, "not here"));

    HttpClient::Options options;
    options.userAgent = "Vezl-Test/1";
    options.defaultHeaders = {{"Accept", "application/json"}, {"X-Client", "default"}};
    HttpClient client(options);
    HttpClient::Request request;
    request.url = qurl(server.url("/f?page=2"));
    // The request's X-Client replaces the client's default of the same name. The other three
    // headers carry CR/LF, a colon in the name or a NUL, and must be dropped.
    request.headers = {{"X-Client", "mine"},
                       {"X-Split", "a\r\nX-Injected: 1"},
                       {"X-Colon:Evil", "x"},
                       {"X-Nul", QByteArray("a\0b", 3)}};
    auto response = fetch(client, request);
    ASSERT_TRUE(response.ok()) << response.errorText.toStdString();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body.toStdString(), data);
    // Response headers are looked up without regard to case: the server sent X-Answer.
    EXPECT_EQ(response.header("x-answer"), "42");
    EXPECT_EQ(response.finalUrl, qurl(server.url("/f?page=2")));
    const auto seen = server.requests("/f").at(0);
    EXPECT_EQ(seen.query, "page=2");
    EXPECT_EQ(seen.header("User-Agent"), "Vezl-Test/1");
    EXPECT_EQ(seen.header("Accept"), "application/json");
    EXPECT_EQ(seen.header("X-Client"), "mine");
    for (const char* name : {"X-Split", "X-Injected", "X-Colon", "X-Nul"})
        EXPECT_FALSE(seen.header(name).has_value()) << name;

    auto missing = fetch(client, server.url("/missing"));
    // An error status is a normal response here too: ok() is true, and the status and body are
    // those of the 404.
    ASSERT_TRUE(missing.ok()) << "an error status is still an answer";
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "not here");
}

TEST(HttpClient, RedirectsDropCustomHeadersAcrossOrigins)
{
    TestHttpServer a;
    TestHttpServer b(serverOn("127.0.0.2"));
    a.serve("/data", HttpAnswer::bytes("payload"));
    b.serve("/data", HttpAnswer::bytes("payload"));
    a.serve("/same", HttpAnswer::redirect(301, "/data"));
    a.serve("/other", HttpAnswer::redirect(302, b.url("/data")));
    a.serve("/away-and-back", HttpAnswer::redirect(307, b.url("/back")));
    // The redirects use 301, 302, 307 and 308 across the cases, so header dropping is checked for
    // each redirect code.
    b.serve("/back", HttpAnswer::redirect(308, a.url("/data")));

    struct Case {
        const char* path;
        TestHttpServer* finalServer;
        bool headersKept;
    } cases[] = {
        {"/same", &a, true},
        {"/other", &b, false},
        {"/away-and-back", &a, false},
    };
    HttpClient::Options options;
    options.userAgent = "Vezl-Test/1";
    // A client-wide default Authorization is dropped across origins just like the request's own
    // headers. The User-Agent is kept on every hop.
    options.defaultHeaders = {{"Authorization", "Bearer secret"}};
    HttpClient client(options);
    for (const auto& c : cases) {
        a.clearRequests();
        b.clearRequests();
        HttpClient::Request request;
        request.url = qurl(a.url(c.path));
        request.headers = {{"X-Token", "t1"}, {"Cookie", "s=1"}};
        auto response = fetch(client, request);
        ASSERT_TRUE(response.ok()) << c.path << ": " << response.errorText.toStdString();
        EXPECT_EQ(response.body, "payload") << c.path;
        EXPECT_EQ(response.finalUrl, qurl(c.finalServer->url("/data"))) << c.path;
        const auto seen = c.finalServer->requests("/data").at(0);
        for (const char* name : {"Authorization", "X-Token", "Cookie"})
            EXPECT_EQ(seen.header(name).has_value(), c.headersKept) << c.path << " " << name;
        EXPECT_EQ(seen.header("User-Agent"), "Vezl-Test/1") << c.path;
        // The first hop always received the default Authorization.
        EXPECT_EQ(a.requests(c.path).at(0).header("Authorization"), "Bearer secret") << c.path;
    }
}

TEST(HttpClient, RefusesOtherSchemesBeforeAnyRequest)
{
    TestHttpServer server;
    server.serve("/data", HttpAnswer::bytes("fine"));
    server.serve("/to-file", HttpAnswer::redirect(302, "file:///etc/passwd"));
    server.serve("/to-data", HttpAnswer::redirect(302, "data:text/plain,hello"));
    const std::string port = std::to_string(server.port());
    struct Case {
        std::string url;
        Failure failure;
        size_t requestsSeen;
    } cases[] = {
        {"file:///etc/passwd", Failure::badScheme, 0},
        {"qrc:/qt-project.org/qmldir", Failure::badScheme, 0},
        {"data:text/plain,hello", Failure::badScheme, 0},
        {"ftp://127.0.0.1:" + port + "/data", Failure::badScheme, 0},
        {"http:///data", Failure::badUrl, 0},
        {"http://127.0.0.1:" + port + "/to-file", Failure::badScheme, 1},
        {"http://127.0.0.1:" + port + "/to-data", Failure::badScheme, 1},
        {"HTTP://127.0.0.1:" + port + "/data", Failure::none, 1},
    };
    // One client is reused for every case, so a refused URL must not leave state behind that
    // affects the next case.
    HttpClient client;
    for (const auto& c : cases) {
        server.clearRequests();
        auto response = fetch(client, c.url);
        EXPECT_EQ(response.failure, c.failure) << c.url;
        EXPECT_EQ(server.requests().size(), c.requestsSeen) << c.url;
        if (c.failure != Failure::none) {
            EXPECT_TRUE(response.body.isEmpty()) << c.url;
        }
    }
}

TEST(HttpClient, ReportsEachFailureAsItself)
{
    TestHttpServer plain;
    plain.serve("/cut", HttpAnswer::bytes(randomBytes(0, 50000)).cutAfter(10000));
    plain.serve("/loop", HttpAnswer::redirect(302, "/loop"));
    TestHttpServer tls(serverOn("127.0.0.1", true));
    tls.serve("/secure", HttpAnswer::bytes("secret"));
    // A five-digit status is out of range, so the answer is a protocol failure.
    vezl::test::RawTcpServer badStatus("HTTP/1.1 99999 Odd\r\nContent-Length: 0\r\n\r\n");
    struct Case {
        const char* name;
        std::string url;
        Failure failure;
    } cases[] = {
        {"refused", "http://127.0.0.1:" + std::to_string(closedPort()) + "/", Failure::connection},
        {"unknown host", "http://" + unresolvableHost + "/", Failure::dns},
        {"untrusted certificate", tls.url("/secure"), Failure::tls},
        {"status out of range", "http://127.0.0.1:" + std::to_string(badStatus.port()) + "/", Failure::protocol},
        {"body cut short", plain.url("/cut"), Failure::connection},
        {"redirect loop", plain.url("/loop"), Failure::tooManyRedirects},
    };
    auto options = clientTimeouts(5s);
    options.maxRedirects = 3;
    HttpClient client(options);
    for (const auto& c : cases) {
        auto response = fetch(client, c.url);
        EXPECT_EQ(response.failure, c.failure) << c.name << ": " << response.errorText.toStdString();
        // Unlike CurlTransfer, every failure leaves the response body empty, including a body cut
        // short after 10000 bytes.
        EXPECT_TRUE(response.body.isEmpty()) << c.name;
    }
    // The first request plus maxRedirects (3) follow-ups.
    EXPECT_EQ(plain.requests("/loop").size(), 4u);
}

TEST(HttpClient, TrustsTheExtraCertificate)
{
    TestHttpServer tls(serverOn("127.0.0.1", true));
    tls.serve("/secure", HttpAnswer::bytes("secret"));
    HttpClient::Options options;
    options.extraCaCertificates = QSslCertificate::fromPath(QString::fromStdString(tls.certificatePath().string()));
    // Guards against an unreadable certificate file being mistaken for a failure to trust the
    // certificate.
    ASSERT_FALSE(options.extraCaCertificates.isEmpty());
    HttpClient client(options);
    auto response = fetch(client, tls.url("/secure"));
    ASSERT_TRUE(response.ok()) << response.errorText.toStdString();
    EXPECT_EQ(response.body, "secret");
}

TEST(HttpClient, IdleAndTotalTimeouts)
{
    TestHttpServer server;
    auto never = std::make_shared<HttpGate>();
    server.serve("/stall-head", HttpAnswer::bytes("x").stallBeforeHead(never));
    server.serve("/stall-body", HttpAnswer::bytes(randomBytes(0, 50000)).stallAfter(1000, never));
    server.serve("/slow", HttpAnswer::bytes(randomBytes(0, 100000)).throttled(20000));
    struct Case {
        const char* path;
        // The expected firing time is given directly: the idle limit for the stalls, the 300 ms
        // total for /slow, whose slow but steady bytes never leave it idle.
        std::chrono::milliseconds idle, total, firesAfter;
    } cases[] = {
        {"/stall-head", 200ms, 0ms, 200ms},
        {"/stall-body", 200ms, 0ms, 200ms},
        {"/slow", 5s, 300ms, 300ms},
    };
    for (const auto& c : cases) {
        HttpClient client(clientTimeouts(c.idle, c.total));
        const auto start = std::chrono::steady_clock::now();
        auto response = fetch(client, server.url(c.path));
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(response.failure, Failure::timedOut) << c.path;
        EXPECT_GE(took, c.firesAfter) << c.path;
        EXPECT_LT(took, c.firesAfter + 1000ms) << c.path;
    }
    never->open();
}

TEST(HttpClient, CancelFromAnotherThreadEndsTheRequestAtOnce)
{
    TestHttpServer server;
    auto never = std::make_shared<HttpGate>();
    server.serve("/stall", HttpAnswer::bytes(randomBytes(0, 50000)).stallAfter(4000, never));
    HttpClient client(clientTimeouts(30s));
    plat::CancelToken token;
    std::atomic<std::int64_t> cancelledAtNs{0};
    std::thread canceller([&] {
        // Waits until the server has seen the request, then gives the first 4000 bytes time to
        // arrive.
        server.waitForRequests("/stall", 1);
        std::this_thread::sleep_for(150ms); // the first 4000 bytes are in, the rest never comes
        // The time is stored as a nanosecond count in an atomic, so the main thread can rebuild it
        // as a steady_clock time point.
        cancelledAtNs = std::chrono::steady_clock::now().time_since_epoch().count();
        token.cancel();
    });
    HttpClient::Request request;
    request.url = qurl(server.url("/stall"));
    auto response = fetch(client, request, token);
    const auto returnedAt = std::chrono::steady_clock::now();
    canceller.join();
    EXPECT_EQ(response.failure, Failure::cancelled);
    // The 200 status is kept even though the request ended as cancelled, because the head arrived
    // before the cancel.
    EXPECT_EQ(response.status, 200);
    // The request must end within 100 ms of the cancel, though the idle limit is 30 s.
    EXPECT_LT(returnedAt - std::chrono::steady_clock::time_point(std::chrono::nanoseconds(cancelledAtNs.load())),
              100ms);

    // Already cancelled: nothing is sent.
    server.clearRequests();
    // The same token is already cancelled, so send() ends as cancelled without sending anything to
    // the server.
    auto early = fetch(client, request, token);
    EXPECT_EQ(early.failure, Failure::cancelled);
    EXPECT_TRUE(server.requests().empty());
    never->open();
}

// A cancel that lands after the reply's error but before its end leaves the reply to end on its
// own: aborting it then gave it a second error, which Qt refuses with a warning.
TEST(HttpClient, CancelBetweenTheErrorAndTheEndOfAReply)
{
    TestHttpServer server;
    server.serve("/missing", HttpAnswer::status(404, "not here"));
    struct Case {
        const char* name;
        std::string url;
    } cases[] = {
        {"error status", server.url("/missing")},
        {"refused connection", "http://127.0.0.1:" + std::to_string(closedPort()) + "/"},
    };
    HttpClient client(clientTimeouts(5s));
    for (const auto& c : cases) {
        plat::CancelToken token;
        // The filter cancels the token while the reply has failed but not yet finished. held()
        // confirms that this gap was really hit, for both a 404 and a refused connection.
        BetweenErrorAndEnd hold([&] { token.cancel(); });
        HttpClient::Request request;
        request.url = qurl(c.url);
        auto response = fetch(client, request, token);
        EXPECT_TRUE(hold.held()) << c.name;
        // A cancel in that gap is still reported as cancelled, not as the reply's own error.
        EXPECT_EQ(response.failure, Failure::cancelled) << c.name;
    }
}

// A cancel whose stop is queued just before the reply's failure arrives: the reply is given
// that failure and nothing else (aborting it first gave it a second error, which Qt refuses with
// a warning).
TEST(HttpClient, CancelJustBeforeTheReplyFails)
{
    TestHttpServer server;
    HttpClient client(clientTimeouts(5s));
    for (const char* path : {"/missing", "/cut"}) {
        SCOPED_TRACE(path);
        auto gate = std::make_shared<HttpGate>();
        // Each path is served again with a new gate, so the server holds the answer until after
        // the cancel.
        server.serve("/missing", HttpAnswer::status(404, "not here").stallBeforeHead(gate));
        // cutAfter(0) closes the connection once the gate opens, before any body byte, so the
        // reply fails instead of answering.
        server.serve("/cut", HttpAnswer::bytes(randomBytes(0, 5000)).stallBeforeHead(gate).cutAfter(0));
        plat::CancelToken token;
        HttpClient::Request request;
        request.url = qurl(server.url(path));
        // The gate opens right after the client's reaction to the cancel. The reply's failure is
        // then queued while the main thread sleeps, behind that reaction.
        AfterTheFirstQueuedCall hold([&] { gate->open(); });
        auto task = client.send(request, token);
        // The filter is armed only once the request has reached the server; otherwise it could
        // take a queued call made during setup.
        ASSERT_TRUE(vezl::test::waitUntil([&] { return !server.requests(path).empty(); }));
        hold.arm();
        token.cancel();
        const auto response = QCoro::waitFor(std::move(task));
        // ran() confirms the filter caught the cancel reaction, so the order under test really
        // happened.
        EXPECT_TRUE(hold.ran());
        EXPECT_EQ(response.failure, Failure::cancelled);
    }
}

// A stopped request lets go of its reply rather than aborting it; the reply's connection must
// still be given back, or six stopped requests would hold every connection to the host.
TEST(HttpClient, StoppedRequestsGiveTheirConnectionsBack)
{
    TestHttpServer server;
    auto never = std::make_shared<HttpGate>();
    server.serve("/held", HttpAnswer::bytes("late").stallBeforeHead(never));
    server.serve("/now", HttpAnswer::bytes("now"));
    HttpClient::Options options = clientTimeouts(10s);
    // Six connections for six requests held before their head. After the cancel, /now can only be
    // answered if the stopped requests released their connections.
    options.connectionsPerHost = 6;
    HttpClient client(options);
    plat::CancelToken token;
    std::vector<QCoro::Task<HttpClient::Response>> held;
    for (int i = 0; i < 6; ++i) {
        HttpClient::Request request;
        request.url = qurl(server.url("/held"));
        held.push_back(client.send(request, token));
    }
    ASSERT_TRUE(server.waitForRequests("/held", 6, 5s));
    token.cancel();
    for (auto& task : held) EXPECT_EQ(QCoro::waitFor(std::move(task)).failure, Failure::cancelled);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch(client, server.url("/now")).body, "now");
    // 5 s is half the 10 s idle limit. An answer only after some held request timed out would fail
    // this check.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    never->open();
}

TEST(HttpClient, CapsTheBody)
{
    TestHttpServer server;
    server.serve("/declared", HttpAnswer::bytes(randomBytes(0, 5000)));
    // Without a declared length, the cap can only be checked while the body is read. The /declared
    // answer announces its 5000 bytes up front.
    server.serve("/chunked", HttpAnswer::bytes(randomBytes(0, 5000)).chunked());
    server.serve("/fits", HttpAnswer::bytes(randomBytes(0, 4096)).chunked());
    struct Case {
        const char* path;
        Failure failure;
    } cases[] = {
        {"/declared", Failure::bodyTooLarge},
        {"/chunked", Failure::bodyTooLarge},
        {"/fits", Failure::none},
    };
    HttpClient::Options options;
    options.maxBodyBytes = 4096;
    HttpClient client(options);
    for (const auto& c : cases) {
        auto response = fetch(client, server.url(c.path));
        EXPECT_EQ(response.failure, c.failure) << c.path;
        // A body of exactly 4096 bytes fits, so the cap is inclusive. An over-cap answer leaves
        // the body empty, not cut to the cap.
        EXPECT_EQ(response.body.size(), c.failure == Failure::none ? 4096 : 0) << c.path;
    }
    // A request may raise the cap for itself.
    HttpClient::Request request;
    request.url = qurl(server.url("/declared"));
    // A request's own maxBodyBytes replaces the client's cap for that request only.
    request.maxBodyBytes = 5000;
    EXPECT_TRUE(fetch(client, request).ok());
    // The cap a default-constructed client starts with: 32 MiB.
    EXPECT_EQ(HttpClient().options().maxBodyBytes, 32 * 1024 * 1024);
}

TEST(HttpClient, CachePolicyDecidesWhetherTheServerIsAskedAgain)
{
    TestHttpServer server;
    // max-age=600 keeps the stored answer fresh for the whole test. Only the protocol policy
    // answers the second GET from the disk cache; none and ignoreLocal ask the server both times.
    server.serve("/cached", HttpAnswer::bytes("v1").header("Cache-Control", "max-age=600"));
    QTemporaryDir dir;
    struct Case {
        HttpClient::CachePolicy policy;
        size_t requestsForTwoGets;
    } cases[] = {
        {HttpClient::CachePolicy::none, 2},
        {HttpClient::CachePolicy::protocol, 1},
        {HttpClient::CachePolicy::ignoreLocal, 2},
    };
    int n = 0;
    for (const auto& c : cases) {
        server.clearRequests();
        HttpClient::Options options;
        options.cachePolicy = c.policy;
        // Each case gets its own cache directory, so a stored answer from one policy cannot serve
        // another.
        options.cacheDirectory = dir.filePath(QString::number(n++));
        HttpClient client(options);
        EXPECT_EQ(fetch(client, server.url("/cached")).body, "v1");
        EXPECT_EQ(fetch(client, server.url("/cached")).body, "v1");
        EXPECT_EQ(server.requests("/cached").size(), c.requestsForTwoGets) << static_cast<int>(c.policy);
    }
}

TEST(HttpClient, RequestOutlivesItsClient)
{
    TestHttpServer server;
    auto gate = std::make_shared<HttpGate>();
    server.serve("/late", HttpAnswer::bytes("still here").stallBeforeHead(gate));
    auto client = std::make_unique<HttpClient>();
    auto task = client->get(qurl(server.url("/late")));
    ASSERT_TRUE(server.waitForRequests("/late", 1));
    // The client is destroyed while its request is still waiting for a head. The task must still
    // finish with the full body once the gate opens.
    client.reset();
    gate->open();
    auto response = QCoro::waitFor(std::move(task));
    ASSERT_TRUE(response.ok()) << response.errorText.toStdString();
    EXPECT_EQ(response.body, "still here");
}

TEST(HttpClient, OpensAsManyConnectionsToOneHostAsItIsAllowed)
{
    struct Case {
        int connectionsPerHost;
        std::size_t peak;
    };
    // Only 20 requests are made. With 24 allowed, the peak is therefore 20; with 6 allowed, 14
    // requests must wait.
    const Case cases[] = {{6, 6}, {24, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connectionsPerHost);
        TestHttpServer server;
        auto gate = std::make_shared<HttpGate>();
        server.serve("/held", HttpAnswer::bytes("ok").stallBeforeHead(gate));
        HttpClient::Options options;
        options.connectionsPerHost = c.connectionsPerHost;
        HttpClient client(options);
        std::vector<QCoro::Task<HttpClient::Response>> tasks;
        for (int i = 0; i < 20; ++i) tasks.push_back(client.get(qurl(server.url("/held"))));
        // After the expected peak is reached, 300 ms of spinning gives any connection beyond the
        // limit time to show up in peakConcurrentRequests.
        server.waitForRequests("/held", c.peak, 5s);
        vezl::test::spinFor(300ms);
        EXPECT_EQ(server.peakConcurrentRequests(), c.peak);
        gate->open();
        // Once the gate opens, every one of the 20 requests, including the ones that waited, must
        // finish with the body.
        for (auto& task : tasks) EXPECT_EQ(QCoro::waitFor(std::move(task)).body, "ok");
    }
}

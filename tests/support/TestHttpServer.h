#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vezl::test {

// A latch a scripted answer can wait on ("stall until the test releases it"). Opening is
// sticky, so a test may open it before or after the request reaches the stall; a stopping
// server also ends every wait on it.
class HttpGate {
public:
    void open();
    // Waits until open, `stop()` returns true, or `limit` passes; returns whether it opened.
    bool wait(const std::function<bool()>& stop, std::chrono::milliseconds limit) const;
    // Answers held at the gate now (a test can tell that a stall has been reached).
    int waiting() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cond;
    bool m_open = false;
    mutable int m_waiting = 0;
};

// How much of a body may go out yet: a live source releases its bytes as its clock moves. The
// server asks before each piece it sends.
class HttpRelease {
public:
    virtual ~HttpRelease() = default;
    // Waits until more than `offset` bytes of the body (counted from its start, not from the
    // requested range) are out and returns how many are; the answer still has to send up to
    // `end`. Nothing once `stopping()` holds or no further byte will come.
    virtual std::optional<std::uint64_t> releasedBeyond(std::uint64_t offset, std::uint64_t end,
                                                        const std::function<bool()>& stopping) = 0;
};

// One scripted answer. Built with the factories, then refined with the chained setters:
//   HttpAnswer::bytes(data).cutAfter(1000)
//   HttpAnswer::status(503).retryAfterSeconds(2)
//   HttpAnswer::redirect(302, other.url("/b"))
struct HttpAnswer {
    enum class Ranges {
        Honour, // 206 + Content-Range for a single satisfiable range, 416 "bytes */N" past the end
        Ignore, // 200 with the whole body, whatever Range asked
    };

    int statusCode = 200;
    std::vector<std::pair<std::string, std::string>> headers; // sent as given, after the kit's own
    std::string contentType = "application/octet-stream";
    std::shared_ptr<const std::string> body;   // in-memory body, or
    std::optional<std::filesystem::path> file; // a file streamed in chunks (any size)
    Ranges ranges = Ranges::Honour;
    bool unknownTotal = false;                          // 206 answers say "bytes a-b/*"
    bool isChunked = false;                             // Transfer-Encoding: chunked, no Content-Length
    bool isUnsized = false;                             // neither: the body ends when the server closes the connection
    bool refuseHead = false;                            // HEAD gets 405 (Allow: GET)
    std::optional<std::uint64_t> cutAfterBytes;         // close the connection after N body bytes
    std::optional<std::chrono::milliseconds> headStall; // hold before the status line
    std::shared_ptr<HttpGate> headGate;                 // or until this gate opens
    std::optional<std::uint64_t> bodyStallAt;           // hold after this many body bytes...
    std::optional<std::chrono::milliseconds> bodyStall; // ...for this long,
    std::shared_ptr<HttpGate> bodyGate;                 // or until this gate opens
    std::optional<std::uint64_t> bytesPerSecond;        // throttled body rate (from a stall's end on, after one)
    std::shared_ptr<HttpRelease> release;               // body bytes go out only as released

    static HttpAnswer bytes(std::string data, std::string contentType = "application/octet-stream");
    static HttpAnswer fromFile(std::filesystem::path path, std::string contentType = "application/octet-stream");
    // Any status, with an optional body (text/plain unless `contentType` says otherwise).
    static HttpAnswer status(int code, std::string body = {}, std::string contentType = "text/plain");
    // 301/302/303/307/308 with `location` as given (relative or absolute).
    static HttpAnswer redirect(int code, std::string location);

    HttpAnswer& withStatus(int code);
    HttpAnswer& header(std::string name, std::string value);
    HttpAnswer& ignoringRange();
    HttpAnswer& hidingTotal();
    HttpAnswer& chunked();
    HttpAnswer& unsized();
    HttpAnswer& refusingHead();
    HttpAnswer& cutAfter(std::uint64_t bodyBytes);
    HttpAnswer& stallBeforeHead(std::chrono::milliseconds span);
    HttpAnswer& stallBeforeHead(std::shared_ptr<HttpGate> gate);
    HttpAnswer& stallAfter(std::uint64_t bodyBytes, std::chrono::milliseconds span);
    HttpAnswer& stallAfter(std::uint64_t bodyBytes, std::shared_ptr<HttpGate> gate);
    HttpAnswer& throttled(std::uint64_t bytesPerSecond);
    HttpAnswer& releasedBy(std::shared_ptr<HttpRelease> release);
    HttpAnswer& retryAfterSeconds(int seconds);
    HttpAnswer& retryAfterDate(std::chrono::system_clock::time_point when);
};

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::string httpDate(std::chrono::system_clock::time_point when);

// One request as the server received it.
struct HttpRequestRecord {
    struct ByteRange {
        std::optional<std::uint64_t> first; // absent for a suffix range "bytes=-N"
        std::optional<std::uint64_t> last;  // absent for an open range "bytes=N-"; N for "-N"
        bool operator==(const ByteRange&) const = default;
    };

    std::string method;
    std::string path;  // without the query
    std::string query; // raw, without '?'
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string peer; // "127.0.0.1:54321"; one value per connection
    std::chrono::steady_clock::time_point time;

    // Case-insensitive; the first value of that name.
    std::optional<std::string> header(std::string_view name) const;
    // The Range header parsed when it names a single range ("bytes=a-b", "bytes=a-", "bytes=-n").
    std::optional<ByteRange> range() const;
};

// A loopback HTTP(S) server for tests, over cpp-httplib. It listens on 127.0.0.1 (or
// 127.0.0.2 as a second origin) on an ephemeral port from construction to destruction, serves
// each connection on its own thread, and stops promptly in its destructor even while answers
// are stalled, throttled or blocked on a client that does not read.
//
// Routes match the exact (decoded) path; a route registered with a query ("/a?x=1") matches only that
// raw query and wins over the bare path. A route answers with its one-shot queue first (in order),
// then with its standing answer; an unrouted request gets 404. HEAD is answered like GET
// without the body. Every request is logged before it is answered.
//
// Pipelining: cpp-httplib 0.11 loses a request that a client sends behind another on a kept-alive
// connection before the first is answered (Qt Quick's Image does); the client then waits until
// the server closes the idle connection (keepAliveSeconds) and asks again. Serve such clients
// with a "Connection: close" header.
class TestHttpServer {
public:
    struct Options {
        std::string host = "127.0.0.1";
        bool tls = false; // https with a self-signed certificate; see certificatePath()
        int keepAliveSeconds = 5;
    };

    TestHttpServer();
    explicit TestHttpServer(Options options);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int port() const;
    std::string origin() const;                   // "http://127.0.0.1:PORT" (https in TLS mode)
    std::string url(std::string_view path) const; // origin() + path
    // PEM certificate the TLS server presents; it is its own CA (trust it as the CA file).
    // Covers 127.0.0.1, 127.0.0.2 and localhost. Empty without TLS.
    std::filesystem::path certificatePath() const;

    // The standing answer for `path` (replaces an earlier one).
    void serve(const std::string& path, HttpAnswer answer);
    // A one-shot answer, used before the standing one; several queue up in order.
    void enqueue(const std::string& path, HttpAnswer answer);
    // A callback computing the answer; runs on a server thread. Replaces the standing answer.
    using Handler = std::function<HttpAnswer(const HttpRequestRecord&)>;
    void handle(const std::string& path, Handler handler);
    // Files of a folder on disk under a path prefix ending in "/" ("/live/a/" + name), read
    // whole when asked (a file that is not there, or not yet, is a 404): for media an outside
    // process is still writing. Exact routes come first.
    void serveFolder(const std::string& prefix, std::filesystem::path folder);

    // The most requests the server was answering at one time (from arrival to the end of the
    // scripted answer, stalls included) since it started or since resetPeak().
    std::size_t peakConcurrentRequests() const;
    void resetPeak();

    // Whether no answer is on its way (its body included) and none ended within `quiet`.
    bool isQuietFor(std::chrono::milliseconds quiet) const;
    // A seek gate for a system player that plays HLS from this server, as the engine gives one
    // over its own loopback server (GStreamer's HLS client must not have a download on its way
    // when a seek flushes it): open once the client waits on its buffer, or the server is gone.
    std::function<bool()> seekGate() const;

    std::vector<HttpRequestRecord> requests() const;
    std::vector<HttpRequestRecord> requests(const std::string& path) const;
    void clearRequests();
    // Waits until at least `count` requests to `path` arrived (all paths when empty). On the
    // Qt main thread it keeps the event loop running, so Qt clients progress meanwhile.
    bool waitForRequests(const std::string& path, std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Options for a server on `host` (a second loopback origin is "127.0.0.2"), over TLS if asked.
TestHttpServer::Options serverOn(std::string host, bool tls = false);

// A loopback port that was just given back, so connecting to it is refused.
int closedPort();

} // namespace vezl::test

/*
 * Runs a scripted HTTP or HTTPS server on cpp-httplib for tests. Every request is recorded and
 * passed to State::pick, which takes the route's next queued answer, then its standing answer,
 * then its handler, and otherwise serves a file from a served folder or a 404. State::answer then
 * plays the HttpAnswer's script: refused HEAD, head stall, byte ranges, chunked or unsized bodies,
 * cuts, stalls, throttling and release. BodyPump streams those bodies. State::mutex guards all
 * shared state, and stop() raises the stopping flag, wakes every wait and cuts open connections
 * before it joins the listener.
 */
#include "tests/support/TestHttpServer.h"

#include "tests/support/TestCertificate.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QThread>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <csignal>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <deque>
#include <list>
#include <stdexcept>
#include <thread>

namespace vezl::test {

// ---------------------------------------------------------------------------------------------
// HttpGate

void HttpGate::open()
{
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
    }
    // Notified after unlocking, so woken waiters can take the mutex at once.
    m_cond.notify_all();
}

// Counts itself in m_waiting for as long as it waits, so waiting() tells a test how many answers
// this gate holds; an already open gate returns true at once, even with a zero limit.
bool HttpGate::wait(const std::function<bool()>& stop, std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(m_mutex);
    ++m_waiting;
    while (!m_open) {
        // The stop predicate is checked under this gate's mutex on each 10 ms wake, so a stop is
        // noticed within about one slice.
        if (stop() || std::chrono::steady_clock::now() >= deadline) {
            --m_waiting;
            return false;
        }
        // The stop predicate belongs to someone else's lock, so poll it in short slices.
        m_cond.wait_for(lock, std::chrono::milliseconds(10));
    }
    --m_waiting;
    return true;
}

int HttpGate::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

// ---------------------------------------------------------------------------------------------
// HttpAnswer

HttpAnswer HttpAnswer::bytes(std::string data, std::string contentType)
{
    HttpAnswer a;
    a.body = std::make_shared<const std::string>(std::move(data));
    a.contentType = std::move(contentType);
    return a;
}

HttpAnswer HttpAnswer::fromFile(std::filesystem::path path, std::string contentType)
{
    HttpAnswer a;
    a.file = std::move(path);
    a.contentType = std::move(contentType);
    return a;
}

HttpAnswer HttpAnswer::status(int code, std::string body, std::string contentType)
{
    HttpAnswer a;
    a.statusCode = code;
    a.body = std::make_shared<const std::string>(std::move(body));
    a.contentType = std::move(contentType);
    // An explicit status answer never serves ranges, even with code 200, so its body always goes
    // out whole.
    a.ranges = Ranges::Ignore;
    return a;
}

HttpAnswer HttpAnswer::redirect(int code, std::string location)
{
    // Built from status(), so a redirect ignores Range like any status answer and only adds
    // Location.
    HttpAnswer a = status(code);
    a.headers.emplace_back("Location", std::move(location));
    return a;
}

HttpAnswer& HttpAnswer::withStatus(int code)
{
    statusCode = code;
    return *this;
}
HttpAnswer& HttpAnswer::header(std::string name, std::string value)
{
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}
HttpAnswer& HttpAnswer::ignoringRange()
{
    ranges = Ranges::Ignore;
    return *this;
}
HttpAnswer& HttpAnswer::hidingTotal()
{
    unknownTotal = true;
    return *this;
}
HttpAnswer& HttpAnswer::chunked()
{
    isChunked = true;
    return *this;
}
HttpAnswer& HttpAnswer::unsized()
{
    isUnsized = true;
    return *this;
}
HttpAnswer& HttpAnswer::refusingHead()
{
    refuseHead = true;
    return *this;
}
HttpAnswer& HttpAnswer::cutAfter(std::uint64_t bodyBytes)
{
    cutAfterBytes = bodyBytes;
    return *this;
}
HttpAnswer& HttpAnswer::stallBeforeHead(std::chrono::milliseconds span)
{
    headStall = span;
    return *this;
}
HttpAnswer& HttpAnswer::stallBeforeHead(std::shared_ptr<HttpGate> gate)
{
    headGate = std::move(gate);
    return *this;
}
HttpAnswer& HttpAnswer::stallAfter(std::uint64_t bodyBytes, std::chrono::milliseconds span)
{
    bodyStallAt = bodyBytes;
    bodyStall = span;
    return *this;
}
HttpAnswer& HttpAnswer::stallAfter(std::uint64_t bodyBytes, std::shared_ptr<HttpGate> gate)
{
    bodyStallAt = bodyBytes;
    bodyGate = std::move(gate);
    return *this;
}
HttpAnswer& HttpAnswer::throttled(std::uint64_t rate)
{
    bytesPerSecond = rate;
    return *this;
}
HttpAnswer& HttpAnswer::releasedBy(std::shared_ptr<HttpRelease> source)
{
    release = std::move(source);
    return *this;
}
HttpAnswer& HttpAnswer::retryAfterSeconds(int seconds) { return header("Retry-After", std::to_string(seconds)); }
HttpAnswer& HttpAnswer::retryAfterDate(std::chrono::system_clock::time_point when)
{
    return header("Retry-After", httpDate(when));
}

// Formats an HTTP date in UTC, e.g. the Unix epoch gives "Thu, 01 Jan 1970 00:00:00 GMT"; gmtime_r
// fills a local tm instead of shared static storage.
std::string httpDate(std::chrono::system_clock::time_point when)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    gmtime_r(&t, &tm);
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// ---------------------------------------------------------------------------------------------
// HttpRequestRecord

namespace {

// Compares byte by byte with tolower, so header names match in any case, e.g. "range" equals
// "Range".
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// The whole text must be digits: "", "12a" or a value beyond uint64 (from_chars reports it out of
// range) give nullopt.
std::optional<std::uint64_t> parseNumber(std::string_view s)
{
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

} // namespace

// The first header with a matching name wins, in any case.
std::optional<std::string> HttpRequestRecord::header(std::string_view name) const
{
    for (const auto& [k, v] : headers)
        if (equalsIgnoringCase(k, name)) return v;
    return std::nullopt;
}

// Understands only a single bytes= range: "bytes=0-99" gives first 0 and last 99, "bytes=500-"
// first 500 and no last, "bytes=-200" only last 200. Lists, reversed bounds and other units give
// nullopt, and the body is then served whole.
std::optional<HttpRequestRecord::ByteRange> HttpRequestRecord::range() const
{
    const auto value = header("Range");
    if (!value) return std::nullopt;
    std::string_view s = trim(*value);
    if (s.size() < 6 || !equalsIgnoringCase(s.substr(0, 6), "bytes=")) return std::nullopt;
    s.remove_prefix(6);
    if (s.find(',') != std::string_view::npos) return std::nullopt;
    const auto dash = s.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto firstText = trim(s.substr(0, dash));
    const auto lastText = trim(s.substr(dash + 1));
    ByteRange r;
    // With no first number this is a suffix range, and last holds the length of the tail, not an
    // offset.
    if (firstText.empty()) {
        r.last = parseNumber(lastText);
        if (!r.last) return std::nullopt;
        return r;
    }
    r.first = parseNumber(firstText);
    if (!r.first) return std::nullopt;
    if (!lastText.empty()) {
        r.last = parseNumber(lastText);
        if (!r.last || *r.last < *r.first) return std::nullopt;
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// TestHttpServer

namespace {

// Each connection gets its own thread, so any number of stalled answers can coexist.
class ConnectionThreads final : public httplib::TaskQueue {
public:
    // httplib calls this once per accepted connection; finished threads are joined first, so the
    // list keeps only live connections and the ones just ended.
    void enqueue(std::function<void()> fn) override
    {
        std::lock_guard lock(m_mutex);
        reapLocked();
        auto done = std::make_shared<std::atomic<bool>>(false);
        // fn serves the whole connection, keep-alive requests included; done is set after it
        // returns, so reapLocked can join without blocking.
        m_threads.push_back({std::thread([fn = std::move(fn), done] {
                                 pthread_setname_np(pthread_self(), "test-http-conn");
                                 fn();
                                 done->store(true);
                             }),
                             done});
    }

    // The list is swapped out under the lock and joined outside it, so the joins never hold the
    // mutex.
    void shutdown() override
    {
        std::list<Entry> all;
        {
            std::lock_guard lock(m_mutex);
            all.swap(m_threads);
        }
        for (auto& e : all) e.thread.join();
    }

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void reapLocked()
    {
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = m_threads.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex m_mutex;
    std::list<Entry> m_threads;
};

// A path's answers: queued ones are used up in order before the standing answer or the handler
// apply.
struct Route {
    std::deque<HttpAnswer> queue;
    std::optional<HttpAnswer> standing;
    TestHttpServer::Handler handler;
};

// The most BodyPump writes or reads in one piece (256 KiB).
constexpr std::size_t kPiece = 256 * 1024;

} // namespace

// Held by shared_ptr so seekGate() can watch it through a weak_ptr; the listener and the handler
// reach it by raw pointer, so it must outlive them, and the destructor's stop() waits for the
// listener to end.
struct TestHttpServer::State {
    Options options;
    std::unique_ptr<httplib::Server> server;
    std::filesystem::path certificate;
    int port = 0;
    std::thread listener;

    mutable std::mutex mutex; // guards everything below
    mutable std::condition_variable cond;
    bool stopping = false;
    bool listenerFinished = false;
    std::map<std::string, Route> routes;
    std::map<std::string, std::filesystem::path> folders; // by path prefix
    std::vector<HttpRequestRecord> log;
    std::size_t answering = 0; // requests between arrival and the end of their scripted answer
    // The highest value answering reached since construction or the last resetPeak().
    std::size_t peakAnswering = 0;
    std::size_t unsent = 0; // answers whose body has not gone out whole yet
    // Set each time an answer's unsent holder is released; before any answer it is the clock's
    // epoch, so at first only unsent decides quietness.
    std::chrono::steady_clock::time_point lastAnswerSent{};

    bool isStopping() const
    {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // True when no answer is in flight and none was released within `quiet`, e.g. with quiet 40 ms
    // and the last release 10 ms ago it is false.
    bool isQuietFor(std::chrono::milliseconds quiet) const
    {
        std::lock_guard lock(mutex);
        return unsent == 0 && std::chrono::steady_clock::now() - lastAnswerSent >= quiet;
    }

    // Sleeps for `span` unless the server stops first; returns false when it stopped.
    bool pause(std::chrono::steady_clock::time_point until) const
    {
        std::unique_lock lock(mutex);
        // Only stopping wakes it early; wait_until returns the predicate, so a stop makes pause
        // return false and the end of the time makes it return true.
        return !cond.wait_until(lock, until, [this] { return stopping; });
    }

    // A gate takes precedence over a span when both are set; the gate's own limit is an hour, and
    // either wait returns false when the server stops. With no stall asked it returns true at
    // once.
    bool stall(const std::optional<std::chrono::milliseconds>& span, const std::shared_ptr<HttpGate>& gate) const
    {
        if (gate) return gate->wait([this] { return isStopping(); }, std::chrono::hours(1));
        if (span) return pause(std::chrono::steady_clock::now() + *span);
        return true;
    }

    HttpAnswer pick(const HttpRequestRecord& record)
    {
        Handler handler;
        {
            std::lock_guard lock(mutex);
            // A route registered with its query, such as "/a?x=1", is tried before the bare path
            // "/a"; a request without a query only matches the bare path.
            auto it = record.query.empty() ? routes.end() : routes.find(record.path + "?" + record.query);
            if (it == routes.end()) it = routes.find(record.path);
            // Unrouted paths fall through to the served folders, still under the lock that
            // fromFolder expects.
            if (it == routes.end()) return fromFolder(record.path);
            Route& route = it->second;
            if (!route.queue.empty()) {
                HttpAnswer a = std::move(route.queue.front());
                route.queue.pop_front();
                return a;
            }
            // The standing answer is copied, so every later request gets the same script.
            if (route.standing) return *route.standing;
            // The handler is copied out and called after the lock is released, so it may take its
            // time or call back into the server's locking methods.
            handler = route.handler;
        }
        if (handler) return handler(record);
        // Reached when a route has neither a queued answer, a standing answer nor a handler, e.g.
        // an enqueue-only route whose queue ran dry.
        return HttpAnswer::status(404, "no route\n");
    }

    // Called with the mutex held.
    HttpAnswer fromFolder(const std::string& path) const
    {
        for (const auto& [prefix, folder] : folders) {
            // The prefix must be followed by at least one character: "/media/" serves
            // "/media/a.ts" but not "/media/" itself.
            if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) continue;
            const std::string name = path.substr(prefix.size());
            // Only a plain file name directly inside the folder is served; a name with ".." or a
            // slash, or a file that cannot be opened, ends the search with a 404 instead of trying
            // later prefixes.
            if (name.find("..") != std::string::npos || name.find('/') != std::string::npos) break;
            std::ifstream in(folder / name, std::ios::binary);
            if (!in) break;
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The content type comes from the suffix: .m3u8 as a playlist, .ts as a transport
            // stream, anything else as octet-stream.
            const bool playlist = name.size() > 5 && name.compare(name.size() - 5, 5, ".m3u8") == 0;
            const bool transport = name.size() > 3 && name.compare(name.size() - 3, 3, ".ts") == 0;
            return HttpAnswer::bytes(std::move(bytes), playlist    ? "application/vnd.apple.mpegurl"
                                                       : transport ? "video/mp2t"
                                                                   : "application/octet-stream");
        }
        return HttpAnswer::status(404, "no route\n");
    }

    void dispatch(const httplib::Request& request, httplib::Response& response);
    // `unsent` lives as long as the answer is on its way: a streamed body holds it until sent.
    void answer(const HttpAnswer& a, const HttpRequestRecord& record, httplib::Response& response,
                std::shared_ptr<void> unsent);
    void forEachOwnSocket(const std::function<void(int)>& act) const;
    void widenListenQueue() const;
    void cutConnections() const;
    void stop();
};

namespace {

// Copies what a test may assert on; query is everything after the first '?' of the request target.
HttpRequestRecord makeRecord(const httplib::Request& request)
{
    HttpRequestRecord r;
    r.method = request.method;
    r.path = request.path;
    if (const auto q = request.target.find('?'); q != std::string::npos) r.query = request.target.substr(q + 1);
    for (const auto& [k, v] : request.headers) {
        // cpp-httplib files the socket addresses among the headers; they were never sent.
        if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
        r.headers.emplace_back(k, v);
    }
    r.body = request.body;
    r.peer = request.remote_addr + ":" + std::to_string(request.remote_port);
    // The arrival time on the steady clock, so records can be compared in time with each other.
    r.time = std::chrono::steady_clock::now();
    return r;
}

// Streams one body (memory or file, a window of it) with the scripted cut, stall and rate.
class BodyPump {
public:
    // start and length select the window to send, already narrowed by any Range. A file is opened
    // once here and read piece by piece with pread; a failed open shows up as a failed pump.
    BodyPump(const HttpAnswer& a, std::uint64_t start, std::uint64_t length, const TestHttpServer::State& state)
        : m_answer(a)
        , m_start(start)
        , m_length(length)
        , m_state(state)
    {
        if (a.file) {
            m_fd = ::open(a.file->c_str(), O_RDONLY | O_CLOEXEC);
            m_buffer.resize(kPiece);
        }
    }
    ~BodyPump()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    BodyPump(const BodyPump&) = delete;
    BodyPump& operator=(const BodyPump&) = delete;

    bool finished() const { return m_sent >= m_length; }

    // Writes the next piece; false ends the response early (and closes the connection).
    bool pump(httplib::DataSink& sink)
    {
        if (m_state.isStopping()) return false;
        // A cut ends the response once cutAfterBytes bytes of this window went out, e.g.
        // cutAfter(1000) on a 4000-byte body sends exactly 1000 and then drops the connection.
        if (m_answer.cutAfterBytes && m_sent >= *m_answer.cutAfterBytes) return false;
        // The stall happens only once, the first time the sent count reaches bodyStallAt.
        if (m_answer.bodyStallAt && !m_stalled && m_sent >= *m_answer.bodyStallAt) {
            m_stalled = true;
            if (!m_state.stall(m_answer.bodyStall, m_answer.bodyGate)) return false;
            // A throttled body goes on at its rate from the end of the stall, as a paused encoder
            // does, rather than sending what the stall held back at once.
            if (m_answer.bytesPerSecond && m_sent > 0)
                m_began = std::chrono::steady_clock::now() -
                    std::chrono::microseconds(m_sent * 1'000'000 / *m_answer.bytesPerSecond);
        }
        // The piece is the smallest of 256 KiB, what remains, what is left before a cut or a
        // pending stall, and a twentieth of a second's worth at the throttle rate (at least 1
        // byte); e.g. throttling at 1000000 B/s writes 50000-byte pieces.
        std::uint64_t n = std::min<std::uint64_t>(kPiece, m_length - m_sent);
        if (m_answer.cutAfterBytes) n = std::min(n, *m_answer.cutAfterBytes - m_sent);
        if (m_answer.bodyStallAt && !m_stalled) n = std::min(n, *m_answer.bodyStallAt - m_sent);
        if (m_answer.bytesPerSecond) n = std::min(n, std::max<std::uint64_t>(1, *m_answer.bytesPerSecond / 20));
        // The release source is asked with the absolute offset and the window's end. No answer, or
        // one not past the current offset, ends the response; otherwise the piece is trimmed to
        // what was released.
        if (m_answer.release && n > 0) {
            const std::uint64_t at = m_start + m_sent;
            const auto released =
                m_answer.release->releasedBeyond(at, m_start + m_length, [this] { return m_state.isStopping(); });
            if (!released || *released <= at) return false;
            n = std::min(n, *released - at);
        }
        // Nothing to write this time; returning true keeps the response open rather than failing
        // it.
        if (n == 0) return true;
        const char* data = nullptr;
        // A memory body is sent in place from the window's offset without a copy.
        if (m_answer.body) {
            data = m_answer.body->data() + m_start + m_sent;
        } else {
            if (m_fd < 0) return false;
            const ssize_t got = ::pread(m_fd, m_buffer.data(), n, static_cast<off_t>(m_start + m_sent));
            // End of file or a read error ends the response early; a short read only sends what
            // was read.
            if (got <= 0) return false;
            n = static_cast<std::uint64_t>(got);
            data = m_buffer.data();
        }
        // The throttle clock starts at the first write, so a head stall or a slow client before it
        // does not count against the rate.
        if (m_sent == 0) m_began = std::chrono::steady_clock::now();
        if (!sink.write(data, n)) return false;
        m_sent += n;
        if (m_answer.bytesPerSecond) {
            // Keeps the average rate from m_began, e.g. after 30000 bytes at 10000 B/s the next
            // piece waits until three seconds after the first write.
            const auto due = m_began + std::chrono::microseconds(m_sent * 1'000'000 / *m_answer.bytesPerSecond);
            if (!m_state.pause(due)) return false;
        }
        return true;
    }

private:
    // A copy of the answer, so the pump stays valid after answer() returns and the provider runs
    // later.
    const HttpAnswer m_answer;
    const std::uint64_t m_start;
    const std::uint64_t m_length;
    // The server's State, used by the connection thread running the pump until the response ends.
    const TestHttpServer::State& m_state;
    int m_fd = -1;
    std::vector<char> m_buffer;
    std::uint64_t m_sent = 0;
    bool m_stalled = false;
    std::chrono::steady_clock::time_point m_began;
};

} // namespace

void TestHttpServer::State::dispatch(const httplib::Request& request, httplib::Response& response)
{
    // The kit answers Range itself (cpp-httplib would rewrite any 200 into a 206) and sends
    // bodies as scripted (no transparent compression), so take both away from the library.
    auto& mutableRequest = const_cast<httplib::Request&>(request);
    // The record is made before Accept-Encoding is removed, so the log holds the headers as the
    // client sent them.
    const HttpRequestRecord record = makeRecord(request);
    mutableRequest.ranges.clear();
    mutableRequest.headers.erase("Accept-Encoding");
    {
        std::lock_guard lock(mutex);
        log.push_back(record);
        // answering counts this request until dispatch returns, and peakAnswering keeps the
        // highest count seen.
        peakAnswering = std::max(peakAnswering, ++answering);
        ++unsent;
    }
    // A holder with no object whose deleter marks the answer sent. answer() gives copies to any
    // content provider, so unsent drops when a streamed body ends, or when answer() returns for a
    // body set directly.
    auto sent = std::shared_ptr<void>(nullptr, [this](void*) {
        std::lock_guard lock(mutex);
        --unsent;
        lastAnswerSent = std::chrono::steady_clock::now();
    });
    // Wakes waitForRequests, which waits on the same condition for the log to grow.
    cond.notify_all();
    answer(pick(record), record, response, std::move(sent));
    std::lock_guard lock(mutex);
    // Lowered when the handler returns; a streamed body may still be going out after that, which
    // unsent tracks instead.
    --answering;
}

void TestHttpServer::State::answer(const HttpAnswer& a, const HttpRequestRecord& record, httplib::Response& response,
                                   std::shared_ptr<void> unsent)
{
    const bool head = record.method == "HEAD";
    // A refused HEAD is answered before any stall, with an empty body.
    if (head && a.refuseHead) {
        response.status = 405;
        response.set_header("Allow", "GET");
        response.set_content("", "text/plain");
        return;
    }
    // The head stall holds back the status line and headers; a stop during it, or one already
    // under way, gives 503.
    if (!stall(a.headStall, a.headGate) || isStopping()) {
        response.status = 503;
        return;
    }

    std::uint64_t total = 0;
    bool hasBody = false;
    if (a.body) {
        total = a.body->size();
        hasBody = true;
    } else if (a.file) {
        std::error_code ec;
        // The size is read at answer time, so each request sees the file as it is then; a missing
        // file gives 500 naming its path.
        total = std::filesystem::file_size(*a.file, ec);
        if (ec) {
            response.status = 500;
            response.set_content("fixture file missing: " + a.file->string() + "\n", "text/plain");
            return;
        }
        hasBody = true;
    }

    int status = a.statusCode;
    std::uint64_t start = 0;
    std::uint64_t length = total;
    // The scripted headers are set on every outcome below, the 416 included.
    for (const auto& [k, v] : a.headers) response.set_header(k, v);
    // Ranges apply only to a 200 with a body and Honour; e.g. a 404 or a withStatus(201) answer
    // always goes out whole.
    if (hasBody && a.ranges == HttpAnswer::Ranges::Honour && status == 200) {
        response.set_header("Accept-Ranges", "bytes");
        if (const auto r = record.range()) {
            std::optional<std::uint64_t> first;
            std::uint64_t last = 0;
            // E.g. with total 1000: bytes=200- and bytes=200-5000 give 200-999, bytes=-300 gives
            // 700-999, bytes=-5000 gives 0-999, and bytes=1000- or bytes=-0 give 416.
            if (r->first && *r->first < total) {
                first = *r->first;
                last = r->last ? std::min(*r->last, total - 1) : total - 1;
            } else if (!r->first && *r->last > 0 && total > 0) {
                first = total - std::min(*r->last, total);
                last = total - 1;
            }
            if (!first) {
                response.status = 416;
                response.set_header("Content-Range", "bytes */" + std::to_string(total));
                response.set_content("", "text/plain");
                return;
            }
            status = 206;
            start = *first;
            // Both ends count: 200-999 is 800 bytes.
            length = last - *first + 1;
            response.set_header("Content-Range",
                                "bytes " + std::to_string(*first) + "-" + std::to_string(last) + "/" +
                                    (a.unknownTotal ? std::string("*") : std::to_string(total)));
        }
    }
    response.status = status;

    // Any of these needs BodyPump; otherwise the window of a memory body, or nothing, is set at
    // once and unsent drops when answer() returns.
    const bool streamed =
        a.isChunked || a.isUnsized || a.file || a.cutAfterBytes || a.bodyStallAt || a.bytesPerSecond || a.release;
    if (!streamed) {
        response.set_content(a.body ? a.body->substr(start, length) : std::string(), a.contentType);
        return;
    }
    // The copies of the provider lambda share the pump; the pump and unsent live until httplib
    // drops the provider after the response.
    auto pump = std::make_shared<BodyPump>(a, start, length, *this);
    if (a.isChunked) {
        // Chunked: ends with done() once the window went out, while a false from pump drops the
        // connection mid-body.
        response.set_chunked_content_provider(a.contentType, [pump, unsent](size_t, httplib::DataSink& sink) {
            if (pump->finished()) {
                sink.done();
                return true;
            }
            return pump->pump(sink);
        });
    } else if (a.isUnsized) {
        // Only closing the connection ends such a body; ending the provider with false does that.
        response.set_header("Connection", "close");
        response.set_content_provider(a.contentType, [pump, unsent](size_t, httplib::DataSink& sink) {
            // Returns false both at the end and on failure; either way the closed connection is
            // the only end of body a client sees.
            return !pump->finished() && pump->pump(sink);
        });
    } else if (length == 0) {
        response.set_content("", a.contentType);
    } else {
        // Fixed size: Content-Length is the window's length, so a cut or failed pump leaves the
        // client short of it.
        response.set_content_provider(length, a.contentType, [pump, unsent](size_t, size_t, httplib::DataSink& sink) {
            return pump->pump(sink);
        });
    }
}

// The server does not hand out its sockets, so find them among the process's descriptors: the
// ones bound to our address. Each is duplicated first, so the check and whatever `act` does hit
// the same socket even if the server closes its descriptor in between.
void TestHttpServer::State::forEachOwnSocket(const std::function<void(int)>& act) const
{
    sockaddr_in ours{};
    ours.sin_family = AF_INET;
    ours.sin_port = htons(static_cast<uint16_t>(port));
    // Only an IPv4 literal host can match; for anything else inet_pton leaves the address zeroed.
    inet_pton(AF_INET, options.host.c_str(), &ours.sin_addr);
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    while (const dirent* entry = readdir(dir)) {
        const auto fd = parseNumber(entry->d_name);
        // Skips "." and ".." (they parse as no number) and the directory's own descriptor.
        if (!fd || static_cast<int>(*fd) == dirfd(dir)) continue;
        // A descriptor closed since readdir makes the duplicate fail, and it is skipped.
        const int copy = fcntl(static_cast<int>(*fd), F_DUPFD_CLOEXEC, 0);
        if (copy < 0) continue;
        sockaddr_in local{};
        socklen_t localSize = sizeof local;
        // The listening socket and every accepted connection share our local address and port, so
        // both kinds pass and the callers tell them apart.
        if (getsockname(copy, reinterpret_cast<sockaddr*>(&local), &localSize) == 0 && local.sin_family == AF_INET &&
            local.sin_port == ours.sin_port && local.sin_addr.s_addr == ours.sin_addr.s_addr) {
            act(copy);
        }
        ::close(copy);
    }
    closedir(dir);
}

void TestHttpServer::State::widenListenQueue() const
{
    // cpp-httplib (built as Debian's shared library) listens with a queue of 5 pending
    // connections: a client opening dozens at once (curl --parallel, a grid of images) would
    // see the rest dropped and retried a second later. Listening again on the bound socket
    // only sets a longer queue.
    forEachOwnSocket([](int socket) {
        int listening = 0;
        socklen_t flagSize = sizeof listening;
        if (getsockopt(socket, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagSize) == 0 && listening)
            ::listen(socket, SOMAXCONN);
    });
}

void TestHttpServer::State::cutConnections() const
{
    // Shutting a connection's socket down wakes whichever wait its thread is in (reading the
    // next request, writing to a client that stopped reading, a TLS handshake). The server
    // keeps no list of its connections; the connected ones among our sockets are they.
    forEachOwnSocket([](int socket) {
        sockaddr_in peer{};
        socklen_t peerSize = sizeof peer;
        // Only connected sockets have a peer, so the listening socket is left alone; shutting down
        // the duplicate shuts down the socket the server's descriptor refers to as well.
        if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0) ::shutdown(socket, SHUT_RDWR);
    });
}

void TestHttpServer::State::stop()
{
    {
        std::lock_guard lock(mutex);
        // Set first, so every pause, gate wait and pump that checks it sees the stop.
        stopping = true;
    }
    cond.notify_all();
    // Ends the accept loop; connection threads still waiting are woken by the cuts below.
    server->stop();
    // Cuts again every 20 ms until listen_after_bind has returned, catching connections that
    // arrived or started waiting after an earlier pass.
    for (;;) {
        cutConnections();
        std::unique_lock lock(mutex);
        if (cond.wait_for(lock, std::chrono::milliseconds(20), [this] { return listenerFinished; })) break;
    }
    listener.join();
}

TestHttpServer::TestHttpServer()
    : TestHttpServer(Options{})
{
}

TestHttpServer::TestHttpServer(Options options)
    : m_state(std::make_shared<State>())
{
    // A write to a client that went away would otherwise raise SIGPIPE and end the process; the
    // setting is process-wide and outlasts the server.
    std::signal(SIGPIPE, SIG_IGN);
    State& s = *m_state;
    s.options = std::move(options);
    if (s.options.tls) {
        // Every TLS server in the process shares the one certificate, which certificatePath()
        // hands to clients to trust as their CA.
        const TestCertificate& cert = TestCertificate::shared();
        s.certificate = cert.certificatePath();
        s.server = std::make_unique<httplib::SSLServer>(cert.certificatePath().c_str(), cert.keyPath().c_str());
    } else {
        s.server = std::make_unique<httplib::Server>();
    }
    if (!s.server->is_valid()) throw std::runtime_error("test HTTP server: TLS set-up failed");
    // Replaces httplib's fixed thread pool with a thread per connection.
    s.server->new_task_queue = [] { return new ConnectionThreads; };
    s.server->set_keep_alive_max_count(1000);
    s.server->set_keep_alive_timeout(s.options.keepAliveSeconds);
    // A client applying back-pressure may leave a write blocked for long; stop() cuts it.
    s.server->set_write_timeout(300);
    const auto handler = [state = m_state.get()](const httplib::Request& req, httplib::Response& res) {
        state->dispatch(req, res);
    };
    // Every method and path goes to dispatch; cpp-httplib serves HEAD through the Get handler,
    // which is why answer() checks the method itself.
    s.server->Get(".*", handler);
    s.server->Post(".*", handler);
    s.server->Put(".*", handler);
    s.server->Patch(".*", handler);
    s.server->Delete(".*", handler);
    s.server->Options(".*", handler);
    // bind_to_any_port lets the system pick a free port; zero or less means binding failed.
    s.port = s.server->bind_to_any_port(s.options.host);
    if (s.port <= 0) throw std::runtime_error("test HTTP server: cannot bind " + s.options.host);
    // Done before the listener starts, so clients that connect at once already find the longer
    // queue.
    s.widenListenQueue();
    // The listener marks listenerFinished under the mutex when the accept loop ends, for stop()
    // and for the start-up wait below.
    s.listener = std::thread([state = m_state.get()] {
        pthread_setname_np(pthread_self(), "test-http");
        state->server->listen_after_bind();
        {
            std::lock_guard lock(state->mutex);
            state->listenerFinished = true;
        }
        state->cond.notify_all();
    });
    // stop() is a no-op until the accept loop runs, so do not hand out a server before that.
    while (!s.server->is_running()) {
        {
            std::lock_guard lock(s.mutex);
            // A listener that ended at once would never be running, so this keeps the loop from
            // spinning forever.
            if (s.listenerFinished) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TestHttpServer::~TestHttpServer() { m_state->stop(); }

int TestHttpServer::port() const { return m_state->port; }

std::string TestHttpServer::origin() const
{
    return std::string(m_state->options.tls ? "https://" : "http://") + m_state->options.host + ":" +
        std::to_string(m_state->port);
}

// The path is appended as given, so it should begin with '/'.
std::string TestHttpServer::url(std::string_view path) const { return origin() + std::string(path); }
std::filesystem::path TestHttpServer::certificatePath() const { return m_state->certificate; }

std::size_t TestHttpServer::peakConcurrentRequests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->peakAnswering;
}

bool TestHttpServer::isQuietFor(std::chrono::milliseconds quiet) const { return m_state->isQuietFor(quiet); }

// Holds only a weak reference, so once the server is gone the gate reports quiet; quiet means 40
// ms with no answer in flight.
std::function<bool()> TestHttpServer::seekGate() const
{
    return [state = std::weak_ptr<const State>(m_state)] {
        const auto s = state.lock();
        return !s || s->isQuietFor(std::chrono::milliseconds(40));
    };
}

void TestHttpServer::resetPeak()
{
    std::lock_guard lock(m_state->mutex);
    // Resets to the requests in progress now rather than to zero, so the next peak still counts
    // them.
    m_state->peakAnswering = m_state->answering;
}

void TestHttpServer::serve(const std::string& path, HttpAnswer answer)
{
    std::lock_guard lock(m_state->mutex);
    Route& r = m_state->routes[path];
    // A standing answer replaces any handler; queued answers are kept and still go first.
    r.standing = std::move(answer);
    r.handler = nullptr;
}

void TestHttpServer::serveFolder(const std::string& prefix, std::filesystem::path folder)
{
    std::lock_guard lock(m_state->mutex);
    // One folder per prefix, and a later call for the same prefix replaces it; prefixes are tried
    // in the map's sorted order.
    m_state->folders[prefix] = std::move(folder);
}

void TestHttpServer::enqueue(const std::string& path, HttpAnswer answer)
{
    std::lock_guard lock(m_state->mutex);
    // Creates the route if new; with no standing answer or handler it answers 404 once the queue
    // is used up.
    m_state->routes[path].queue.push_back(std::move(answer));
}

void TestHttpServer::handle(const std::string& path, Handler handler)
{
    std::lock_guard lock(m_state->mutex);
    Route& r = m_state->routes[path];
    r.standing.reset();
    // A handler replaces any standing answer, since pick would prefer the standing one.
    r.handler = std::move(handler);
}

std::vector<HttpRequestRecord> TestHttpServer::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->log;
}

std::vector<HttpRequestRecord> TestHttpServer::requests(const std::string& path) const
{
    std::lock_guard lock(m_state->mutex);
    std::vector<HttpRequestRecord> out;
    // Matches the path exactly, without the query.
    for (const auto& r : m_state->log)
        if (r.path == path) out.push_back(r);
    return out;
}

void TestHttpServer::clearRequests()
{
    std::lock_guard lock(m_state->mutex);
    // Peak and in-flight counters stay as they are.
    m_state->log.clear();
}

// An empty path counts all requests. On the Qt main thread it keeps the event loop turning in 5 ms
// slices between short waits, so a client on that thread can still send the awaited requests; on
// any other thread it sleeps on the condition until a new request or the deadline.
bool TestHttpServer::waitForRequests(const std::string& path, std::size_t count, std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Called only with the mutex held.
    const auto enough = [&] {
        if (path.empty()) return m_state->log.size() >= count;
        return static_cast<std::size_t>(std::count_if(m_state->log.begin(), m_state->log.end(),
                                                      [&](const auto& r) { return r.path == path; })) >= count;
    };
    const bool onEventLoop = QCoreApplication::instance() && QThread::currentThread() == qApp->thread();
    std::unique_lock lock(m_state->mutex);
    while (!enough()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (onEventLoop) {
            // The mutex is released while events run, since they may call the server's own locking
            // methods.
            lock.unlock();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            lock.lock();
            m_state->cond.wait_for(lock, std::chrono::milliseconds(2));
        } else {
            m_state->cond.wait_until(lock, deadline);
        }
    }
    return true;
}

TestHttpServer::Options serverOn(std::string host, bool tls)
{
    TestHttpServer::Options o;
    o.host = std::move(host);
    o.tls = tls;
    return o;
}

int closedPort()
{
    // Binds a free port and closes it again on return; until something else takes that port,
    // connecting to it is refused.
    TestHttpServer gone;
    return gone.port();
}

} // namespace vezl::test

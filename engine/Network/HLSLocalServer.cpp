#include "engine/Network/HLSLocalServer.h"
#include "engine/Network/HLSServerLog.h"

#include "engine/Diagnostics/EngineLog.h"
#include "engine/Network/HLSLocalServerError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brisen {

namespace {

timeval toTimeval(double seconds)
{
    const auto us = static_cast<long long>(std::max(seconds, 0.001) * 1e6);
    return timeval{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
}

constexpr std::string_view kBusyAnswer = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n"
                                         "Retry-After: 1\r\nConnection: close\r\n\r\n";

using Clock = std::chrono::steady_clock;

Clock::duration seconds(double s)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// A request line starts with its method, a token; empty lines may come before it. Anything else
// (a TLS or SSL hello, binary noise) can never become a request, so waiting for one is pointless.
bool canStartRequest(char c)
{
    static constexpr std::string_view kTokenMarks = "!#$%&'*+-.^_`|~";
    const auto u = static_cast<unsigned char>(c);
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || c == '\r' || c == '\n' ||
        kTokenMarks.find(c) != std::string_view::npos;
}

std::string hexByte(char c)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const auto u = static_cast<unsigned char>(c);
    return std::string("0x") + kHex[u >> 4] + kHex[u & 0xF];
}

} // namespace

// Reads request heads off one connection, keeping bytes that follow a head (pipelined
// requests) for the next read, and tells the server which phase the connection is in.
class HLSLocalServer::RequestReader {
public:
    using Phase = ConnectionSlot::Phase;

    RequestReader(int fd, HLSLocalServer& server)
        : fd_(fd)
        , timings_(server.timings_)
        , server_(server)
    {
    }

    // The next complete head, or nothing when the connection should close.
    std::optional<std::string> next()
    {
        // A connection that never asked for anything stays fresh from its accept.
        if (!buffer_.empty())
            server_.notePhase(fd_, Phase::head);
        else if (receivedAny_)
            server_.notePhase(fd_, Phase::idle);
        // A connection that never asked for anything holds a slot for less time.
        const auto idleDeadline =
            Clock::now() + seconds(receivedAny_ ? timings_.idleTimeoutSeconds : timings_.silentIdleTimeoutSeconds);
        std::optional<Clock::time_point> headDeadline;
        while (true) {
            if (!buffer_.empty() && !canStartRequest(buffer_.front())) {
                server_.sayEvent(EventKind::notHttp,
                                 "[HLSLocalServer] not an HTTP request fd=" + std::to_string(fd_) + " (first byte " +
                                     hexByte(buffer_.front()) + "), closing");
                return std::nullopt;
            }
            if (const auto end = HLSRequest::findHeadersTerminator(buffer_)) {
                std::string head = buffer_.substr(0, *end);
                buffer_.erase(0, *end);
                server_.notePhase(fd_, Phase::answering);
                return head;
            }
            if (buffer_.size() > timings_.maxRequestHeadBytes) {
                hlsServerLog::info("[HLSLocalServer] request too large fd=" + std::to_string(fd_) +
                                   " bytes=" + std::to_string(buffer_.size()));
                return std::nullopt;
            }
            if (!buffer_.empty() && !headDeadline)
                headDeadline = Clock::now() + seconds(timings_.requestHeadTimeoutSeconds);
            const auto deadline = headDeadline ? *headDeadline : idleDeadline;
            if (!receive(deadline)) return std::nullopt;
        }
    }

private:
    bool receive(Clock::time_point deadline)
    {
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                server_.sayEvent(EventKind::timedOut, "[HLSLocalServer] recv timeout fd=" + std::to_string(fd_));
                return false;
            }
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
            if (ready < 0 && errno != EINTR) return false;
            if (ready <= 0) continue;
            // Told before the bytes leave the socket: once read, nothing there shows a newcomer
            // that a request is on its way, and a slot taken from it then would drop the request.
            server_.notePhase(fd_, Phase::head);
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n > 0) {
                buffer_.append(chunk, static_cast<std::size_t>(n));
                receivedAny_ = true;
                return true;
            }
            if (n == 0) {
                // Also the end of a connection whose slot a newcomer took.
                if (!buffer_.empty())
                    server_.sayEvent(EventKind::cutShort,
                                     "[HLSLocalServer] peer EOF mid-request fd=" + std::to_string(fd_));
                return false;
            }
            if (errno == EINTR || errno == EAGAIN) continue;
            hlsServerLog::info("[HLSLocalServer] recv error fd=" + std::to_string(fd_) +
                               " errno=" + std::to_string(errno));
            return false;
        }
    }

    const int fd_;
    const HLSServerTimings& timings_;
    HLSLocalServer& server_;
    std::string buffer_;
    bool receivedAny_ = false;
};

std::shared_ptr<HLSLocalServer> HLSLocalServer::create(std::weak_ptr<HLSSegmentProvider> provider,
                                                       std::optional<std::string> subResourceBaseURL,
                                                       HLSServerTimings timings, plat::Scheduler* scheduler)
{
    return std::shared_ptr<HLSLocalServer>(
        new HLSLocalServer(std::move(provider), std::move(subResourceBaseURL), timings, scheduler));
}

HLSLocalServer::HLSLocalServer(std::weak_ptr<HLSSegmentProvider> provider,
                               std::optional<std::string> subResourceBaseURL, HLSServerTimings timings,
                               plat::Scheduler* scheduler)
    : provider_(std::move(provider))
    , subResourceBaseURL_(std::move(subResourceBaseURL))
    , timings_(timings)
    , scheduler_(scheduler)
    , events_(kEventKinds, seconds(timings.repeatedLogIntervalSeconds),
              [](const std::string& line) { hlsServerLog::info(line); })
{
}

HLSLocalServer::~HLSLocalServer() { stop(); }

void HLSLocalServer::start()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw HLSLocalServerError(HLSLocalServerError::Kind::socketCreate, errno);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto fail = [fd](HLSLocalServerError::Kind kind) {
        const int error = errno;
        ::close(fd);
        throw HLSLocalServerError(kind, error);
    };
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail(HLSLocalServerError::Kind::bind);
    if (::listen(fd, static_cast<int>(std::max<std::size_t>(timings_.maxConnections, 16))) != 0)
        fail(HLSLocalServerError::Kind::listen);
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        fail(HLSLocalServerError::Kind::getsockname);
    {
        std::lock_guard guard(stateMutex_);
        listenFd_ = fd;
        port_ = ntohs(address.sin_port);
        shouldStop_ = false;
        acceptThread_ = std::thread([self = shared_from_this()] {
            pthread_setname_np(pthread_self(), "hls.accept");
            self->acceptLoop();
        });
    }
    hlsServerLog::info("[HLSLocalServer] Listening on port " + std::to_string(ntohs(address.sin_port)));
}

void HLSLocalServer::stop()
{
    int listenFd = -1;
    std::thread acceptThread;
    {
        std::lock_guard guard(stateMutex_);
        shouldStop_ = true;
        listenFd = listenFd_;
        listenFd_ = -1;
        port_ = 0;
        loggedMasterPlaylist_ = false;
        loggedMediaPlaylist_ = false;
        mediaPlaylistBuildCount_ = 0;
        // Shut down under the lock: a connection closes its socket only after leaving the
        // set, so no number here can have been reused yet.
        for (const auto& [fd, slot] : connections_) ::shutdown(fd, SHUT_RDWR);
        connections_.clear();
        acceptThread.swap(acceptThread_);
    }
    slotChange_.notify_all(); // a newcomer waiting for a slot gives up
    if (listenFd >= 0) ::shutdown(listenFd, SHUT_RDWR);
    if (acceptThread.joinable()) {
        if (acceptThread.get_id() == std::this_thread::get_id())
            acceptThread.detach();
        else
            acceptThread.join();
    }
    // Closed only once the accept thread is done with it, so the number cannot be reused under it.
    if (listenFd >= 0) ::close(listenFd);
    events_.flush();
}

bool HLSLocalServer::isStopping() const
{
    std::lock_guard guard(stateMutex_);
    return shouldStop_;
}

std::optional<std::string> HLSLocalServer::playlistURL() const
{
    std::lock_guard guard(stateMutex_);
    if (port_ == 0) return std::nullopt;
    const char* path = provider_.expired() ? "/media.m3u8" : "/master.m3u8";
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::optional<std::string> HLSLocalServer::mediaPlaylistURL() const
{
    std::lock_guard guard(stateMutex_);
    if (port_ == 0) return std::nullopt;
    return "http://127.0.0.1:" + std::to_string(port_) + "/media.m3u8";
}

std::uint16_t HLSLocalServer::port() const
{
    std::lock_guard guard(stateMutex_);
    return port_;
}

std::size_t HLSLocalServer::connectionCount() const
{
    std::lock_guard guard(stateMutex_);
    return connections_.size();
}

bool HLSLocalServer::isQuietFor(Clock::duration quiet) const
{
    std::lock_guard guard(stateMutex_);
    for (const auto& [fd, slot] : connections_) {
        if (slot.phase == ConnectionSlot::Phase::head || slot.phase == ConnectionSlot::Phase::answering) return false;
        int unread = 0; // a request its connection's thread has not read yet
        if (::ioctl(fd, FIONREAD, &unread) == 0 && unread > 0) return false;
    }
    return Clock::now() - lastAnswerEnd_ >= quiet;
}

// GStreamer 1.22's HLS client cancels its downloads on a flushing seek, but a download still on
// its way goes on holding its request, which the restarted stream then reuses: the process
// aborts (an assertion on the request in use) or crashes. The server sees every download, so a
// seek goes once none is being asked for or answered and the client has had a moment to ask for
// its next one, that is, once the client waits on its buffer.
std::function<bool()> HLSLocalServer::seekGate(std::weak_ptr<const HLSLocalServer> server)
{
    return [server = std::move(server)] {
        const auto s = server.lock();
        return !s || s->isQuietFor(std::chrono::milliseconds(40));
    };
}

void HLSLocalServer::acceptLoop()
{
    while (true) {
        int listenFd = -1;
        {
            std::lock_guard guard(stateMutex_);
            if (shouldStop_ || listenFd_ < 0) return;
            listenFd = listenFd_;
        }
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
            if (errno == EBADF || errno == EINVAL) return;
            hlsServerLog::info("[HLSLocalServer] accept failed errno=" + std::to_string(errno));
            continue;
        }
        if (!admit(fd, &peer)) continue;
        std::thread([self = shared_from_this(), fd] {
            pthread_setname_np(pthread_self(), "hls.conn");
            // sendfile(2) has no MSG_NOSIGNAL: a peer gone mid-file raises SIGPIPE on this
            // thread, where it stays blocked (the write fails with EPIPE instead).
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            self->handleConnection(fd);
        }).detach();
    }
}

// Refuses peers that are not on the loopback network. Beyond the cap, makes room by closing a
// connection that holds its slot without a request on its way, or waits a while for one and then
// refuses the newcomer. Records the admitted. Takes ownership of fd.
bool HLSLocalServer::admit(int fd, const void* peerAddress)
{
    const auto& peer = *static_cast<const sockaddr_in*>(peerAddress);
    if (peer.sin_family != AF_INET || (ntohl(peer.sin_addr.s_addr) >> 24) != 127) {
        sayEvent(EventKind::refused, "[HLSLocalServer] refused non-loopback peer fd=" + std::to_string(fd));
        ::close(fd);
        return false;
    }
    const auto receive = toTimeval(1.0);
    const auto send = toTimeval(timings_.sendTimeoutSeconds);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send);
    // An answer goes out as its head, then its body. With Nagle's algorithm a short body waits
    // behind the head until the player acknowledges it, which on a kept-alive connection it
    // delays by 40 ms: every init segment and playlist fetched after a seek paid that.
    const int noDelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    const auto giveUpAt = Clock::now() + seconds(timings_.busyAdmitWaitSeconds);
    bool admitted = false;
    bool stalled = false;
    int evicted = -1;
    {
        std::unique_lock lock(stateMutex_);
        while (!shouldStop_) {
            if (connections_.size() < timings_.maxConnections) {
                admitted = true;
                break;
            }
            const auto now = Clock::now();
            auto retryAt = giveUpAt;
            evicted = evictableLocked(now, retryAt, stalled);
            if (evicted >= 0) {
                // Shut down under the lock and while still open, as stop() does; its own
                // thread then ends and closes it.
                ::shutdown(evicted, SHUT_RDWR);
                connections_.erase(evicted);
                admitted = true;
                break;
            }
            if (now >= giveUpAt) break;
            // Also re-checked every 100 ms: unread bytes of a connection tell no one when its
            // thread reads them.
            slotChange_.wait_until(lock, std::min({retryAt, giveUpAt, now + std::chrono::milliseconds(100)}));
        }
        if (admitted) connections_.emplace(fd, ConnectionSlot{ConnectionSlot::Phase::fresh, Clock::now()});
    }
    if (evicted >= 0)
        sayEvent(EventKind::evicted,
                 "[HLSLocalServer] connection limit reached, closing " +
                     std::string(stalled ? "stalled request" : "idle") + " fd=" + std::to_string(evicted) +
                     " for fd=" + std::to_string(fd));
    if (!admitted) {
        if (!isStopping()) {
            sayEvent(EventKind::refused,
                     "[HLSLocalServer] connection limit reached, refusing fd=" + std::to_string(fd));
            ::send(fd, kBusyAnswer.data(), kBusyAnswer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::shutdown(fd, SHUT_WR);
        }
        ::close(fd);
        return false;
    }
    hlsServerLog::verbose("[HLSLocalServer] conn opened fd=" + std::to_string(fd));
    return true;
}

// A request that has started to arrive (read or not) or is being answered keeps its slot. The
// first choice is a connection that has been silent since its accept, or inside its request head,
// for longer than a player ever is; the second the one idle longest since its last answer.
int HLSLocalServer::evictableLocked(Clock::time_point now, Clock::time_point& retryAt, bool& stalled) const
{
    using Phase = ConnectionSlot::Phase;
    const auto slowHead = seconds(timings_.slowHeadSeconds);
    int stalledFd = -1;
    int idleFd = -1;
    Clock::time_point stalledSince{};
    Clock::time_point idleSince{};
    for (const auto& [fd, slot] : connections_) {
        if (slot.phase == Phase::answering) continue;
        int unread = 0;
        if (::ioctl(fd, FIONREAD, &unread) == 0 && unread > 0 && slot.phase != Phase::head) continue;
        if (slot.phase == Phase::idle) {
            if (idleFd < 0 || slot.since < idleSince) {
                idleFd = fd;
                idleSince = slot.since;
            }
            continue;
        }
        if (now - slot.since < slowHead) {
            retryAt = std::min(retryAt, slot.since + slowHead);
            continue;
        }
        if (stalledFd < 0 || slot.since < stalledSince) {
            stalledFd = fd;
            stalledSince = slot.since;
        }
    }
    stalled = stalledFd >= 0;
    return stalled ? stalledFd : idleFd;
}

void HLSLocalServer::notePhase(int fd, ConnectionSlot::Phase phase)
{
    {
        std::lock_guard guard(stateMutex_);
        const auto it = connections_.find(fd);
        if (it == connections_.end() || it->second.phase == phase) return;
        if (it->second.phase == ConnectionSlot::Phase::answering) lastAnswerEnd_ = Clock::now();
        it->second.phase = phase;
        it->second.since = Clock::now();
    }
    slotChange_.notify_all();
}

void HLSLocalServer::sayEvent(EventKind kind, std::string line)
{
    events_.say(static_cast<std::size_t>(kind), std::move(line));
}

void HLSLocalServer::handleConnection(int fd)
{
    RequestReader reader(fd, *this);
    while (!isStopping()) {
        const auto head = reader.next();
        if (!head || !processRequest(*head, fd)) break;
    }
    {
        std::lock_guard guard(stateMutex_);
        if (const auto it = connections_.find(fd); it != connections_.end()) {
            if (it->second.phase == ConnectionSlot::Phase::answering) lastAnswerEnd_ = Clock::now();
            connections_.erase(it);
        }
    }
    slotChange_.notify_all();
    ::close(fd);
    hlsServerLog::verbose("[HLSLocalServer] conn closed fd=" + std::to_string(fd));
}

} // namespace brisen

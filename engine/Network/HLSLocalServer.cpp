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

} // namespace

// Reads request heads off one connection, keeping bytes that follow a head (pipelined
// requests) for the next read, and tells the server whether the connection waits for a request.
class HLSLocalServer::RequestReader {
public:
    RequestReader(int fd, HLSLocalServer& server)
        : fd_(fd)
        , timings_(server.timings_)
        , server_(server)
    {
    }

    // The next complete head, or nothing when the connection should close.
    std::optional<std::string> next()
    {
        using Clock = std::chrono::steady_clock;
        server_.noteWaiting(fd_, buffer_.empty());
        // A connection that never asked for anything holds a slot for less time.
        const auto idleDeadline =
            Clock::now() + seconds(receivedAny_ ? timings_.idleTimeoutSeconds : timings_.silentIdleTimeoutSeconds);
        std::optional<Clock::time_point> headDeadline;
        while (true) {
            if (const auto end = HLSRequest::findHeadersTerminator(buffer_)) {
                std::string head = buffer_.substr(0, *end);
                buffer_.erase(0, *end);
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
    static std::chrono::steady_clock::duration seconds(double s)
    {
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
    }

    bool receive(std::chrono::steady_clock::time_point deadline)
    {
        while (true) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                hlsServerLog::info("[HLSLocalServer] recv timeout fd=" + std::to_string(fd_));
                return false;
            }
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
            if (ready < 0 && errno != EINTR) return false;
            if (ready <= 0) continue;
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n > 0) {
                if (buffer_.empty()) server_.noteWaiting(fd_, false);
                buffer_.append(chunk, static_cast<std::size_t>(n));
                receivedAny_ = true;
                return true;
            }
            if (n == 0) {
                if (!buffer_.empty())
                    hlsServerLog::info("[HLSLocalServer] peer EOF mid-request fd=" + std::to_string(fd_));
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
    if (listenFd >= 0) ::shutdown(listenFd, SHUT_RDWR);
    if (acceptThread.joinable()) {
        if (acceptThread.get_id() == std::this_thread::get_id())
            acceptThread.detach();
        else
            acceptThread.join();
    }
    // Closed only once the accept thread is done with it, so the number cannot be reused under it.
    if (listenFd >= 0) ::close(listenFd);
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

// Refuses peers that are not on the loopback network; beyond the cap, makes room by closing the
// connection that has waited longest for a request, or refuses the newcomer when every
// connection is busy. Records the admitted. Takes ownership of fd.
bool HLSLocalServer::admit(int fd, const void* peerAddress)
{
    const auto& peer = *static_cast<const sockaddr_in*>(peerAddress);
    if (peer.sin_family != AF_INET || (ntohl(peer.sin_addr.s_addr) >> 24) != 127) {
        hlsServerLog::info("[HLSLocalServer] refused non-loopback peer fd=" + std::to_string(fd));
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
    bool full = false;
    int evicted = -1;
    {
        std::lock_guard guard(stateMutex_);
        if (shouldStop_) {
            ::close(fd);
            return false;
        }
        if (connections_.size() >= timings_.maxConnections) {
            auto longest = connections_.end();
            for (auto it = connections_.begin(); it != connections_.end(); ++it)
                if (it->second.waiting &&
                    (longest == connections_.end() || it->second.waitingSince < longest->second.waitingSince))
                    longest = it;
            if (longest != connections_.end()) {
                // Shut down under the lock and while still open, as stop() does; its own
                // thread then ends and closes it.
                evicted = longest->first;
                ::shutdown(evicted, SHUT_RDWR);
                connections_.erase(longest);
            }
        }
        full = connections_.size() >= timings_.maxConnections;
        if (!full) connections_.emplace(fd, ConnectionSlot{true, std::chrono::steady_clock::now()});
    }
    if (evicted >= 0)
        hlsServerLog::info("[HLSLocalServer] connection limit reached, closing idle fd=" + std::to_string(evicted) +
                           " for fd=" + std::to_string(fd));
    if (full) {
        hlsServerLog::info("[HLSLocalServer] connection limit reached, refusing fd=" + std::to_string(fd));
        ::send(fd, kBusyAnswer.data(), kBusyAnswer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
        return false;
    }
    hlsServerLog::verbose("[HLSLocalServer] conn opened fd=" + std::to_string(fd));
    return true;
}

void HLSLocalServer::noteWaiting(int fd, bool waiting)
{
    std::lock_guard guard(stateMutex_);
    const auto it = connections_.find(fd);
    if (it == connections_.end() || it->second.waiting == waiting) return;
    it->second.waiting = waiting;
    if (waiting) it->second.waitingSince = std::chrono::steady_clock::now();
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
        connections_.erase(fd);
    }
    ::close(fd);
    hlsServerLog::verbose("[HLSLocalServer] conn closed fd=" + std::to_string(fd));
}

} // namespace brisen

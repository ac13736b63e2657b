/*
 * Implements a blocking loopback HTTP/1.1 client over one TCP socket, for driving the server byte
 * by byte in tests. Bytes arrive through `fill`, which does one poll and recv against a deadline
 * and appends to `buffer_`. The readers consume whole responses from the front of that buffer, so
 * bytes that arrive early for a later response stay there for the next call. Every failed step
 * leaves its reason in `failure_`.
 */
#include "tests/engine/Network/RawHttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace vezl::test {

RawHttpClient::RawHttpClient(std::uint16_t port)
{
    // SOCK_CLOEXEC keeps the test's socket out of any child process.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed socket leaves fd_ at -1; a failed connect closes the socket, so connected() reports
    // false in both cases.
    if (fd_ < 0)
        fail("socket", errno);
    else if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        fail("connect", errno);
        closeNow();
    }
}

void RawHttpClient::fail(std::string what, int error) { failure_ = std::move(what) + ": " + std::strerror(error); }

RawHttpClient::~RawHttpClient() { closeNow(); }

void RawHttpClient::closeNow()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool RawHttpClient::send(const std::string& bytes)
{
    std::size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a peer that has closed return an error instead of raising
        // SIGPIPE.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // A zero-byte send is treated as a failure too, so the loop cannot spin without making
        // progress.
        if (n <= 0) {
            fail("send", errno);
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    // False when the client never connected, even for an empty message.
    return fd_ >= 0;
}

bool RawHttpClient::fill(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The remaining time is truncated to whole milliseconds, so a deadline less than 1 ms away
    // already counts as passed.
    if (fd_ < 0 || left.count() <= 0) {
        failure_ = "read: no time left after " + std::to_string(buffer_.size()) + " bytes";
        return false;
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        failure_ = "read: timed out after " + std::to_string(buffer_.size()) + " bytes";
        return false;
    }
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n == 0) failure_ = "read: closed after " + std::to_string(buffer_.size()) + " bytes";
    if (n < 0) {
        // errno is copied first, because building the message could overwrite it.
        const int error = errno;
        fail("read after " + std::to_string(buffer_.size()) + " bytes", error);
    }
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

// Skips the status line and walks the CR LF separated fields. A name matches, ignoring case, only
// when the colon comes straight after it, and one space after the colon is dropped. For example,
// "content-length" against "Content-Length: 5" gives "5", while "Content-Length : 5" does not
// match.
std::optional<std::string> RawHttpClient::Response::header(const std::string& name) const
{
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
        const auto end = head.find("\r\n", at + 2);
        const auto line = head.substr(at + 2, end - at - 2);
        const auto colon = line.find(':');
        if (colon != std::string::npos && colon == name.size()) {
            bool same = true;
            for (std::size_t i = 0; i < colon; ++i)
                same &= std::tolower(static_cast<unsigned char>(line[i])) ==
                    std::tolower(static_cast<unsigned char>(name[i]));
            if (same) return line.substr(colon + 1 + (line.size() > colon + 1 && line[colon + 1] == ' ' ? 1 : 0));
        }
        at = end;
    }
    return std::nullopt;
}

std::optional<RawHttpClient::Response> RawHttpClient::readResponse(std::chrono::milliseconds limit, bool headOnly)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t headEnd;
    // Only a CR LF CR LF ends the head here; a bare LF blank line would keep reading until the
    // deadline.
    while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos)
        if (!fill(deadline)) return std::nullopt;
    Response r;
    r.head = buffer_.substr(0, headEnd + 4);
    // Reads the three-digit code at columns 9 to 11 of a line such as "HTTP/1.1 200 OK".
    r.status = std::atoi(r.head.substr(9, 3).c_str());
    std::size_t consumed = headEnd + 4;
    // Each chunk is a hex size line, that many bytes, then CR LF, and a zero size ends the body.
    // For example, "5\r\nhello\r\n0\r\n\r\n" yields "hello" and consumes all 15 bytes.
    if (!headOnly && r.header("Transfer-Encoding") == "chunked") {
        while (true) {
            std::size_t lineEnd;
            while ((lineEnd = buffer_.find("\r\n", consumed)) == std::string::npos)
                if (!fill(deadline)) return std::nullopt;
            const auto size = std::stoull(buffer_.substr(consumed, lineEnd - consumed), nullptr, 16);
            // Waits for the chunk data plus its trailing CR LF before taking the data.
            while (buffer_.size() < lineEnd + 2 + size + 2)
                if (!fill(deadline)) return std::nullopt;
            r.body += buffer_.substr(lineEnd + 2, size);
            consumed = lineEnd + 2 + size + 2;
            if (size == 0) break;
        }
    } else if (!headOnly) {
        // With no Content-Length field the body is taken as empty.
        const auto length = std::stoull(r.header("Content-Length").value_or("0"));
        while (buffer_.size() < consumed + length)
            if (!fill(deadline)) return std::nullopt;
        r.body = buffer_.substr(consumed, length);
        consumed += length;
    }
    // Only this response's bytes are removed from the buffer; anything after them stays for the
    // next read.
    r.raw = buffer_.substr(0, consumed);
    buffer_.erase(0, consumed);
    return r;
}

// Returns true on end of stream or a read error, handing over and clearing the buffer. On timeout
// it returns false with a copy of what came and leaves the buffer as it was.
bool RawHttpClient::readUntilClosed(std::string& out, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (fd_ < 0 || left.count() <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            out = buffer_;
            buffer_.clear();
            return true;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    out = buffer_;
    return false;
}

// Hands over the whole buffer, which can be more than count bytes, and leaves the buffer empty.
std::string RawHttpClient::readAtLeast(std::size_t count, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (buffer_.size() < count && fill(deadline)) {
    }
    std::string out;
    out.swap(buffer_);
    return out;
}

std::optional<RawHttpClient::Response> RawHttpClient::get(const std::string& path, const std::string& method)
{
    if (!send(method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n"))
        return std::nullopt;
    // A HEAD answer has no body, so the client reads the head only rather than waiting on its
    // Content-Length.
    return readResponse(std::chrono::seconds(20), method == "HEAD");
}

} // namespace vezl::test

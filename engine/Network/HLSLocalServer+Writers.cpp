// Response heads and the writers that put answers on a connection.
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Network/HLSLocalServer.h"
#include "engine/Network/HLSServerLog.h"

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brisen {

namespace {

std::string_view connectionField(bool keepAlive)
{
    // This is always the last field, and its extra CRLF ends the head.
    return keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
}

// Takes the SIGPIPE a failed sendfile left pending on this thread (blocked there).
void discardPendingSigpipe()
{
    // SIGPIPE is blocked on connection threads, so an EPIPE from sendfile leaves it pending.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const timespec now{0, 0};
    // A zero timeout makes sigtimedwait poll without waiting. It returns -1 once nothing is
    // pending, which ends the loop.
    while (::sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
    }
}

} // namespace

// Content-Type and Cache-Control are added only when a type is given. responseHeader("404 Not
// Found", 0, nullopt, true) yields just the status line, "Content-Length: 0" and "Connection:
// keep-alive" before the blank line.
std::string HLSLocalServer::responseHeader(std::string_view status, std::int64_t contentLength,
                                           std::optional<std::string_view> contentType, bool keepAlive)
{
    std::string head = "HTTP/1.1 " + std::string(status) + "\r\n";
    if (contentType) head += "Content-Type: " + std::string(*contentType) + "\r\n";
    head += "Content-Length: " + std::to_string(contentLength) + "\r\n";
    if (contentType) head += "Cache-Control: no-cache\r\n";
    head += connectionField(keepAlive);
    return head;
}

std::string HLSLocalServer::chunkedResponseHeader(std::string_view contentType, bool keepAlive)
{
    // There is no Content-Length, because the early head goes out before the segment, and so its
    // size, exists.
    return "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(contentType) +
        "\r\nTransfer-Encoding: chunked\r\nCache-Control: no-cache\r\n" + std::string(connectionField(keepAlive));
}

bool HLSLocalServer::send200(const Exchange& x, std::string_view data, std::string_view contentType)
{
    hlsServerLog::verbose("[HLSLocalServer] -> 200 " + x.path + " bytes=" + std::to_string(data.size()) +
                          " type=" + std::string(contentType));
    // The length is that of the data even for HEAD, so a HEAD answer's head matches the GET one.
    if (!writeAll(x.fd, responseHeader("200 OK", static_cast<std::int64_t>(data.size()), contentType, x.keepAlive),
                  x.path + " [header]"))
        return false;
    return x.headOnly || writeAll(x.fd, data, x.path);
}

bool HLSLocalServer::send200File(const Exchange& x, const std::filesystem::path& file, std::string_view contentType)
{
    // Opened and measured before the head goes out, so a file pruned meanwhile is a clean 404
    // and never a promised body that does not come.
    const auto opened = SegmentFile::open(file);
    // A zero-length file is treated as missing, so an empty body is never promised.
    if (!opened || opened->size() <= 0) return send404(x, "file " + file.filename().string() + " missing or empty");
    return send200File(x, *opened, contentType);
}

bool HLSLocalServer::send200File(const Exchange& x, const SegmentFile& file, std::string_view contentType)
{
    // The size is read once and used both as Content-Length and as the stream limit, so the body
    // sent never exceeds what the head promised.
    const std::int64_t size = file.size();
    hlsServerLog::verbose("[HLSLocalServer] -> 200 " + x.path + " bytes=" + std::to_string(size) +
                          " type=" + std::string(contentType) + " [filestream]");
    if (!writeAll(x.fd, responseHeader("200 OK", size, contentType, x.keepAlive), x.path + " [header]")) return false;
    return x.headOnly || streamFileToSocket(file.descriptor(), x.fd, x.path, size);
}

bool HLSLocalServer::send404(const Exchange& x, const std::string& reason)
{
    hlsServerLog::info("[HLSLocalServer] -> 404 " + x.path + " reason=" + reason);
    // The 404 carries no type and a zero length, so a kept-alive connection can take the next
    // request right after it.
    return writeAll(x.fd, responseHeader("404 Not Found", 0, std::nullopt, x.keepAlive), x.path);
}

bool HLSLocalServer::send503(const Exchange& x, const std::string& reason)
{
    hlsServerLog::info("[HLSLocalServer] -> 503 " + x.path + " reason=" + reason);
    // Built inline because responseHeader has no Retry-After field.
    return writeAll(x.fd,
                    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nRetry-After: 1\r\n"
                    "Cache-Control: no-cache\r\n" +
                        std::string(connectionField(x.keepAlive)),
                    x.path);
}

bool HLSLocalServer::sendChunkedBody(const Exchange& x, const SegmentFile& file)
{
    const std::int64_t size = file.size();
    hlsServerLog::verbose("[HLSLocalServer] -> 200 " + x.path + " bytes=" + std::to_string(size) +
                          " type=video/mp4 [chunked, early header]");
    // The chunked head already went out early, so a HEAD request sends nothing more.
    if (x.headOnly) return true;
    char line[32];
    // The chunk size is hex, so a 1,000,000-byte file gives "f4240\r\n". Sixteen hex digits plus
    // CRLF fit in 32 bytes.
    const int length = std::snprintf(line, sizeof line, "%llx\r\n", static_cast<unsigned long long>(size));
    // The sequence is size line, body, CRLF, then the zero-length last chunk with an empty
    // trailer. The && chain stops at the first failed write.
    return writeAll(x.fd, std::string_view(line, static_cast<std::size_t>(length)), x.path + " [chunk size]") &&
        streamFileToSocket(file.descriptor(), x.fd, x.path, size) &&
        writeAll(x.fd, "\r\n", x.path + " [chunk trailer]") && writeAll(x.fd, "0\r\n\r\n", x.path + " [chunk final]");
}

bool HLSLocalServer::writeAll(int fd, std::string_view data, const std::string& label)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a gone peer into EPIPE instead of SIGPIPE. The loop finishes partial
        // sends, and a timeout from the socket's send timeout ends it as a failure.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes sent for a non-empty rest would spin forever, so it counts as failure.
        if (n == 0) {
            hlsServerLog::info("[HLSLocalServer] send returned 0 for " + label);
            return false;
        }
        if (n < 0) {
            hlsServerLog::info("[HLSLocalServer] send failed for " + label + ": errno=" + std::to_string(errno));
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    // Bytes are counted only when the whole buffer went out, so a failed write adds nothing.
    bytesSent_ += static_cast<std::int64_t>(data.size());
    return true;
}

bool HLSLocalServer::streamFileToSocket(int fileFd, int socketFd, const std::string& path, std::int64_t expectedLength)
{
    // sendfile advances `offset` itself and leaves the file descriptor's own position untouched.
    off_t offset = 0;
    while (offset < expectedLength) {
        // Each call is capped at 4 MiB (1 << 22). A 10 MiB file takes at least three calls (4, 4
        // and 2 MiB), and more if sendfile sends less.
        const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(expectedLength - offset, 1 << 22));
        const ssize_t n = ::sendfile(socketFd, fileFd, &offset, chunk);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended before the measured length, for example when it shrank after
        // being opened.
        if (n == 0) {
            hlsServerLog::info("[HLSLocalServer] short file " + path + ": sent=" + std::to_string(offset) +
                               " expected=" + std::to_string(expectedLength));
            return false;
        }
        if (n < 0) {
            // The pending SIGPIPE is drained so that it does not stay pending on this thread.
            if (errno == EPIPE) discardPendingSigpipe();
            hlsServerLog::info("[HLSLocalServer] send failed " + path + ": errno=" + std::to_string(errno) +
                               " sent=" + std::to_string(offset));
            return false;
        }
    }
    // The counters grow only when the full expected length was sent.
    bytesSent_ += expectedLength;
    sendfileBytes_ += expectedLength;
    return true;
}

} // namespace brisen

// From a session's start() on a local file to its first media segment received over HTTP from
// the session's loopback server: bench/compare/first-segment.sh.
// usage: bench_first_segment INPUT SEGMENT_ROOT
#include "engine/Network/HLSLocalServer.h"
#include "engine/Video/Session/HLSRemuxSession.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

// GET `path` and read the whole answer (head and Content-Length body); the body's size.
long fetch(uint16_t port, const std::string& path)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string raw;
    char buffer[1 << 16];
    long expected = -1;
    size_t headEnd = std::string::npos;
    while (true) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        raw.append(buffer, size_t(n));
        if (headEnd == std::string::npos && (headEnd = raw.find("\r\n\r\n")) != std::string::npos) {
            if (raw.compare(9, 3, "200") != 0) break;
            const auto at = raw.find("Content-Length: ");
            if (at != std::string::npos && at < headEnd) expected = std::stol(raw.substr(at + 16));
        }
        if (headEnd != std::string::npos && expected >= 0 && long(raw.size() - headEnd - 4) >= expected) break;
    }
    ::close(fd);
    return headEnd == std::string::npos || expected < 0 ? -1 : expected;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s INPUT SEGMENT_ROOT\n", argv[0]);
        return 2;
    }
    const auto began = std::chrono::steady_clock::now();
    brisen::HLSRemuxSession::Settings settings;
    settings.url = argv[1];
    brisen::HLSRemuxSession::Environment environment;
    environment.segmentRoot = std::filesystem::path(argv[2]);
    auto session = brisen::HLSRemuxSession::create(settings, brisen::HLSRemuxSession::Timings{}, environment);
    session->start();
    const long bytes = fetch(session->server()->port(), "/seg0.mp4");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (bytes <= 0) {
        std::fprintf(stderr, "no first segment\n");
        return 1;
    }
    std::printf("first segment: %ld bytes\ntransfer: %.3f s\n", bytes, seconds);
    std::fflush(stdout);
    session->stop();
    _exit(0); // the teardown runs detached; the script removes the segment root
}

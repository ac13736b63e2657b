#pragma once
// What the session tests share: a session over a real source whose segment folders live in a
// temporary root, the process resources a stopped session must give back (read from /proc), a
// loopback port check, and a Blu-ray image whose clip is H.264 (the kit's disc fixtures carry
// MPEG-2, which the native path refuses).
#include "engine/Diagnostics/PacketBalanceTracker.h"
#include "engine/Network/HLSLocalServer.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "engine/Video/Muxing/SegmentCache.h"

#include "tests/support/DiscFixtures.h"
#include "tests/support/DiscStructWriter.h"
#include "tests/support/EventLoop.h"

#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace vezl::test {

namespace fs = std::filesystem;

class SessionRoot {
public:
    SessionRoot()
        : path_(fs::temp_directory_path() /
                ("vezl-session-" + QUuid::createUuid().toString(QUuid::Id128).toStdString()))
    {
    }
    ~SessionRoot()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    // Folders below the root (one per live segment cache).
    int folderCount() const
    {
        int n = 0;
        std::error_code ec;
        for (auto it = fs::directory_iterator(path_, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            n += it->is_directory() ? 1 : 0;
        return n;
    }

private:
    fs::path path_;
};

// Short waits for everything a test may have to sit through; the defaults otherwise.
inline brisen::HLSRemuxSession::Timings quickTimings()
{
    brisen::HLSRemuxSession::Timings t;
    t.teardownProducerWaitSeconds = 3.0;
    t.restartStopWaitSeconds = 1.0;
    t.prewarmTimeoutSeconds = 1.0;
    t.reengageWatchdogSeconds = 0.3;
    t.liveReopenFirstDelaySeconds = 0.05;
    t.liveReopenBackoffBaseSeconds = 0.05;
    t.liveReopenBackoffCapSeconds = 0.4;
    return t;
}

inline std::shared_ptr<brisen::HLSRemuxSession> makeSession(const std::string& url, const SessionRoot& root,
                                                            brisen::HLSRemuxSession::Settings settings = {},
                                                            brisen::HLSRemuxSession::Timings timings = quickTimings(),
                                                            brisen::ReaderTimings reader = {})
{
    settings.url = url;
    brisen::HLSRemuxSession::Environment env;
    env.segmentRoot = root.path();
    brisen::Demuxer::NetworkSettings network;
    network.readerTimings = reader;
    network.readerTimings.backoffUnit = std::chrono::milliseconds(50);
    network.readerTimings.retryAfterSecond = std::chrono::milliseconds(50);
    env.networkSettings = network;
    return brisen::HLSRemuxSession::create(std::move(settings), std::move(timings), std::move(env));
}

inline int processThreadCount()
{
    int count = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/self/task", ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        ++count;
    return count;
}

inline int threadsNamed(const std::string& prefix)
{
    int count = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/self/task", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::ifstream comm(it->path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind(prefix, 0) == 0) ++count;
    }
    return count;
}

// The scheduler states ("R" running, "S" asleep, ...) of the threads whose names start with
// `prefix`, one letter each, in no particular order.
inline std::string threadStates(const std::string& prefix)
{
    std::string states;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/self/task", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::ifstream comm(it->path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind(prefix, 0) != 0) continue;
        std::ifstream statFile(it->path() / "stat");
        std::string stat;
        std::getline(statFile, stat);
        const auto close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size()) states += stat[close + 2];
    }
    return states;
}

inline int openDescriptors()
{
    int count = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        ++count;
    return count;
}

// Threads the session starts: pump, server accept and connections, HTTP reader, teardown and
// recovery.
inline int sessionThreads() { return threadsNamed("hls.") + threadsNamed("sess.") + threadsNamed("avio."); }

// This process's descriptors whose target lies below `path` (files, folders).
inline int descriptorsUnder(const fs::path& path)
{
    int count = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::error_code link;
        const auto target = fs::read_symlink(it->path(), link).string();
        if (!link && target.rfind(path.string(), 0) == 0) ++count;
    }
    return count;
}

// This process's TCP sockets whose local port is `port` (listening or connected), matched by
// inode between /proc/self/fd and /proc/net/tcp.
inline int socketsOnPort(uint16_t port)
{
    std::set<std::string> inodes;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::error_code link;
        const auto target = fs::read_symlink(it->path(), link).string();
        if (!link && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
    }
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line); // header
    int count = 0;
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        const auto colon = local.find(':');
        if (colon == std::string::npos) continue;
        if (std::stoi(local.substr(colon + 1), nullptr, 16) == port && inodes.count(inode)) ++count;
    }
    return count;
}

inline bool portAcceptsConnections(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Polls (without an event loop) until `condition` holds or `limit` passes.
template <typename F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A Blu-ray image (ISO 9660 with a UDF bridge) whose one clip is 3 s of H.264 + AC-3.
inline fs::path h264BluRayImage()
{
    namespace D = DiscFixtures;
    namespace W = DiscStructWriter;
    const fs::path dir = D::cached("session-disc-v1", "bluray-h264", [](const fs::path& work) {
        const fs::path b = work / "tree" / "BDMV";
        fs::create_directories(b / "STREAM");
        fs::create_directories(b / "PLAYLIST");
        fs::create_directories(b / "CLIPINF");
        fs::create_directories(work / "tree" / "CERTIFICATE");
        D::run("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -f lavfi -i "
               "sine=frequency=880:duration=3 -c:v libx264 -g 25 -pix_fmt yuv420p -c:a ac3 -f mpegts "
               "-mpegts_m2ts_mode 1 -y '" +
               (b / "STREAM" / "00001.m2ts").string() + "'");
        D::writeFile(b / "CLIPINF" / "00001.clpi", W::clpi());
        D::writeFile(b / "PLAYLIST" / "00000.mpls", W::mpls({{"00001", 0, 3 * 45000}}));
        D::writeFile(b / "index.bdmv", {'I', 'N', 'D', 'X', '0', '2', '0', '0'});
        D::writeFile(b / "MovieObject.bdmv", {'M', 'O', 'B', 'J', '0', '2', '0', '0'});
        D::run("genisoimage -quiet -udf -V VEZLBD -o '" + (work / "bd.iso").string() + "' '" +
               (work / "tree").string() + "'");
    });
    return dir / "bd.iso";
}

} // namespace vezl::test

namespace vezl::test {

struct HttpResult {
    int status = 0;
    std::string body;
};

// One GET over a fresh loopback connection; the body by its Content-Length or, for a chunked
// answer, its joined chunks.
inline HttpResult httpGet(uint16_t port, const std::string& path)
{
    HttpResult result;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return result;
    }
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string raw;
    char buffer[65536];
    auto complete = [&]() -> bool {
        const auto headEnd = raw.find("\r\n\r\n");
        if (headEnd == std::string::npos) return false;
        const std::string head = raw.substr(0, headEnd);
        const std::string body = raw.substr(headEnd + 4);
        if (head.find("chunked") != std::string::npos)
            return body.find("\r\n0\r\n\r\n") != std::string::npos || body.rfind("0\r\n\r\n", 0) == 0;
        const auto at = head.find("Content-Length: ");
        return at != std::string::npos && body.size() >= std::stoul(head.substr(at + 16));
    };
    ssize_t n;
    while (!complete() && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) raw.append(buffer, size_t(n));
    ::close(fd);
    const auto headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos || raw.size() < 12) return result;
    result.status = std::stoi(raw.substr(9, 3));
    const std::string head = raw.substr(0, headEnd);
    std::string body = raw.substr(headEnd + 4);
    if (head.find("chunked") != std::string::npos) {
        std::string joined;
        size_t at = 0;
        while (at < body.size()) {
            const auto lineEnd = body.find("\r\n", at);
            if (lineEnd == std::string::npos) break;
            const size_t size = std::stoul(body.substr(at, lineEnd - at), nullptr, 16);
            if (size == 0) break;
            joined += body.substr(lineEnd + 2, size);
            at = lineEnd + 2 + size + 2;
        }
        body = joined;
    }
    result.body = body;
    return result;
}

// The earliest video presentation time of a fragmented-MP4 file, in seconds, by ffprobe.
inline std::optional<double> firstVideoPts(const fs::path& file)
{
    const std::string command = "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" +
        file.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::optional<double> first;
    char line[128];
    while (std::fgets(line, sizeof line, pipe)) {
        try {
            const double t = std::stod(line);
            first = first ? std::min(*first, t) : t;
        } catch (...) {
        }
    }
    pclose(pipe);
    return first;
}

} // namespace vezl::test

namespace vezl::test {

// Declared right after a test's EngineLogCapture: before the capture goes, waits until the
// detached teardown and recovery threads and every pump have ended, so none logs into it late.
struct SessionSettle {
    ~SessionSettle()
    {
        eventually([] { return threadsNamed("sess.") == 0 && threadsNamed("hls.pump") == 0; },
                   std::chrono::seconds(15));
    }
};

} // namespace vezl::test

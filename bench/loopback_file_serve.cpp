// Serves files from a loopback test server for the comparisons in compare/: each FILE at
// /<its name>, one URL per line in order, then runs until stdin closes.
//   loopback_file_serve [--rate BYTES-PER-SECOND] [--latency MS] FILE...
// --rate shapes every answer through one shared link of that speed (connections side by side
// share it, as on a real line); --latency holds each answer that long before its status line.
// With SERVE_LOG set, each request is written to stderr as it comes: the steady clock's seconds,
// the method, the path, the client's address and port, and the Range asked for.
#include "tests/support/TestHttpServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// One link for every body: each piece waits for its turn on the line, so the bytes of all
// connections together go out at the link's speed.
class SharedLink : public vezl::test::HttpRelease {
public:
    explicit SharedLink(std::uint64_t bytesPerSecond)
        : m_rate(bytesPerSecond)
        , m_piece(std::max<std::uint64_t>(1024, bytesPerSecond / 100))
    {
    }

    std::optional<std::uint64_t> releasedBeyond(std::uint64_t offset, std::uint64_t end,
                                                const std::function<bool()>& stopping) override
    {
        if (offset >= end) return std::nullopt;
        const std::uint64_t n = std::min(m_piece, end - offset);
        std::chrono::steady_clock::time_point due;
        {
            std::lock_guard lock(m_mutex);
            const auto now = std::chrono::steady_clock::now();
            due = std::max(now, m_free);
            m_free = due + std::chrono::microseconds(n * 1'000'000 / m_rate);
        }
        while (std::chrono::steady_clock::now() < due) {
            if (stopping()) return std::nullopt;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                due - std::chrono::steady_clock::now(), std::chrono::milliseconds(5)));
        }
        return offset + n;
    }

private:
    const std::uint64_t m_rate;
    const std::uint64_t m_piece;
    std::mutex m_mutex;
    std::chrono::steady_clock::time_point m_free;
};

} // namespace

int main(int argc, char** argv)
{
    std::uint64_t rate = 0;
    int latencyMs = 0;
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rate" && i + 1 < argc) rate = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--latency" && i + 1 < argc) latencyMs = std::atoi(argv[++i]);
        else files.emplace_back(arg);
    }
    if (files.empty()) {
        std::cerr << "usage: loopback_file_serve [--rate BYTES-PER-SECOND] [--latency MS] FILE...\n";
        return 2;
    }
    vezl::test::TestHttpServer server;
    const auto link = rate > 0 ? std::make_shared<SharedLink>(rate) : nullptr;
    for (const auto& file : files) {
        auto answer = vezl::test::HttpAnswer::fromFile(file);
        if (link) answer.releasedBy(link);
        if (latencyMs > 0) answer.stallBeforeHead(std::chrono::milliseconds(latencyMs));
        const std::string path = "/" + file.filename().string();
        server.serve(path, std::move(answer));
        std::cout << server.url(path) << '\n';
    }
    std::cout << std::flush;
    std::atomic<bool> done{false};
    std::thread logger;
    if (std::getenv("SERVE_LOG")) {
        logger = std::thread([&] {
            std::size_t seen = 0;
            while (!done) {
                const auto all = server.requests();
                for (; seen < all.size(); ++seen) {
                    const auto& r = all[seen];
                    const double t = std::chrono::duration<double>(r.time.time_since_epoch()).count();
                    std::cerr << std::fixed << t << " " << r.method << " " << r.path << " peer=" << r.peer
                              << " range=" << r.header("Range").value_or("-") << std::endl;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    done = true;
    if (logger.joinable()) logger.join();
    return 0;
}

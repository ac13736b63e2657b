#pragma once
// StreamWarmup: opens a connection to a source's server ahead of playback by asking it for two
// bytes ("Range: bytes=0-1"), at most once per host every 30 s on the injected clock. The
// answer and any failure are ignored and nothing waits for them. The source's own User-Agent
// and Referer are not sent, only the application's User-Agent. A server that ignores the range
// is cut off after a few kilobytes.
//
// Threads: warm() from any thread (the host table is guarded by a mutex); the request itself is
// made on the main thread, which needs a running event loop. Each request keeps the HTTP
// session alive; destroying the warm-up cancels the requests still running, and they end on
// the next turn of the main loop.
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Net/HttpClient.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

namespace vezl {

class StreamWarmup {
public:
    struct Timings {
        // A host is not warmed again while its last warm-up started less than this ago.
        std::chrono::milliseconds hostInterval{std::chrono::seconds(30)};
    };
    // Longest body kept from a server that answers the whole file instead of two bytes.
    static constexpr qint64 maxBodyBytes = 16 * 1024;

    struct Environment {
        plat::HttpClient::Options http = defaultHttpOptions();
        QString userAgent;
        const plat::Clock* clock = &plat::Clock::system();
        Timings timings;
    };

    // 8 s without progress, no cache.
    static plat::HttpClient::Options defaultHttpOptions();

    explicit StreamWarmup(Environment environment);
    ~StreamWarmup();
    StreamWarmup(const StreamWarmup&) = delete;
    StreamWarmup& operator=(const StreamWarmup&) = delete;

    // Starts a warm-up of `url`'s server unless it has no host or was warmed recently.
    void warm(const QString& url);
    // Warm-ups started and not yet ended.
    int running() const { return m_running->load(); }

private:
    bool claimHost(const QString& host);

    const plat::Clock& m_clock;
    const Timings m_timings;
    std::shared_ptr<plat::HttpClient> m_http;
    std::shared_ptr<std::atomic<int>> m_running = std::make_shared<std::atomic<int>>(0);
    plat::CancelToken m_lifetime;
    std::mutex m_mutex; // guards m_warmedAt
    std::map<QString, plat::Clock::TimePoint> m_warmedAt;
};

} // namespace vezl

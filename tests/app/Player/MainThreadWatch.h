#pragma once
// Watches the main thread's event loop from a thread of its own: measures how long the loop goes
// without turning, and ends the process, saying so, once it has not turned for `frozenAfter` (a
// call that blocks there never returns, and nothing else could report then).
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace vezl::test {

class MainThreadWatch {
public:
    MainThreadWatch(std::chrono::milliseconds frozenAfter, std::string what)
        : m_frozenAfter(frozenAfter)
        , m_what(std::move(what))
    {
        using namespace std::chrono_literals;
        m_beat.setInterval(20);
        QObject::connect(&m_beat, &QTimer::timeout, [this] { m_last = now(); });
        m_beat.start();
        m_last = now();
        m_watcher = std::thread([this] {
            std::unique_lock lock(m_mutex);
            while (!m_stop) {
                m_wake.wait_for(lock, 10ms);
                const auto silent = std::chrono::nanoseconds(now() - m_last.load());
                if (silent.count() > m_longest.load()) m_longest = silent.count();
                if (!m_stop && silent > m_frozenAfter) {
                    std::printf(
                        "FAILED: %s: the main thread froze (no event loop turn for %lld ms)\n", m_what.c_str(),
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(silent).count()));
                    std::fflush(stdout);
                    std::_Exit(3);
                }
            }
        });
    }
    ~MainThreadWatch()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_watcher.join();
    }
    MainThreadWatch(const MainThreadWatch&) = delete;
    MainThreadWatch& operator=(const MainThreadWatch&) = delete;

    // The longest silence since the last call, and starts counting afresh.
    std::chrono::milliseconds takeLongestSilence()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(m_longest.exchange(0)));
    }

private:
    static std::int64_t now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
    std::chrono::milliseconds m_frozenAfter;
    std::string m_what;
    QTimer m_beat;
    std::atomic<std::int64_t> m_last{0};
    std::atomic<std::int64_t> m_longest{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_watcher;
};

} // namespace vezl::test

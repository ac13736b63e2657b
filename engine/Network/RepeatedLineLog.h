#pragma once
// RepeatedLineLog: says lines that a peer can make the server repeat at will (evictions,
// refusals, time-outs, bytes that are not HTTP) once per kind per interval. The first line of a
// kind goes out at once; the rest of the interval is only counted, and the next line of that
// kind after the interval, or flush(), goes out with the count of those it stands for.
//
// Threads: any; lines are emitted outside the lock.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace brisen {

class RepeatedLineLog {
public:
    using Clock = std::chrono::steady_clock;
    using Emit = std::function<void(const std::string&)>;

    RepeatedLineLog(std::size_t kinds, Clock::duration interval, Emit emit);

    void say(std::size_t kind, std::string line);
    // Says the last held-back line of every kind, with its count.
    void flush();

private:
    struct Kind {
        Clock::time_point lastSaid{};
        bool saidAny = false;
        std::int64_t heldBack = 0;
        std::string lastHeldBack;
    };
    static std::string withCount(std::string line, std::int64_t before);

    const Clock::duration interval_;
    const Emit emit_;
    std::mutex mutex_;
    std::vector<Kind> kinds_;
};

} // namespace brisen

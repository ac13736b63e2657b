#pragma once
// Clock: where timed code reads the time. Clock::system() is the steady clock of the machine
// (never jumps; for timeouts, watchdogs, debounces) plus wall time for dates. Tests pass a
// FakeClock instead. Reading is thread-safe and never fails.
#include <chrono>
#include <cstdint>

namespace plat {

class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using TimePoint = std::chrono::steady_clock::time_point;
    using WallTime = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    virtual WallTime wallNow() const = 0;

    static Clock& system();
};

// Wall time as milliseconds since the Unix epoch, the form stored time stamps take.
inline std::int64_t epochMs(const Clock& clock)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.wallNow().time_since_epoch()).count();
}

} // namespace plat

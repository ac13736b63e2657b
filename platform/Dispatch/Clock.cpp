#include "platform/Dispatch/Clock.h"

namespace plat {

namespace {

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }
};

} // namespace

Clock& Clock::system()
{
    // Never destroyed: threads that outlive main() (the system scheduler's, a pool's stragglers)
    // may still read it while the process's statics are being destroyed.
    static auto* clock = new SystemClock;
    return *clock;
}

} // namespace plat

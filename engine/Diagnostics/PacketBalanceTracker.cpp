/*
 * Keeps two process-wide counters in one function-local static created on first use. Each update
 * and read takes the same mutex, so outstanding() subtracts allocations and frees from one
 * consistent moment.
 */
#include "engine/Diagnostics/PacketBalanceTracker.h"

#include <mutex>

namespace brisen {

namespace {
struct Counters {
    std::mutex lock;
    int64_t allocs = 0; // guarded by lock
    int64_t frees = 0;  // guarded by lock
};

Counters& counters()
{
    static Counters c;
    return c;
}
} // namespace

void PacketBalanceTracker::countAlloc()
{
    auto& c = counters();
    std::lock_guard guard(c.lock);
    ++c.allocs;
}

void PacketBalanceTracker::countFree()
{
    auto& c = counters();
    std::lock_guard guard(c.lock);
    ++c.frees;
}

int64_t PacketBalanceTracker::outstanding()
{
    auto& c = counters();
    std::lock_guard guard(c.lock);
    return c.allocs - c.frees;
}

int64_t PacketBalanceTracker::totalAllocs()
{
    auto& c = counters();
    std::lock_guard guard(c.lock);
    return c.allocs;
}

} // namespace brisen

/*
 * The first caller that admit lets through owns the run and calls next after each restart until it
 * returns none; callers arriving meanwhile only overwrite the pending target.
 */
#include "engine/Video/Session/RestartCoalescer.h"

namespace brisen {

bool RestartCoalescer::admit(int index, bool authoritative)
{
    if (!inFlight) {
        inFlight = true;
        return true;
    }
    if (authoritative) {
        pending = index;
        pendingAuthoritative = true;
    } else if (!pendingAuthoritative) {
        pending = index;
    }
    return false;
}

std::optional<int> RestartCoalescer::next(int done)
{
    const std::optional<int> target = pending;
    pending.reset();
    pendingAuthoritative = false;
    // Example: restart 5 ends with 5 pending, so nothing more runs and inFlight clears for the
    // next admit.
    if (target && *target != done) return target;
    inFlight = false;
    return std::nullopt;
}

} // namespace brisen

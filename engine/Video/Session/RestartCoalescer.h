#pragma once

#include <optional>

namespace brisen {

// Restart requests of one remux session, folded while a restart runs: the caller that finds
// no restart in flight runs it and then every later target, one at a time; callers that arrive
// meanwhile only leave their target. An authoritative target (a re-anchor the engine decided)
// is never replaced by a player's request. Guarded by the session's restart lock.
struct RestartCoalescer {
    bool inFlight = false;
    std::optional<int> pending;
    bool pendingAuthoritative = false;

    // A request arrives. True when the caller is to run restarts (nothing was in flight; now
    // something is); false when the request was recorded behind (or dropped behind an
    // authoritative target of) the running one.
    bool admit(int index, bool authoritative);
    // The restart at `done` ended: the next target to run, or none (the period is over and the
    // coalescer idle again). A pending target equal to `done` is dropped.
    std::optional<int> next(int done);

    bool operator==(const RestartCoalescer&) const = default;
};

} // namespace brisen

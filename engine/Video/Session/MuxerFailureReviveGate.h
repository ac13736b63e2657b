#pragma once

namespace brisen {

// The revive budget of a session's VOD muxer recovery. Guarded by the owning session's restart
// lock. Attempts are never reset within a session.
struct MuxerFailureReviveGate {
    int maxAttempts = 2;
    int attempts = 0;

    // Counts one failure; true while the count is within the budget (a revive is allowed).
    bool recordFailure()
    {
        attempts += 1;
        return attempts <= maxAttempts;
    }

    bool operator==(const MuxerFailureReviveGate&) const = default;
};

} // namespace brisen

#pragma once
// TraktTimings: every wait and bound of the Trakt account link and sync, with the defaults the
// application runs with. Tests shorten nothing here; they run the waits on a fake scheduler.
#include <chrono>
#include <cstdint>

namespace vezl {

struct TraktTimings {
    using Ms = std::chrono::milliseconds;

    // A token is refreshed when this much or less of its life is left (or half its life, when
    // that is shorter: see TraktAuth).
    Ms refreshWindow = std::chrono::hours(24 * 7);
    // Shortest pause between two device-code polls.
    Ms minPollInterval = std::chrono::seconds(1);
    // Quiet time after the last local change before a push-only sync.
    Ms pushDebounce = std::chrono::seconds(5);
    // Shortest gap between two syncs started by coming back to the foreground.
    Ms foregroundGate = std::chrono::seconds(300);
    // A rate-limited request waits max(min, Retry-After) capped at max, and is tried at most
    // `rateLimitTries` times in all.
    Ms rateLimitMinWait = std::chrono::seconds(1);
    Ms rateLimitMaxWait = std::chrono::seconds(120);
    int rateLimitTries = 3;
    // One history pull reads at most this many pages of this many items.
    int historyPageLimit = 100;
    int historyMaxPages = 20;
    // Local removals are remembered this long.
    std::int64_t tombstoneAgeMs = 2'592'000'000;
};

} // namespace vezl

#pragma once

#include <chrono>

namespace brisen {

// Every wait, budget and pause of the HTTP reader. The defaults are what production uses;
// tests shrink them so a stall or a give-up plays out in milliseconds.
struct ReaderTimings {
    using ms = std::chrono::milliseconds;

    // open(): how long to wait for the first byte of the first connection (and of the
    // streaming download) before handing over to the read loop.
    ms openWait {15000};
    // Silence of a live persistent connection before the read loop reconnects it.
    ms stallWait {20000};
    // Silence of the streaming download before it counts as ended.
    ms streamingDataWait {15000};
    // Cap of the Range probe's overall budget (besides the reader's request budget).
    ms rangeProbeBudgetCap {25000};
    // Cap of the idle time-out of blocking requests (probes, detour blocks, chunks).
    ms blockRequestTimeoutCap {15000};
    // Overall limit of one blocking request (besides the caller's budget).
    ms blockingRequestTotal {60000};
    // Idle time-out of the persistent connection; silence is normally caught by stallWait.
    ms persistentIdleTimeout {120000};
    // Polling slice of blocking requests and the probe.
    ms pollSlice {100};
    // Re-check interval of the persistent connection's back-pressure wait.
    ms backPressureRecheck {200};
    // Reconnect back-off: unit × 2^min(streak, 4), capped; slept in slices.
    ms backoffUnit {500};
    ms backoffCap {15000};
    ms backoffSlice {100};
    // How long one second of a server's Retry-After lasts (tests shrink it).
    ms retryAfterSecond {1000};
    // Chunk mode: first pause between attempts, doubled per attempt.
    ms chunkRetryBase {500};
    // A read that took this long is logged with its diagnostics.
    double slowReadThresholdMs = 2000.0;
};

} // namespace brisen

#pragma once

#include <chrono>
#include <cstdint>

namespace brisen {

// Every wait, budget, pause and threshold of the HTTP reader's read loops. The defaults are what
// production uses; tests shrink the times so a stall or a give-up plays out in milliseconds.
struct ReaderTimings {
    using ms = std::chrono::milliseconds;

    // open(): how long to wait for the first byte of the first connection (and of the
    // streaming download) before handing over to the read loop.
    ms openWait{15000};
    // Silence of a persistent connection, while a read waits for its bytes, before the read
    // loop reconnects it.
    ms stallWait{20000};
    // Low-speed rule: a persistent connection that brings fewer than lowSpeedBytesPerSecond
    // while reads wait for it, over lowSpeedTime of such waiting, is stalled as if silent (a
    // server that trickles a byte at a time never falls silent). The floor lies below every
    // real stream's rate, down to low-rate speech audio.
    int64_t lowSpeedBytesPerSecond{256};
    ms lowSpeedTime{30000};
    // Low-speed stalls in a row end in an error once this long has passed since the first of
    // them began, however many unproductive reconnects the ladder below would still allow: at
    // the defaults the third stall gives up, about 90 s after the trickle began, where the ladder
    // alone (13 stalls with back-offs) takes almost 8 minutes.
    ms lowSpeedGiveUpAfter{90000};
    // Silence of the streaming download before it counts as ended.
    ms streamingDataWait{15000};
    // Cap of the Range probe's overall budget (besides the reader's request budget).
    ms rangeProbeBudgetCap{25000};
    // Cap of the idle time-out of blocking requests (probes, detour blocks, chunks).
    ms blockRequestTimeoutCap{15000};
    // Overall limit of one blocking request (besides the caller's budget).
    ms blockingRequestTotal{60000};
    // Idle time-out of the persistent connection; silence is normally caught by stallWait.
    ms persistentIdleTimeout{120000};
    // Polling slice of blocking requests and the probe.
    ms pollSlice{100};
    // Re-check interval of the persistent connection's back-pressure wait.
    ms backPressureRecheck{200};
    // Reconnect back-off: unit × 2^min(streak, 4), capped.
    ms backoffUnit{500};
    ms backoffCap{15000};
    // How long one second of a server's Retry-After lasts (tests shrink it).
    ms retryAfterSecond{1000};
    // Chunk mode: first pause between attempts, doubled per attempt.
    ms chunkRetryBase{500};

    // Persistent read loop. A read this far (bytes) beyond what the connection delivered
    // waits for it; further ahead it moves the connection there at once.
    int64_t forwardWaitBytes{8 * 1024 * 1024};
    // Bytes served by back-to-back detour reads after which the connection moves to them.
    int64_t detourRunMoveBytes{8 * 1024 * 1024};
    // A detour that took longer than this (ms) counts as a fetch in the slow-read line.
    double detourFetchMs = 2.0;
    // 429/503 answers in a row at which the loop gives up (detours and connections alike).
    int rateLimitGiveUpStreak = 7;
    // A reconnect that brought fewer bytes than this counts as unproductive.
    int64_t productiveReconnectBytes{512 * 1024};
    // Unproductive reconnects in a row tolerated: once any byte was fetched; before that, for
    // a source that does not answer or answers 429/503 (or below 400); and for one that
    // answers any other error status.
    int unproductiveLimitAfterData = 12;
    int unproductiveLimitSilent = 4;
    int unproductiveLimitRefused = 1;
    // A read that took this long is logged with its diagnostics.
    double slowReadThresholdMs = 2000.0;
};

} // namespace brisen

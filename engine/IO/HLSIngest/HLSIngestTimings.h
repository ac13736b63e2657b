#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace brisen {

// Every wait, budget, pause and bound of a live HLS ingest reader. The defaults are what
// production uses; tests shrink the real-time ones (request time-outs, the format wait) and run
// the paced ones (back-offs, retry pauses, polls) on a clock that does not wait.
struct HLSIngestTimings {
    using ms = std::chrono::milliseconds;

    // One request: longest silence (connecting, head or body), and longest whole request.
    ms requestIdleTimeout{10000};
    ms requestTotalTimeout{30000};

    // How long a live stream may be out before the ingest gives up, however the outage shows: a
    // media playlist load or refresh retries transient failures within it, pausing
    // unit x 2^(attempt - 1) between attempts, at most `playlistBackoffCap`; and a playlist that
    // loads but stops growing is stalled only once this much time has gone by beyond what a
    // stopping packager takes anyway (see below).
    ms outageBudget{12000};
    ms playlistBackoffUnit{1000};
    ms playlistBackoffCap{4000};

    // A segment gets this many attempts, pausing (attempt + 1) x unit after a failed one.
    int segmentAttempts = 3;
    ms segmentRetryPauseUnit{500};

    // A refresh that brought nothing new is followed by a pause of `pollFactor` x the target
    // duration, within [pollMin, pollMax]. The stream is stalled, which ends the ingest, once this
    // many such refreshes in a row have come and no new segment has been listed for the outage
    // budget plus two target durations: a packager that stops loses the segment it was cutting,
    // and once back lists its first segment only when that one is complete. The refreshes alone,
    // a second apart for short segments, would end a stream whose packager restarts in seconds.
    double pollFactor = 0.5;
    ms pollMin{1000};
    ms pollMax{6000};
    int stallRefreshLimit = 7;

    // How long a caller of resolveSegmentFormatHint() waits for the first segment's format.
    ms formatHintWait{30000};

    // Bytes buffered for the demuxer before the ingest waits (the FIFO may pass it by one
    // segment), and the largest segment body accepted.
    std::int64_t fifoCapacity = 16 * 1024 * 1024;
    std::size_t maxSegmentBytes = 64u * 1024 * 1024;
    // The largest key body read (a key is 16 bytes; anything longer is refused by length).
    std::size_t maxKeyBytes = 4096;
};

} // namespace brisen

#pragma once

#include <cstddef>

namespace brisen {

// Waits and limits of the loopback HLS server, in seconds unless said.
struct HLSServerTimings {
    double idleTimeoutSeconds = 60.0;        // keep-alive connection without a new request
    double silentIdleTimeoutSeconds = 10.0;  // connection that has not sent a byte yet
    double requestHeadTimeoutSeconds = 10.0; // from a request's first byte to its complete head
    double sendTimeoutSeconds = 60.0;        // a client that stops reading
    double initWaitSeconds = 30.0;           // the base init segment
    double liveStartWaitSeconds = 30.0;      // live media playlist without _HLS_msn
    double blockingReloadWaitSeconds = 18.0;
    double slowServeThresholdSeconds = 2.0; // VOD serve that sends its head early, chunked
    // Open connections; a newcomer beyond them closes the longest-waiting one, or is answered
    // 503 and closed when all are busy.
    std::size_t maxConnections = 128;
    std::size_t maxRequestHeadBytes = 8192;

    // For GStreamer's HLS client: it counts silence on the body, not the head, and takes a
    // chunked body cut short as a finished (empty) segment it never asks for again, so an early
    // head can only turn a retryable miss into a lost segment. The threshold lies beyond every
    // serve of VideoSegmentProvider::Timings::forSystemPlayer(), so misses are answered 503.
    static HLSServerTimings forSystemPlayer()
    {
        HLSServerTimings t;
        t.slowServeThresholdSeconds = 30.0;
        return t;
    }

    HLSServerTimings scaled(double factor) const
    {
        HLSServerTimings t = *this;
        for (double* d :
             {&t.idleTimeoutSeconds, &t.silentIdleTimeoutSeconds, &t.requestHeadTimeoutSeconds, &t.sendTimeoutSeconds,
              &t.initWaitSeconds, &t.liveStartWaitSeconds, &t.blockingReloadWaitSeconds, &t.slowServeThresholdSeconds})
            *d *= factor;
        return t;
    }
};

} // namespace brisen

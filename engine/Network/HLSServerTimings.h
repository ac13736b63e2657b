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
    // Open connections. A newcomer beyond them takes the slot of a connection that has sent
    // nothing, or only part of a request head, for longer than slowHeadSeconds (a player sends
    // its head in one piece as soon as it connects), else of the one idle longest since its last
    // answer; a connection whose request has started to arrive, or that is being answered, keeps
    // its slot. With no such slot the newcomer waits up to busyAdmitWaitSeconds in the accept
    // queue for one, and is then answered 503 and closed.
    std::size_t maxConnections = 128;
    double slowHeadSeconds = 1.0;
    double busyAdmitWaitSeconds = 1.0;
    std::size_t maxRequestHeadBytes = 8192;
    // Repeated connection events (evictions, refusals, time-outs, bytes that are not HTTP) are
    // logged once per kind per interval, with a count of the rest.
    double repeatedLogIntervalSeconds = 60.0;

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
              &t.initWaitSeconds, &t.liveStartWaitSeconds, &t.blockingReloadWaitSeconds, &t.slowServeThresholdSeconds,
              &t.slowHeadSeconds, &t.busyAdmitWaitSeconds})
            *d *= factor;
        return t;
    }
};

} // namespace brisen

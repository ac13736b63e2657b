#pragma once

#include "engine/Audio/PlaybackLoopFlags.h"
#include "engine/Decoder/AudioSampleBuffer.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace brisen {

// The state the software host shares with its loops: the transport flags, and beside them each
// field under the lock named beside it. Locks are held briefly and never nested (the transport
// flags' own wait aside, see PlaybackLoopFlags). Every change of the playing or stop flag, the
// feed cursor or the recording ring is followed by broadcast().
struct SoftwareHostLoopState : PlaybackLoopFlags {
    using AudioTapSink = std::function<void(const AudioSampleBuffer&)>;

    // feedLock:
    mutable std::mutex feedLock;
    std::int64_t feedCursor = 0; // next recording-ring sequence number to feed
    bool sourceEnded = false;    // the live reader has stopped for good

    // liveEdgeLock: source seconds of the first and newest live packet recorded.
    mutable std::mutex liveEdgeLock;
    double sessionStartPts = NAN;
    double newestSourcePts = NAN;

    // tapLock:
    mutable std::mutex tapLock;
    AudioTapSink tapSink;

    // framesLock:
    mutable std::mutex framesLock;
    std::int64_t framesEnqueued = 0;

    // loopsLock: loops still running.
    mutable std::mutex loopsLock;
    int loopsRunning = 0;

    AudioTapSink tap() const
    {
        std::lock_guard guard(tapLock);
        return tapSink;
    }
    // Records a live source time (the first one starts the session).
    void noteEdge(double seconds)
    {
        if (!std::isfinite(seconds)) return;
        std::lock_guard guard(liveEdgeLock);
        if (std::isnan(sessionStartPts)) sessionStartPts = seconds;
        if (std::isnan(newestSourcePts) || newestSourcePts < seconds) newestSourcePts = seconds;
    }
};

} // namespace brisen

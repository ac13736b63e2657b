#pragma once

#include "engine/Audio/PlaybackLoopFlags.h"
#include "engine/Decoder/AudioSampleBuffer.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace brisen {

// The state the software host shares with its loops: the transport flags, and beside them each
// field under the lock named beside it. Locks are held briefly and never nested (the loops'
// waits aside: demuxMutex, then flagsLock or seekLock, see PlaybackLoopFlags). Every change of the playing or stop flag, the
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

    // seekLock: the seek of the source the demux thread makes next, and whether it is making
    // one. Taken before the demuxer's own locks (suspending or resuming its reads), never after.
    struct SeekOrder {
        double source = 0; // source seconds
        std::uint64_t generation = 0;
        std::function<void()> done; // called once, on the demux thread, when made or given up
    };
    mutable std::mutex seekLock;
    std::optional<SeekOrder> pendingSeek;
    bool seekUnderway = false;

    bool seekPending() const
    {
        std::lock_guard guard(seekLock);
        return pendingSeek.has_value();
    }
    // Waits while there is nothing to do: not playing, no stop requested and no seek ordered (at
    // most one slice). With `forSeekOnly` (after the end) playing does not end the wait.
    void waitForWork(std::chrono::duration<double> slice, bool forSeekOnly = false)
    {
        std::unique_lock lock(demuxMutex);
        demuxCondition.wait_for(lock, slice,
                                [&] { return (!forSeekOnly && playing()) || stopping() || seekPending(); });
    }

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

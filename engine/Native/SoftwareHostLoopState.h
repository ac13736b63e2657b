#pragma once

#include "engine/Decoder/AudioSampleBuffer.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace brisen {

// The state the software host shares with its loops, each field under the lock named beside
// it. Locks are held briefly and never nested, except that `demuxMutex` is held while a loop
// waits and the wait reads the flags under `flagsLock` (order: demuxMutex, then flagsLock).
// Every change of the playing or stop flag, the feed cursor or the recording ring is followed
// by broadcast().
struct SoftwareHostLoopState {
    using AudioTapSink = std::function<void(const AudioSampleBuffer&)>;

    // flagsLock:
    mutable std::mutex flagsLock;
    bool isPlaying = false;     // the loops may read and feed
    bool stopRequested = false; // the loops must end
    float lastRate = 1.0f;      // the rate the clock runs at when playing

    // demuxMutex + demuxCondition: the loops' waits.
    std::mutex demuxMutex;
    std::condition_variable demuxCondition;

    // feedLock:
    mutable std::mutex feedLock;
    std::int64_t feedCursor = 0; // next recording-ring sequence number to feed
    bool sourceEnded = false;    // the live reader has stopped for good
    bool clockArmed = false;     // the synchroniser was started (or placed by a seek)
    std::uint64_t seekGeneration = 0;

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

    bool playing() const
    {
        std::lock_guard guard(flagsLock);
        return isPlaying;
    }
    bool stopping() const
    {
        std::lock_guard guard(flagsLock);
        return stopRequested;
    }
    float rate() const
    {
        std::lock_guard guard(flagsLock);
        return lastRate;
    }
    bool armed() const
    {
        std::lock_guard guard(feedLock);
        return clockArmed;
    }
    void markArmed()
    {
        std::lock_guard guard(feedLock);
        clockArmed = true;
    }
    std::uint64_t generation() const
    {
        std::lock_guard guard(feedLock);
        return seekGeneration;
    }
    AudioTapSink tap() const
    {
        std::lock_guard guard(tapLock);
        return tapSink;
    }
    void broadcast()
    {
        std::lock_guard guard(demuxMutex);
        demuxCondition.notify_all();
    }
    // Waits in slices of `slice` while not playing and no stop is requested (at most one slice).
    void waitWhilePaused(std::chrono::duration<double> slice)
    {
        std::unique_lock lock(demuxMutex);
        demuxCondition.wait_for(lock, slice, [this] { return playing() || stopping(); });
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

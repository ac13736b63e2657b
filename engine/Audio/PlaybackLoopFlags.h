#pragma once
// PlaybackLoopFlags: what a host that plays audio itself (the software video host, the own
// audio-only host) shares with its loops about the transport: whether to play or stop, the rate
// the clock runs at, whether the clock was started, and the seek generation. Each field is under
// the lock named beside it; locks are held briefly and never nested, except that `demuxMutex` is
// held while a loop waits and the wait reads the flags under `flagsLock` (order: demuxMutex, then
// flagsLock). Every change of the playing or stop flag is followed by broadcast().
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace brisen {

struct PlaybackLoopFlags {
    // flagsLock:
    mutable std::mutex flagsLock;
    bool isPlaying = false;     // the loops may read and feed
    bool stopRequested = false; // the loops must end
    float lastRate = 1.0f;      // the rate the clock runs at when playing

    // clockLock:
    mutable std::mutex clockLock;
    bool clockArmed = false; // the synchroniser was started (or placed by a seek)
    std::uint64_t seekGeneration = 0;

    // demuxMutex + demuxCondition: the loops' waits.
    std::mutex demuxMutex;
    std::condition_variable demuxCondition;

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
    void rememberRate(float rate)
    {
        std::lock_guard guard(flagsLock);
        lastRate = rate;
    }
    void setPlaying(bool playing)
    {
        {
            std::lock_guard guard(flagsLock);
            isPlaying = playing;
        }
        broadcast();
    }
    // Marks the host not playing and returns whether it was (a seek holds the loops this way).
    bool holdPlaying()
    {
        bool was;
        {
            std::lock_guard guard(flagsLock);
            was = isPlaying;
            isPlaying = false;
        }
        broadcast();
        return was;
    }
    void requestStop()
    {
        {
            std::lock_guard guard(flagsLock);
            stopRequested = true;
            isPlaying = false;
        }
        broadcast();
    }
    bool armed() const
    {
        std::lock_guard guard(clockLock);
        return clockArmed;
    }
    void markArmed()
    {
        std::lock_guard guard(clockLock);
        clockArmed = true;
    }
    void disarm()
    {
        std::lock_guard guard(clockLock);
        clockArmed = false;
    }
    std::uint64_t generation() const
    {
        std::lock_guard guard(clockLock);
        return seekGeneration;
    }
    // A new seek: what the loops read before it is dropped.
    void nextGeneration()
    {
        std::lock_guard guard(clockLock);
        ++seekGeneration;
    }
    void broadcast()
    {
        std::lock_guard guard(demuxMutex);
        demuxCondition.notify_all();
    }
    // Waits while not playing and no stop is requested (at most one slice).
    void waitWhilePaused(std::chrono::duration<double> slice)
    {
        std::unique_lock lock(demuxMutex);
        demuxCondition.wait_for(lock, slice, [this] { return playing() || stopping(); });
    }
};

} // namespace brisen

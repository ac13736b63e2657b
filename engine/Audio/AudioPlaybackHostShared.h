#pragma once

#include "engine/Audio/AudioPlaybackHost.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace brisen {

// The flags the own audio host shares with its demux loop, all under `flagsLock`; every change
// of the playing or stop flag is followed by broadcast(). `demuxMutex` is held while the loop
// waits, and the wait reads the flags (order: demuxMutex, then flagsLock).
struct AudioPlaybackHost::Shared {
    mutable std::mutex flagsLock;
    bool isPlaying = false;
    bool stopRequested = false;
    bool clockArmed = false;
    std::uint64_t seekGeneration = 0;
    float lastRate = 1.0f;
    bool loopRunning = false;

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
    bool armed() const
    {
        std::lock_guard guard(flagsLock);
        return clockArmed;
    }
    void markArmed()
    {
        std::lock_guard guard(flagsLock);
        clockArmed = true;
    }
    float rate() const
    {
        std::lock_guard guard(flagsLock);
        return lastRate;
    }
    std::uint64_t generation() const
    {
        std::lock_guard guard(flagsLock);
        return seekGeneration;
    }
    void broadcast()
    {
        std::lock_guard guard(demuxMutex);
        demuxCondition.notify_all();
    }
    void waitWhilePaused(std::chrono::duration<double> slice)
    {
        std::unique_lock lock(demuxMutex);
        demuxCondition.wait_for(lock, slice, [this] { return playing() || stopping(); });
    }
};

} // namespace brisen

#pragma once

#include "engine/Audio/AudioPlaybackHost.h"
#include "engine/Audio/PlaybackLoopFlags.h"

namespace brisen {

// What the own audio host shares with its demux loop: the transport flags, and whether the loop
// still runs (under `flagsLock`).
struct AudioPlaybackHost::Shared : PlaybackLoopFlags {
    bool loopRunning = false;
};

} // namespace brisen

#pragma once

#include "engine/Audio/AudioOutput.h"
#include "engine/Audio/RenderSynchronizerTimings.h"

#include "platform/Dispatch/CancelToken.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace plat {
class AudioOutputSink;
class Clock;
class Scheduler;
} // namespace plat

namespace brisen {

// What a host that plays audio itself (the software video host, the own audio-only host) takes
// from outside: where its audio goes, the clocks its timers and its synchroniser run on, and
// where a live recording window keeps its packets. The defaults are the application's; tests
// give a null sink on a fake clock, a fake scheduler and a private folder.
struct PlaybackHostEnvironment {
    using SinkFactory = std::function<std::unique_ptr<plat::AudioOutputSink>(plat::Clock& clock)>;

    // The machine's device, or a null sink that keeps real time when there is none.
    SinkFactory makeSink;
    // Runs the synchroniser before the audio device has started. Must outlive the host.
    plat::Clock* clock = nullptr;
    // Fires the position updates. Must outlive the host.
    plat::Scheduler* scheduler = nullptr;
    RenderSynchronizerTimings synchronizerTimings{};
    // The per-user root under which live recording rings make their folders.
    std::filesystem::path recordingRoot;

    // The application's environment: default device, the system clock and scheduler, and the
    // per-user segment root.
    static PlaybackHostEnvironment standard();

    std::unique_ptr<AudioOutput> makeOutput() const;

    // Runs `tick` on the main thread every `interval` on this environment's scheduler (the
    // scheduler's thread only hops), until `token` is cancelled or `alive`, the host's life
    // mark, is gone or false.
    void repeatOnMainThread(std::chrono::duration<double> interval, std::weak_ptr<bool> alive,
                            plat::CancelToken token, std::function<void()> tick) const;
    // Runs `work` once on the main thread, unless `alive`, the host's life mark, is gone or false
    // by then. The hosts' loops report their errors and their end through it.
    static void postToMainThread(std::weak_ptr<bool> alive, std::function<void()> work);
};

} // namespace brisen

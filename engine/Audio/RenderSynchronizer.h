#pragma once

#include "engine/Audio/RenderSynchronizerTimings.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {
class Clock;
}

namespace brisen {

class SampleBufferAudioRenderer;
class SampleBufferDisplayLayer;

// The session's master clock on the software path, in media seconds. It runs at the rate set
// with setRate() from the time given there; once the audio renderer's device plays, the clock
// is the audio being heard (so pictures follow the sound), before that it runs on the injected
// clock. Its thread ("engine.sw.sync") starts, feeds and at its end releases the audio device,
// and shows the attached display layers' due pictures at every tick.
//
// Threads: every call is safe from any thread. The renderer and layers must outlive their
// attachment (removeRenderer() tells when the thread has let go of a layer).
class RenderSynchronizer {
public:
    RenderSynchronizer(SampleBufferAudioRenderer& audio, plat::Clock& clock, RenderSynchronizerTimings timings = {});
    ~RenderSynchronizer();
    RenderSynchronizer(const RenderSynchronizer&) = delete;
    RenderSynchronizer& operator=(const RenderSynchronizer&) = delete;

    // Plays from media time `time` at `rate` (0 pauses at `time`).
    void setRate(double rate, double time);
    double rate() const;
    double currentTime() const;

    // Shows the layer's pictures on this clock.
    void addRenderer(SampleBufferDisplayLayer& layer);
    // Detaches the layer; `completion` runs (on the synchroniser's thread) once no tick uses it.
    void removeRenderer(SampleBufferDisplayLayer& layer, std::function<void()> completion);

    const RenderSynchronizerTimings& timings() const { return timings_; }

private:
    void run();
    double ownClockLocked() const;

    SampleBufferAudioRenderer& audio_;
    plat::Clock& clock_;
    const RenderSynchronizerTimings timings_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // Guarded by mutex_:
    double rate_ = 0;
    double anchorTime_ = 0;
    std::chrono::steady_clock::time_point anchorAt_;
    std::vector<SampleBufferDisplayLayer*> layers_;
    std::vector<std::function<void()>> removalCompletions_;
    bool stopping_ = false;

    std::thread thread_; // last: starts once everything above exists
};

} // namespace brisen

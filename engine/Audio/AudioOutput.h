#pragma once

#include "engine/Audio/RenderSynchronizer.h"
#include "engine/Audio/SampleBufferAudioRenderer.h"

#include <memory>
#include <mutex>

namespace brisen {

// The audio output of a host that plays audio itself: the renderer that plays the decoded
// buffers and the synchroniser whose clock is the session's master clock (the software host's
// display layer is attached to it too). Hosts enqueue on `renderer`, set its volume, start,
// pause and change speed with `synchronizer.setRate(rate, time)`, and stop with, under `lock`,
// rate 0 at time zero followed by `renderer.flush()`.
class AudioOutput {
public:
    // Plays on `sink` (AudioOutputSink::createDefault() in the application), timed by `clock`
    // while the device has not started.
    AudioOutput(std::unique_ptr<plat::AudioOutputSink> sink, plat::Clock& clock,
                RenderSynchronizerTimings timings = {});

    // Removes the layer from the synchroniser and waits until its thread let go of it, at most
    // the timings' detach wait. Returns whether the removal was confirmed in time.
    bool detachVideoLayer(SampleBufferDisplayLayer& layer);

    SampleBufferAudioRenderer renderer;
    RenderSynchronizer synchronizer;
    // Held by the hosts so a rate change and a renderer flush are not interleaved with another
    // rate change. The renderer and synchroniser calls made under it only record what the device
    // does next (the synchroniser's thread does it), so none of them runs device work or other
    // callers' code while it is held.
    std::mutex lock;
};

} // namespace brisen

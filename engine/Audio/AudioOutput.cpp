/*
 * Builds the renderer on the given sink and the synchroniser that drives it. It also detaches a
 * video layer from the synchroniser, with a bounded wait for the synchroniser's confirmation.
 */
#include "engine/Audio/AudioOutput.h"

#include "platform/Media/AudioOutputSink.h"

#include <condition_variable>

namespace brisen {

// The renderer is declared before the synchroniser, so it is built first and the synchroniser can
// take it.
AudioOutput::AudioOutput(std::unique_ptr<plat::AudioOutputSink> sink, plat::Clock& clock,
                         RenderSynchronizerTimings timings)
    : renderer(std::move(sink))
    , synchronizer(renderer, clock, timings)
{
}

bool AudioOutput::detachVideoLayer(SampleBufferDisplayLayer& layer)
{
    struct Confirmation {
        std::mutex mutex;
        std::condition_variable done;
        bool confirmed = false;
    };
    // The state is held by shared_ptr so that a callback running after the wait timed out still
    // finds it alive.
    auto confirmation = std::make_shared<Confirmation>();
    synchronizer.removeRenderer(layer, [confirmation] {
        std::lock_guard guard(confirmation->mutex);
        confirmation->confirmed = true;
        confirmation->done.notify_all();
    });
    std::unique_lock wait(confirmation->mutex);
    // The predicate catches a confirmation that came before the wait began, and spurious wakeups.
    // False means the detach wait ran out.
    return confirmation->done.wait_for(wait, synchronizer.timings().detachWait,
                                       [&] { return confirmation->confirmed; });
}

} // namespace brisen

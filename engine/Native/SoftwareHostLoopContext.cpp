#include "engine/Native/SoftwareHostLoopContext.h"

#include "engine/Audio/AudioOutput.h"
#include "engine/Decoder/AudioDecoder.h"
#include "engine/Decoder/VideoDecodingPipeline.h"
#include "engine/Renderer/SampleBufferDisplayLayer.h"
#include "engine/Renderer/SampleBufferRenderer.h"

#include <thread>

namespace brisen {

void SoftwareHostLoopContext::armClock(double anchor) const
{
    if (!audioOutput || state->armed()) return;
    {
        std::lock_guard guard(audioOutput->lock);
        audioOutput->synchronizer.setRate(state->rate(), anchor);
    }
    state->markArmed();
}

bool SoftwareHostLoopContext::displayReady() const { return !displayLayer || displayLayer->isReadyForMoreMediaData(); }

bool SoftwareHostLoopContext::waitForDisplay(bool stopWhenPaused) const
{
    while (displayLayer && !displayLayer->isReadyForMoreMediaData()) {
        if (state->stopping()) return false;
        if (!state->playing()) {
            if (stopWhenPaused) return true;
            state->waitWhilePaused(timings.pausedWaitSlice);
            continue;
        }
        std::this_thread::sleep_for(timings.readinessPoll);
    }
    return !state->stopping();
}

void SoftwareHostLoopContext::drainAtEnd() const
{
    videoDecoder->decode(nullptr);
    videoDecoder->flush();
    if (audioDecoder) {
        // The last, possibly short, buffer still plays.
        if (audioOutput)
            for (auto& buffer : audioDecoder->drain()) audioOutput->renderer.enqueue(std::move(buffer));
        audioDecoder->flush();
    }
    renderer->drainReorderBuffer();
}

SoftwareHostLoopContext::AudioPlayed SoftwareHostLoopContext::playAudio(const AVPacket* packet) const
{
    AudioPlayed played;
    if (!audioDecoder || !audioOutput) return played;
    auto buffers = audioDecoder->decode(packet);
    const auto tap = state->tap();
    for (auto& buffer : buffers) {
        if (tap) tap(buffer);
        if (!played.firstPts) played.firstPts = buffer.pts;
        ++played.buffers;
        audioOutput->renderer.enqueue(std::move(buffer));
    }
    return played;
}

} // namespace brisen

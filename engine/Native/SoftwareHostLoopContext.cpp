#include "engine/Native/SoftwareHostLoopContext.h"

#include "engine/Audio/AudioOutput.h"
#include "engine/Decoder/AudioDecoder.h"
#include "engine/Decoder/VideoDecodingPipeline.h"
#include "engine/Demuxer/Demuxer.h"
#include "engine/Demuxer/TimestampJoins.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Renderer/SampleBufferDisplayLayer.h"
#include "engine/Renderer/SampleBufferRenderer.h"

#include <algorithm>
#include <exception>
#include <string>
#include <thread>
#include <utility>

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
        if (state->seekPending()) return true;
        if (!state->playing()) {
            if (stopWhenPaused) return true;
            state->waitForWork(timings.pausedWaitSlice);
            continue;
        }
        std::this_thread::sleep_for(timings.readinessPoll);
    }
    return !state->stopping();
}

std::optional<double> SoftwareHostLoopContext::serveSeek() const
{
    SoftwareHostLoopState::SeekOrder order;
    {
        std::lock_guard guard(state->seekLock);
        if (!state->pendingSeek) return std::nullopt;
        order = std::move(*std::exchange(state->pendingSeek, std::nullopt));
        state->seekUnderway = true;
        // Suspended by the order (or one before it) to cut a read short; a newer order suspends
        // them again under this lock.
        if (!state->stopping()) demuxer->resumeReads();
    }
    if (!state->stopping()) {
        try {
            moveSource(order.source, order.generation);
        } catch (const std::exception& error) {
            EngineLog::emit(std::string("[SWHost] seek failed: ") + error.what(), EngineLog::Category::swPlayback);
        }
        videoDecoder->setSkipUntilPTS(order.source);
        renderer->setSkipUntilPTS(order.source);
    }
    {
        std::lock_guard guard(state->seekLock);
        state->seekUnderway = false;
    }
    if (order.done) order.done();
    return order.source;
}

void SoftwareHostLoopContext::moveSource(double source, std::uint64_t generation) const
{
    // A time of joined recordings can be found in more than one of them: the byte position of
    // the keyframe at or before it on the running timeline is the one place.
    if (joins && videoTimeBaseSeconds > 0) {
        const double ticks = std::clamp(source / videoTimeBaseSeconds, 0.0, 9.0e18);
        if (demuxer->seekToByte(joins->positionOf(int64_t(ticks)).value_or(0))) return;
    }
    // A time seek in a transport stream lands near the time, not on a keyframe: decoding would
    // begin at the next keyframe after the target while the clock and the sound start at it.
    if (demuxer->seekToKeyframe(videoStreamIndex, source, timings.keyframeLookBackBytes)) return;
    if (state->generation() != generation || state->stopping()) return; // overtaken: nothing to land
    demuxer->seek(source);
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

/*
 * Keeps the session clock as an anchor: a source time, a rate and the instant they were set,
 * extrapolated on the injected clock until the audio renderer reports a heard time. A thread
 * started in the constructor pumps the audio and presents due frames on the registered layers
 * every tick. It also runs the completions of renderer removals and releases the audio device when
 * it ends. The destructor stops and joins that thread before clearing the renderer's pre-device
 * clock, so the callback that reads this object is gone only after the thread is.
 */
#include "engine/Audio/RenderSynchronizer.h"

#include "engine/Audio/SampleBufferAudioRenderer.h"
#include "engine/Renderer/SampleBufferDisplayLayer.h"
#include "platform/Dispatch/Clock.h"

#include <pthread.h>

#include <algorithm>

namespace brisen {

RenderSynchronizer::RenderSynchronizer(SampleBufferAudioRenderer& audio, plat::Clock& clock,
                                       RenderSynchronizerTimings timings)
    : audio_(audio)
    , clock_(clock)
    , timings_(timings)
    , anchorAt_(clock.now())
{
    audio_.setClockBeforeDevice([this] {
        std::lock_guard guard(mutex_);
        return ownClockLocked();
    });
    thread_ = std::thread([this] { run(); });
}

RenderSynchronizer::~RenderSynchronizer()
{
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    audio_.setClockBeforeDevice(nullptr);
}

double RenderSynchronizer::ownClockLocked() const
{
    // At rate 0 the clock is frozen at its anchor. Example: anchor 10 s at rate 2, 0.5 s elapsed
    // on the clock, gives 10 + 2 × 0.5 = 11 s.
    if (rate_ == 0) return anchorTime_;
    return anchorTime_ + rate_ * std::chrono::duration<double>(clock_.now() - anchorAt_).count();
}

void RenderSynchronizer::setRate(double rate, double time)
{
    {
        std::lock_guard guard(mutex_);
        rate_ = rate;
        anchorTime_ = time;
        // Re-anchoring at now makes the position continue from `time` rather than jump by the time
        // already elapsed.
        anchorAt_ = clock_.now();
    }
    audio_.setTimeline(rate, time);
    wake_.notify_all();
}

double RenderSynchronizer::rate() const
{
    std::lock_guard guard(mutex_);
    return rate_;
}

double RenderSynchronizer::currentTime() const
{
    // Once the device reports what was heard, that time wins over the extrapolated one.
    if (const auto heard = audio_.currentTime()) return *heard;
    std::lock_guard guard(mutex_);
    return ownClockLocked();
}

void RenderSynchronizer::addRenderer(SampleBufferDisplayLayer& layer)
{
    layer.setTimebase([this] { return currentTime(); });
    std::lock_guard guard(mutex_);
    // A layer added twice is kept once, though its timebase is set again.
    if (std::find(layers_.begin(), layers_.end(), &layer) == layers_.end()) layers_.push_back(&layer);
}

void RenderSynchronizer::removeRenderer(SampleBufferDisplayLayer& layer, std::function<void()> completion)
{
    {
        std::lock_guard guard(mutex_);
        layers_.erase(std::remove(layers_.begin(), layers_.end(), &layer), layers_.end());
        // The completion runs on the thread at the start of its next loop, after any presentation
        // pass that might still have used the layer has finished.
        if (completion) removalCompletions_.push_back(std::move(completion));
    }
    layer.setTimebase(nullptr);
    wake_.notify_all();
}

void RenderSynchronizer::run()
{
    pthread_setname_np(pthread_self(), "engine.sw.sync");
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // A tick that started before a removal has finished with the layer by now.
        auto completions = std::move(removalCompletions_);
        removalCompletions_.clear();
        lock.unlock();
        for (auto& completion : completions) completion();
        audio_.pump();
        // Taken after the device's work, which may hold this thread past a detach's wait (a
        // sound server that does not answer): a layer detached meanwhile may be gone.
        lock.lock();
        // A copy lets layers be presented without holding `mutex_`, which currentTime, the layers'
        // timebase, takes.
        const auto layers = layers_;
        lock.unlock();
        for (SampleBufferDisplayLayer* layer : layers) layer->presentDue();
        lock.lock();
        // No wait when completions are pending or a stop came. setRate, removeRenderer and the
        // destructor wake it early.
        if (removalCompletions_.empty() && !stopping_) wake_.wait_for(lock, timings_.tick);
    }
    // Completions queued during the last pass still run before the thread ends.
    auto completions = std::move(removalCompletions_);
    lock.unlock();
    for (auto& completion : completions) completion();
    // The device was started here and goes here, with none of the callers' locks held.
    audio_.releaseDevice();
}

} // namespace brisen

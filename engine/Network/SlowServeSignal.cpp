/*
 * Arms a one-shot scheduler job that runs onSlow after the threshold unless complete() has set
 * completed first. The job holds the state only weakly.
 */
#include "engine/Network/SlowServeSignal.h"

#include <chrono>

namespace brisen {

SlowServeSignal::SlowServeSignal(double thresholdSeconds, std::function<void()> onSlow, plat::Scheduler& scheduler)
    : state_(std::make_shared<State>())
{
    state_->onSlow = std::move(onSlow);
    const auto delay = std::chrono::duration_cast<plat::Scheduler::Duration>(
        std::chrono::duration<double>(thresholdSeconds > 0 ? thresholdSeconds : 0));
    // The weak capture means a job that fires after the signal has been destroyed finds no state
    // and does nothing.
    std::weak_ptr<State> weak = state_;
    workItem_ = scheduler.schedule(delay, [weak] {
        const auto state = weak.lock();
        if (!state) return;
        std::lock_guard guard(state->lock);
        if (!state->completed && state->onSlow) state->onSlow();
    });
}

SlowServeSignal::~SlowServeSignal() { complete(); }

void SlowServeSignal::complete()
{
    {
        std::lock_guard guard(state_->lock);
        state_->completed = true;
    }
    // completed is set under the lock before the job is cancelled, so a job that is already
    // running and waiting on the lock will see it and skip onSlow.
    workItem_.cancel();
}

} // namespace brisen

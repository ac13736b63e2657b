/*
 * Copies share one State holding the token, a finished flag and the events of waiting coroutines;
 * markFinished() sets the flag and wakes those waiters, and finished() adds a waiter only while
 * the flag is false.
 */
#include "platform/Dispatch/TaskHandle.h"

namespace plat {

TaskHandle TaskHandle::makeRunning()
{
    TaskHandle handle;
    handle.state_ = std::make_shared<State>();
    return handle;
}

void TaskHandle::cancel() const
{
    if (state_) state_->token.cancel();
}

bool TaskHandle::isCancelled() const { return state_ && state_->token.isCancelled(); }

bool TaskHandle::isFinished() const
{
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->finished;
}

CancelToken TaskHandle::token() const { return state_ ? state_->token : CancelToken(); }

void TaskHandle::markFinished() const
{
    if (!state_) return;
    std::vector<std::shared_ptr<AsyncEvent>> waiters;
    {
        std::lock_guard lock(state_->mutex);
        state_->finished = true;
        // Swapped out so each waiter is set after the lock is released.
        waiters.swap(state_->waiters);
    }
    for (auto& waiter : waiters) waiter->set();
}

QCoro::Task<> TaskHandle::finished() const
{
    auto state = state_;
    if (!state) co_return;
    auto event = std::make_shared<AsyncEvent>();
    {
        std::lock_guard lock(state->mutex);
        // Checking the flag and adding the waiter under one lock keeps markFinished() from running
        // between them and missing this waiter.
        if (state->finished) co_return;
        state->waiters.push_back(event);
    }
    co_await event->wait();
}

} // namespace plat

/*
 * Keeps timers in a set ordered by due time, then by a growing sequence number, so equal due times
 * come out in insertion order. Cancelled timers stay until they reach the front.
 */
#include "platform/Dispatch/TimerQueue.h"

#include <algorithm>
#include <utility>

namespace plat::detail {

void TimerQueue::add(Clock::TimePoint due, CancelToken token, std::function<void()> work)
{
    // The sequence also keeps keys distinct: two timers due at the same time never compare equal.
    timers_.insert(Timer{due, nextSequence_++, std::move(token), std::move(work)});
}

void TimerQueue::dropCancelledFront()
{
    while (!timers_.empty() && timers_.begin()->token.isCancelled()) timers_.erase(timers_.begin());
}

std::optional<TimerQueue::Timer> TimerQueue::takeDue(Clock::TimePoint limit)
{
    dropCancelledFront();
    if (timers_.empty() || timers_.begin()->due > limit) return std::nullopt;
    auto node = timers_.extract(timers_.begin());
    return std::move(node.value());
}

std::optional<Clock::TimePoint> TimerQueue::nextDue()
{
    dropCancelledFront();
    if (timers_.empty()) return std::nullopt;
    return timers_.begin()->due;
}

std::size_t TimerQueue::liveCount() const
{
    return static_cast<std::size_t>(
        std::count_if(timers_.begin(), timers_.end(), [](const Timer& t) { return !t.token.isCancelled(); }));
}

} // namespace plat::detail

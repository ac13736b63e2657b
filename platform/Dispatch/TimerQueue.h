#pragma once
// TimerQueue: the due-ordered list behind both schedulers (earliest first; equal times in
// scheduling order). Not thread-safe on its own.
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Clock.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>

namespace plat::detail {

class TimerQueue {
public:
    struct Timer {
        Clock::TimePoint due;
        std::uint64_t sequence = 0;
        CancelToken token;
        std::function<void()> work;
    };

    void add(Clock::TimePoint due, CancelToken token, std::function<void()> work);
    // Removes and returns the earliest live timer due at or before `limit`; cancelled ones are
    // discarded on the way.
    std::optional<Timer> takeDue(Clock::TimePoint limit);
    // Due time of the earliest live timer.
    std::optional<Clock::TimePoint> nextDue();
    std::size_t liveCount() const;

private:
    struct Order {
        bool operator()(const Timer& a, const Timer& b) const
        {
            return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
        }
    };
    void dropCancelledFront();
    std::set<Timer, Order> timers_;
    std::uint64_t nextSequence_ = 0;
};

} // namespace plat::detail

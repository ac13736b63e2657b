#pragma once
// LatestThrottle<T>: passes the first value on at once, then at most one value per interval,
// the latest one seen (values in between are dropped). Windows are measured on a scheduler and
// deliveries run on the main thread. Destroying it drops a pending value. Main thread only.
#include "platform/Dispatch/DispatchQueue.h"
#include "platform/Dispatch/Scheduler.h"

#include <functional>
#include <memory>
#include <optional>

namespace vezl {

template <class T>
class LatestThrottle {
public:
    LatestThrottle(plat::Scheduler& scheduler, plat::Clock::Duration interval, std::function<void(const T&)> deliver)
        : m_state(std::make_shared<State>())
    {
        m_state->scheduler = &scheduler;
        m_state->interval = interval;
        m_state->deliver = std::move(deliver);
    }
    ~LatestThrottle() { m_state->token.cancel(); }
    LatestThrottle(const LatestThrottle&) = delete;
    LatestThrottle& operator=(const LatestThrottle&) = delete;

    void push(const T& value)
    {
        if (m_state->windowOpen) {
            m_state->pending = value;
            return;
        }
        openWindow(m_state);
        m_state->deliver(value);
    }

    // Forgets the value held for the window's end; the window itself runs on.
    void drop() { m_state->pending.reset(); }

private:
    struct State {
        plat::Scheduler* scheduler = nullptr;
        plat::Clock::Duration interval{};
        std::function<void(const T&)> deliver;
        bool windowOpen = false;
        std::optional<T> pending;
        plat::CancelToken token;
    };

    static void openWindow(const std::shared_ptr<State>& state)
    {
        state->windowOpen = true;
        std::weak_ptr<State> weak = state;
        state->token = plat::DispatchQueue::main().asyncAfter(
            state->interval,
            [weak] {
                auto s = weak.lock();
                if (!s) return;
                s->windowOpen = false;
                if (!s->pending) return;
                T value = std::move(*s->pending);
                s->pending.reset();
                openWindow(s);
                s->deliver(value);
            },
            *state->scheduler);
    }

    std::shared_ptr<State> m_state;
};

} // namespace vezl

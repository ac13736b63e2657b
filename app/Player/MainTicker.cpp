/*
 * Runs a repeating main-thread callback by posting one delayed task at a time, and each task posts
 * the next after its tick. Every start() builds a fresh State, and a posted task holds it only
 * weakly. So after stop() or a restart, earlier tasks find their state stopped or gone and do
 * nothing.
 */
#include "app/Player/MainTicker.h"

#include "platform/Dispatch/DispatchQueue.h"

namespace vezl {

struct MainTicker::State {
    plat::Scheduler* scheduler = nullptr;
    plat::Clock::Duration interval{};
    std::function<void()> tick;
    bool stopped = false;
    plat::CancelToken pending;
};

void MainTicker::start(plat::Scheduler& scheduler, plat::Clock::Duration interval, std::function<void()> tick)
{
    // Ends any earlier run, so its already-posted task finds its state stopped and cannot tick
    // alongside the new one.
    stop();
    m_state = std::make_shared<State>();
    m_state->scheduler = &scheduler;
    m_state->interval = interval;
    m_state->tick = std::move(tick);
    arm(m_state);
}

void MainTicker::stop()
{
    if (!m_state) return;
    m_state->stopped = true;
    m_state->pending.cancel();
    m_state.reset();
}

void MainTicker::arm(const std::shared_ptr<State>& state)
{
    std::weak_ptr<State> weak = state;
    state->pending = plat::DispatchQueue::main().asyncAfter(
        state->interval,
        [weak] {
            auto s = weak.lock();
            if (!s || s->stopped) return;
            // The tick may stop or restart the ticker; the state it stopped is not re-armed.
            auto tick = s->tick;
            tick();
            // If the tick called start(), s is the old state, already stopped by that call, so
            // only the new state's task stays armed.
            if (!s->stopped) arm(s);
        },
        *state->scheduler);
}

} // namespace vezl

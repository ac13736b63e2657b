#pragma once
// MainTicker: runs a function on the main thread every `interval`, measured on a scheduler (a
// FakeScheduler in tests). stop() and the destructor end it; a tick already posted when it is
// stopped does not run. Main thread only.
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Scheduler.h"

#include <functional>
#include <memory>

namespace vezl {

class MainTicker {
public:
    MainTicker() = default;
    ~MainTicker() { stop(); }
    MainTicker(const MainTicker&) = delete;
    MainTicker& operator=(const MainTicker&) = delete;

    void start(plat::Scheduler& scheduler, plat::Clock::Duration interval, std::function<void()> tick);
    void stop();
    bool isRunning() const { return static_cast<bool>(m_state); }

private:
    struct State;
    static void arm(const std::shared_ptr<State>& state);
    std::shared_ptr<State> m_state;
};

} // namespace vezl

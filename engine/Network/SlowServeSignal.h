#pragma once
// SlowServeSignal: a one-shot timer that runs a callback when an operation outlasts a threshold,
// unless complete() came first. The loopback server wraps a blocking segment serve in one, so a
// slow serve can start its answer early.
//
// The callback runs at most once, on the scheduler's thread, under the signal's lock and only
// while complete() has not run; complete() takes the same lock. So once complete() returns the
// callback has either finished or will never run. The callback should be short (it may block
// complete() for as long as it runs). A signal destroyed while armed never fires.
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Scheduler.h"

#include <functional>
#include <memory>
#include <mutex>

namespace brisen {

class SlowServeSignal {
public:
    SlowServeSignal(double thresholdSeconds, std::function<void()> onSlow,
                    plat::Scheduler& scheduler = plat::Scheduler::system());
    ~SlowServeSignal();
    SlowServeSignal(const SlowServeSignal&) = delete;
    SlowServeSignal& operator=(const SlowServeSignal&) = delete;

    // Disarms the signal; may be called more than once, from any thread.
    void complete();

private:
    // Shared with the scheduled work, which holds it weakly.
    struct State {
        std::mutex lock;
        bool completed = false;
        std::function<void()> onSlow;
    };

    std::shared_ptr<State> state_;
    plat::CancelToken workItem_;
};

} // namespace brisen

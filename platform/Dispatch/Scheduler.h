#pragma once
// Scheduler: runs a function once after a delay measured on its clock. Timed behaviour
// (watchdogs, debounces, retries, sleeps) goes through an injected Scheduler so tests can use a
// FakeScheduler and never wait.
//
// Scheduler::system() fires on its own timer thread ("plat.timers"); the function should only
// hand work on (DispatchQueue::async, AsyncEvent::set) and return. Cancelling the returned token
// before the due time drops the function; schedule() from any thread. Work due at the same time
// runs in the order it was scheduled.
//
// stopSystem() ends the system scheduler for good: its timer thread is joined, work still
// pending is dropped (its captures released) and later work is dropped unrun. The process calls
// it once, at the end of main(), before its statics go (see plat::endDispatch()).
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Clock.h"

#include <functional>
#include <utility>

namespace plat {

class Scheduler {
public:
    using Duration = Clock::Duration;

    virtual ~Scheduler() = default;
    virtual const Clock& clock() const = 0;

    // Returns `token` (a fresh one unless given); cancelling it drops the work.
    CancelToken schedule(Duration delay, std::function<void()> work, CancelToken token = CancelToken())
    {
        add(delay, std::move(work), token);
        return token;
    }

    static Scheduler& system();
    static void stopSystem();

protected:
    virtual void add(Duration delay, std::function<void()> work, const CancelToken& token) = 0;
};

} // namespace plat

#pragma once
// endDispatch(): how a process that used the dispatch machinery ends it, once, at the end of
// main(), after its own objects are gone and while the application object still stands: the
// steps other modules gave onEndDispatch() run first, in the order given (the HTTP client ends
// its requests still in flight there); then every coroutine still waiting on a worker pool goes
// on at once (WorkerPool::abandonAllWaits()), so its frame is freed, and then the system
// scheduler's timer thread is stopped (Scheduler::stopSystem()), so no timed work runs while the
// process's statics are destroyed. Main thread only.
#include <functional>

namespace plat {

void endDispatch();

// A step for endDispatch() to run. Main thread only.
void onEndDispatch(std::function<void()> step);

} // namespace plat

#include "platform/Dispatch/EndDispatch.h"

#include "platform/Dispatch/Scheduler.h"
#include "platform/Dispatch/WorkerPool.h"

#include <utility>
#include <vector>

namespace plat {

namespace {

std::vector<std::function<void()>>& endSteps()
{
    static std::vector<std::function<void()>> steps;
    return steps;
}

} // namespace

void onEndDispatch(std::function<void()> step) { endSteps().push_back(std::move(step)); }

void endDispatch()
{
    // The other modules' steps first: what they end may still wait on a pool or schedule work.
    for (const auto& step : std::exchange(endSteps(), {})) step();
    // The waits next: what they resume may still schedule work, which the stop then drops.
    WorkerPool::abandonAllWaits();
    Scheduler::stopSystem();
}

} // namespace plat

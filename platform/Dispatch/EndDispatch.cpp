#include "platform/Dispatch/EndDispatch.h"

#include "platform/Dispatch/Scheduler.h"
#include "platform/Dispatch/WorkerPool.h"

namespace plat {

void endDispatch()
{
    // The waits first: what they resume may still schedule work, which the stop then drops.
    WorkerPool::abandonAllWaits();
    Scheduler::stopSystem();
}

} // namespace plat

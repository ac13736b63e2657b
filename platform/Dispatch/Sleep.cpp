/*
 * Waits on one AsyncEvent that either the scheduled timer or the token's cancel callback sets,
 * then cancels the timer and drops the registration before reporting the token's state.
 */
#include "platform/Dispatch/Sleep.h"

#include "platform/Dispatch/AsyncEvent.h"

#include <memory>

namespace plat {

QCoro::Task<bool> sleep(Clock::Duration duration, CancelToken token, Scheduler& scheduler)
{
    if (token.isCancelled()) co_return false;
    auto wake = std::make_shared<AsyncEvent>();
    auto timer = scheduler.schedule(duration, [wake] { wake->set(); });
    auto registration = token.onCancel([wake] { wake->set(); });
    co_await wake->wait();
    timer.cancel();
    registration.reset();
    co_return !token.isCancelled();
}

} // namespace plat

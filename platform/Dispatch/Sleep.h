#pragma once
// sleep(duration, token, scheduler): a coroutine pause that ends early when the token is
// cancelled. Yields true when the whole duration passed, false when it ended because of
// cancellation (also at once when the token is already cancelled). The wait runs on the given
// scheduler (the system one unless given) so a FakeScheduler drives it in tests; the coroutine
// continues on its own thread.
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Dispatch/Scheduler.h"

#include <qcoro/qcorotask.h>

namespace plat {

QCoro::Task<bool> sleep(Clock::Duration duration, CancelToken token = CancelToken(),
                        Scheduler& scheduler = Scheduler::system());

} // namespace plat

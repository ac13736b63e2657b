#include "platform/Dispatch/WaitUntil.h"

#include <condition_variable>
#include <mutex>

namespace plat {

bool waitUntil(Clock::TimePoint deadline, const CancelToken& token)
{
    if (token.isCancelled()) return false;
    struct Wake {
        std::mutex mutex;
        std::condition_variable cond;
        bool cancelled = false;
    } wake;
    // Declared after `wake`, so it is removed (waiting for a running callback) before `wake` goes.
    const auto registration = token.onCancel([&wake] {
        {
            std::lock_guard guard(wake.mutex);
            wake.cancelled = true;
        }
        wake.cond.notify_all();
    });
    std::unique_lock lock(wake.mutex);
    wake.cond.wait_until(lock, deadline, [&] { return wake.cancelled; });
    return !wake.cancelled;
}

} // namespace plat

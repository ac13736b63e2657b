#pragma once
// withTimeout(limit, work, parent, scheduler): runs work(token) and yields its result, unless
// `limit` passes first: then the work's token is cancelled, withTimeout waits for the work to end
// (however long it takes to notice) and throws TimeoutError. A cancelled parent token cancels the
// work too; the work's own exception (CancellationError included) is then passed on. The work
// returns QCoro::Task<T> (T may be void). The time runs on the scheduler (the system one unless
// given); the coroutine continues on its own thread.
#include "platform/Dispatch/AsyncEvent.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Dispatch/Scheduler.h"
#include "platform/Dispatch/TimeoutError.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace plat {

namespace detail {

template <class F>
using TimeoutResult = typename std::invoke_result_t<F&, CancelToken>::value_type;

template <class T, class Fn>
struct TimeoutRace {
    CancelToken token;
    std::shared_ptr<Fn> fn;
    std::mutex mutex;
    bool ended = false;
    bool timedOut = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    AsyncEvent done;
};

template <class T, class Fn>
QCoro::Task<> runTimed(std::shared_ptr<TimeoutRace<T, Fn>> race)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await (*race->fn)(race->token);
        } else {
            auto result = co_await (*race->fn)(race->token);
            race->value.emplace(std::move(result));
        }
    } catch (...) {
        race->error = std::current_exception();
    }
    {
        std::lock_guard lock(race->mutex);
        race->ended = true;
    }
    race->done.set();
}

} // namespace detail

template <class F, class T = detail::TimeoutResult<F>>
QCoro::Task<T> withTimeout(Clock::Duration limit, F work, CancelToken parent = CancelToken(),
                           Scheduler& scheduler = Scheduler::system())
{
    using Fn = std::decay_t<F>;
    auto race = std::make_shared<detail::TimeoutRace<T, Fn>>();
    race->token = parent.child();
    race->fn = std::make_shared<Fn>(std::move(work));
    std::weak_ptr<detail::TimeoutRace<T, Fn>> weakRace = race;
    auto timer = scheduler.schedule(limit, [weakRace] {
        auto r = weakRace.lock();
        if (!r) return;
        {
            std::lock_guard lock(r->mutex);
            if (r->ended) return;
            r->timedOut = true;
        }
        r->token.cancel();
    });
    detail::runTimed<T, Fn>(race);
    co_await race->done.wait();
    timer.cancel();
    bool timedOut;
    {
        std::lock_guard lock(race->mutex);
        timedOut = race->timedOut;
    }
    if (timedOut) throw TimeoutError();
    if (race->error) std::rethrow_exception(race->error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*race->value);
}

} // namespace plat

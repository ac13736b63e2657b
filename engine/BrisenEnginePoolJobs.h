#pragma once
// BrisenEnginePoolJobs: the blocking jobs the facade's load roads hand to its worker pools, and
// the coroutines waiting for them.
//
// `co_await jobs.run(pool, fn)` runs fn on the pool and continues on the main thread with fn's
// result, or rethrows fn's exception there, on a later turn of the main event loop. A job's end
// is only ever delivered through that event loop, which need not turn again once the engine is
// gone (it is destroyed at shutdown, or a test ends): abandonAll(), called by the engine's
// destructor, resumes every coroutine still waiting, at once and on the calling thread. A job
// that had ended hands its result over as usual; one still running makes the wait throw
// plat::CancellationError, and its work finishes on the pool for nobody. A job asked for after
// abandonAll() is not started: its wait throws plat::CancellationError at once.
//
// Threads: run(), the waits and abandonAll() on the main thread only; the work on the pool.
#include "platform/Dispatch/WorkerPool.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace brisen {

class BrisenEnginePoolJobs {
public:
    struct Job;

    // Waits for one job started by start().
    class Awaiter {
    public:
        Awaiter(std::shared_ptr<Job> job, BrisenEnginePoolJobs& owner);
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> waiter);
        void await_resume() const;

    private:
        std::shared_ptr<Job> m_job;
        BrisenEnginePoolJobs& m_owner;
    };

    BrisenEnginePoolJobs() = default;
    BrisenEnginePoolJobs(const BrisenEnginePoolJobs&) = delete;
    BrisenEnginePoolJobs& operator=(const BrisenEnginePoolJobs&) = delete;

    template <class F, class R = std::invoke_result_t<F&>>
    QCoro::Task<R> run(plat::WorkerPool& pool, F fn)
    {
        auto slot = std::make_shared<std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>>();
        std::function<void()> work = [fn = std::move(fn), slot]() mutable {
            if constexpr (std::is_void_v<R>)
                fn();
            else
                slot->emplace(fn());
        };
        // Named: a temporary inside the co_await expression is destroyed twice by g++ 12.
        Awaiter done = start(pool, std::move(work));
        co_await done;
        if constexpr (!std::is_void_v<R>) co_return std::move(**slot);
    }

    void abandonAll();
    // Coroutines waiting for a job now.
    std::size_t waitingCount() const;

private:
    Awaiter start(plat::WorkerPool& pool, std::function<void()> work);
    void park(const std::shared_ptr<Job>& job, std::coroutine_handle<> waiter);
    static void resumeWaiter(const std::shared_ptr<Job>& job);

    bool m_abandoned = false;
    std::vector<std::shared_ptr<Job>> m_waiting; // pruned of resumed jobs as new ones park
};

} // namespace brisen

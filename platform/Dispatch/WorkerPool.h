#pragma once
// WorkerPool: a named set of threads for blocking work (opening and closing media, starting
// sessions), so such work never runs on the main thread or competes with unrelated work.
//
// async(work) runs work on one of the pool's threads (first come, first served). From a coroutine,
// `co_await pool.run(fn)` runs fn on the pool and continues on the awaiting thread (which needs a
// Qt event loop), on a later turn of its loop, with fn's result, or rethrows fn's exception there.
// Thread names are derived from the pool's name plus an index, within 15 characters. The
// destructor lets queued work finish and joins the threads. Exceptions escaping async() work are
// logged.
//
// A wait's end is delivered through the awaiting thread's event loop, which need not turn again
// (its owner goes, the process ends): abandonWaits() resumes every coroutine waiting on this pool
// at once, on the calling thread (waits of other threads are left alone). A wait whose work had
// ended gets its result as usual; one whose work still runs throws plat::CancellationError, and
// the work finishes on the pool for nobody; run() after it throws plat::CancellationError at once
// and starts nothing. abandonAllWaits() does the same for every pool of the process, once, at its
// end (see plat::endDispatch()).
#include "platform/Dispatch/AsyncEvent.h"

#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace plat {

namespace detail {
struct PoolWait;
}

class WorkerPool {
public:
    WorkerPool(std::string name, int threadCount);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool();

    const std::string& name() const { return name_; }
    int threadCount() const { return static_cast<int>(threads_.size()); }

    void async(std::function<void()> work);

    // Waits for one piece of work started by run().
    class WaitAwaiter {
    public:
        explicit WaitAwaiter(std::shared_ptr<detail::PoolWait> wait);
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> waiter);
        void await_resume() const;

    private:
        std::shared_ptr<detail::PoolWait> wait_;
    };

    template <class F, class R = std::invoke_result_t<F&>>
    QCoro::Task<R> run(F fn)
    {
        auto slot = std::make_shared<std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>>();
        auto callable = std::make_shared<F>(std::move(fn));
        std::function<void()> work = [callable, slot] {
            if constexpr (std::is_void_v<R>)
                (*callable)();
            else
                slot->emplace((*callable)());
        };
        // Named, not a temporary of the co_await expression: g++ 12 destroys such temporaries twice.
        WaitAwaiter done = startWait(std::move(work));
        co_await done;
        if constexpr (!std::is_void_v<R>) co_return std::move(**slot);
    }

    void abandonWaits();
    static void abandonAllWaits();
    // Coroutines waiting on this pool now.
    std::size_t waitingCount() const;

private:
    void loop();
    WaitAwaiter startWait(std::function<void()> work);

    std::string name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> items_;
    bool stopping_ = false;
    bool abandoned_ = false; // guarded by mutex_
    std::vector<std::thread> threads_;
};

} // namespace plat

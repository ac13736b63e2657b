#pragma once
// WorkerPool: a named set of threads for blocking work (opening and closing media, starting
// sessions), so such work never runs on the main thread or competes with unrelated work.
//
// async(work) runs work on one of the pool's threads (first come, first served). From a coroutine,
// `co_await pool.run(fn)` runs fn on the pool and continues on the awaiting thread (which needs a
// Qt event loop) with fn's result, or rethrows fn's exception there. Thread names are derived
// from the pool's name plus an index, within 15 characters. The destructor lets queued work finish
// and joins the threads. Exceptions escaping async() work are logged.
#include "platform/Dispatch/AsyncEvent.h"

#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <condition_variable>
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

class WorkerPool {
public:
    WorkerPool(std::string name, int threadCount);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool();

    const std::string& name() const { return name_; }
    int threadCount() const { return static_cast<int>(threads_.size()); }

    void async(std::function<void()> work);

    template <class F, class R = std::invoke_result_t<F&>>
    QCoro::Task<R> run(F fn)
    {
        struct Outcome {
            AsyncEvent done;
            std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
            std::exception_ptr error;
        };
        auto outcome = std::make_shared<Outcome>();
        auto callable = std::make_shared<F>(std::move(fn));
        async([outcome, callable] {
            auto& fn = *callable;
            try {
                if constexpr (std::is_void_v<R>) {
                    fn();
                    outcome->value = true;
                } else {
                    outcome->value.emplace(fn());
                }
            } catch (...) {
                outcome->error = std::current_exception();
            }
            outcome->done.set();
        });
        co_await outcome->done.wait();
        if (outcome->error) std::rethrow_exception(outcome->error);
        if constexpr (!std::is_void_v<R>) co_return std::move(*outcome->value);
    }

private:
    void loop();

    std::string name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> items_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace plat

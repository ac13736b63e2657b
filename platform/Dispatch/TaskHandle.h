#pragma once
// TaskHandle: the handle of a task started by spawn(). Copies share one task.
//
// cancel() (any thread) cancels the task's token; the task sees it cooperatively (token checks
// after each await, sleep() ending early). isFinished() turns true when the task's coroutine has
// ended, however it ended. From a coroutine, `co_await handle.finished()` waits for that end.
// A default-constructed handle refers to no task: it is finished and cancel() does nothing.
#include "platform/Dispatch/AsyncEvent.h"
#include "platform/Dispatch/CancelToken.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <mutex>
#include <vector>

namespace plat {

class TaskHandle {
public:
    TaskHandle() = default;

    void cancel() const;
    bool isCancelled() const;
    bool isFinished() const;
    // The task's token (a fresh, never-cancelled one for an empty handle).
    CancelToken token() const;
    QCoro::Task<> finished() const;

    // Used by spawn(): a handle for a task about to start, and the mark of its end.
    static TaskHandle makeRunning();
    void markFinished() const;

    friend bool operator==(const TaskHandle& a, const TaskHandle& b) { return a.state_ == b.state_; }

private:
    struct State {
        CancelToken token;
        std::mutex mutex;
        bool finished = false;
        std::vector<std::shared_ptr<AsyncEvent>> waiters;
    };
    std::shared_ptr<State> state_;
};

} // namespace plat

#pragma once
// AsyncEvent: an auto-reset event a coroutine can co_await; the building block of sleep, task
// handles, groups and worker-pool awaits.
//
// set() from any thread. `co_await event.wait()` continues at once when the event is set (and
// clears it); else it suspends and is resumed through the Qt event loop of the thread that
// awaited, never inside set(). One waiter at a time. The awaiting thread needs a running Qt event
// loop (coroutines here run on the main thread).
#include <coroutine>
#include <memory>
#include <mutex>

class QObject;

namespace plat {

class AsyncEvent {
public:
    void set();

    class Awaiter {
    public:
        explicit Awaiter(AsyncEvent& event)
            : event_(event)
        {
        }
        bool await_ready() const noexcept { return event_.tryConsume(); }
        bool await_suspend(std::coroutine_handle<> handle) { return event_.park(handle); }
        void await_resume() const noexcept { }

    private:
        AsyncEvent& event_;
    };
    Awaiter wait() { return Awaiter(*this); }

private:
    // An object living on the calling thread, for posting work back to it.
    static QObject* threadContext();

    bool tryConsume() noexcept;
    bool park(std::coroutine_handle<> handle);

    std::mutex mutex_;
    bool set_ = false;
    std::coroutine_handle<> waiter_;
    QObject* context_ = nullptr;
};

} // namespace plat

/*
 * Implements the auto-reset event. set() either marks the event or hands the parked coroutine to
 * the context of the thread that parked it, while tryConsume() and park() serve the awaiter. One
 * mutex guards the flag, the waiter and its context, so a set() racing with park() is either
 * consumed by park() or finds the waiter.
 */
#include "platform/Dispatch/AsyncEvent.h"

#include "platform/Dispatch/QueuedCallGate.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <exception>

namespace plat {

QObject* AsyncEvent::threadContext()
{
    auto* app = QCoreApplication::instance();
    // On the application's thread the application object itself is the context; any other thread
    // gets one QObject of its own, made on first use.
    if (app && QThread::currentThread() == app->thread()) return app;
    thread_local std::unique_ptr<QObject> context;
    if (!context) context = std::make_unique<QObject>();
    return context.get();
}

void AsyncEvent::set()
{
    std::coroutine_handle<> waiter;
    QObject* context = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (waiter_) {
            waiter = std::exchange(waiter_, nullptr);
            context = std::exchange(context_, nullptr);
        } else {
            set_ = true;
        }
    }
    if (!waiter) return;
    // The resume is posted to the waiter's context after the lock is released, never run inside
    // set().
    postQueued(context, [waiter] { waiter.resume(); });
}

bool AsyncEvent::tryConsume() noexcept
{
    std::lock_guard lock(mutex_);
    return std::exchange(set_, false);
}

bool AsyncEvent::park(std::coroutine_handle<> handle)
{
    QObject* context = threadContext();
    std::lock_guard lock(mutex_);
    if (std::exchange(set_, false)) return false; // set between await_ready and now: continue at once
    if (waiter_) std::terminate();                // two coroutines waiting on one event is a programming error
    waiter_ = handle;
    context_ = context;
    return true;
}

} // namespace plat

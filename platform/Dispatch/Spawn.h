#pragma once
// spawn(callable): starts a coroutine on the Qt main thread and returns its TaskHandle.
//
// The callable returns QCoro::Task<> and takes either nothing or the task's CancelToken. spawn()
// keeps the callable (and so its captures) alive until the coroutine ends, which a bare lambda
// coroutine does not do. The coroutine starts on a later turn of the main event loop, also when
// spawn() is called on the main thread; a task cancelled before it starts still starts and sees
// its token cancelled. A CancellationError ending the task is its normal end; any other exception
// is logged. Needs a QCoreApplication.
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/DispatchLog.h"
#include "platform/Dispatch/DispatchQueue.h"
#include "platform/Dispatch/TaskHandle.h"

#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace plat {

namespace detail {

template <class Fn>
QCoro::Task<> runSpawned(std::shared_ptr<Fn> fn, TaskHandle handle)
{
    try {
        if constexpr (std::is_invocable_v<Fn&, CancelToken>)
            co_await (*fn)(handle.token());
        else
            co_await (*fn)();
    } catch (const CancellationError&) {
    } catch (const std::exception& e) {
        qCWarning(lcDispatch, "task ended with an error: %s", e.what());
    } catch (...) {
        qCWarning(lcDispatch, "task ended with an error");
    }
    handle.markFinished();
}

} // namespace detail

template <class F>
TaskHandle spawn(F&& callable)
{
    auto fn = std::make_shared<std::decay_t<F>>(std::forward<F>(callable));
    auto handle = TaskHandle::makeRunning();
    DispatchQueue::main().async([fn, handle] { detail::runSpawned(fn, handle); });
    return handle;
}

} // namespace plat

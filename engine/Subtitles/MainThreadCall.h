#pragma once
// callOnMainAndWait(weak, lifetime, fn): runs `fn` on the main thread with the object and blocks
// the calling worker until its result; nothing when the object is gone or being destroyed (its
// lifetime token then ends the wait, so a main thread that waits for the worker never deadlocks
// with it). For the subtitle readers' threads, which read state owned by the main thread.
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/DispatchQueue.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace brisen {

template <class T, class F>
auto callOnMainAndWait(const std::weak_ptr<T>& weak, const plat::CancelToken& lifetime, F fn)
    -> std::optional<std::invoke_result_t<F&, T&>>
{
    using R = std::invoke_result_t<F&, T&>;
    struct Slot {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::optional<R> value;
    };
    auto slot = std::make_shared<Slot>();
    plat::DispatchQueue::main().async([weak, fn = std::move(fn), slot]() mutable {
        auto object = weak.lock();
        std::optional<R> value = object ? std::optional<R>(fn(*object)) : std::nullopt;
        std::lock_guard lock(slot->mutex);
        slot->value = std::move(value);
        slot->finished = true;
        slot->done.notify_all();
    });
    auto wake = lifetime.onCancel([slot] {
        std::lock_guard lock(slot->mutex);
        slot->done.notify_all();
    });
    std::unique_lock lock(slot->mutex);
    slot->done.wait(lock, [&] { return slot->finished || lifetime.isCancelled(); });
    return slot->finished ? std::move(slot->value) : std::nullopt;
}

} // namespace brisen

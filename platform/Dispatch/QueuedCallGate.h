#pragma once
// Makes a call queued to another thread's Qt event loop visible to ThreadSanitizer. Qt queues the
// call under its own locks, in a library built without TSan, so TSan sees no order between the
// thread that posts and the thread that runs the call, and takes the call's captures (and the call
// object the post allocates) for races. Under TSan the poster holds one mutex while it hands the
// call to Qt (`postingQueuedCall()`), and the call takes that mutex first when it runs
// (`queuedCallArrived()`): a call that runs has been queued, so its run waits until the post is
// complete, which is the order Qt's own lock gives. The run must be a functor whose first step is
// `queuedCallArrived()`: a member-function call reads the call object before any code of ours runs.
// Outside TSan builds both are empty. `postQueued` does both around a functor.

#if defined(__SANITIZE_THREAD__)
#define VEZL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEZL_THREAD_SANITIZER 1
#endif
#endif

#include <QMetaObject>
#include <QObject>

#include <utility>

#ifdef VEZL_THREAD_SANITIZER
#include <mutex>
#endif

namespace plat {

#ifdef VEZL_THREAD_SANITIZER

inline std::mutex& queuedCallGate()
{
    // Never destroyed: threads still post while the process exits.
    static auto* const gate = new std::mutex;
    return *gate;
}

[[nodiscard]] inline std::unique_lock<std::mutex> postingQueuedCall() { return std::unique_lock(queuedCallGate()); }

inline void queuedCallArrived() { std::lock_guard lock(queuedCallGate()); }

#else

struct PostingQueuedCall {
    ~PostingQueuedCall() {} // not trivial, so holding one is no unused variable
};

[[nodiscard]] inline PostingQueuedCall postingQueuedCall() { return {}; }

inline void queuedCallArrived() {}

#endif

// Runs `call` on `context`'s thread from its event loop (dropped with `context`).
template <typename F>
void postQueued(QObject* context, F&& call)
{
    const auto posting = postingQueuedCall();
    QMetaObject::invokeMethod(
        context,
        [call = std::forward<F>(call)]() mutable {
            queuedCallArrived();
            call();
        },
        Qt::QueuedConnection);
}

} // namespace plat

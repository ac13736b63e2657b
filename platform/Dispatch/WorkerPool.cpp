/*
 * Runs blocking work on a fixed set of named threads fed from one queue, and lets a coroutine wait
 * for one piece of work and continue on its own thread. startWait wraps the work so its outcome
 * lands in a shared PoolWait. The awaiter parks the coroutine in a process-wide list and records
 * its thread's context object; when the work ends, a queued call to that context resumes it.
 * abandonWaits and abandonAllWaits instead resume parked waits directly on the calling thread, and
 * mark as cancelled those whose work has not finished. The resumed flag lets each wait be resumed
 * at most once.
 */
#include "platform/Dispatch/WorkerPool.h"

#include "platform/Dispatch/DispatchLog.h"

#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/DispatchQueue.h"
#include "platform/Dispatch/QueuedCallGate.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <pthread.h>
#include <utility>

namespace plat {

namespace detail {

// The queued job, the awaiter and the parked list each hold this by shared_ptr, so it outlives
// whichever of them ends first.
struct PoolWait {
    explicit PoolWait(const WorkerPool* pool)
        : pool(pool)
    {
    }
    const WorkerPool* const pool; // identity only, never followed
    std::mutex mutex;
    // Guarded by mutex.
    bool finished = false;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    QObject* context = nullptr; // lives on the awaiting thread
    QThread* thread = nullptr;  // the awaiting thread
    bool posted = false;        // the resume is on its way through the event loop
    bool resumed = false;
    bool cancelled = false; // the wait ends without the work's outcome
};

} // namespace detail

namespace {

using detail::PoolWait;

// The waits parked now, of every pool; pruned as they are resumed.
struct ParkedWaits {
    std::mutex mutex;
    std::vector<std::shared_ptr<PoolWait>> waits;
    bool processEnding = false;
};

ParkedWaits& parkedWaits()
{
    // Never destroyed: pool threads may finish work while the process's statics go.
    static auto* waits = new ParkedWaits;
    return *waits;
}

QObject* threadContext()
{
    auto* app = QCoreApplication::instance();
    // The main thread delivers through the application object. Any other thread gets its own
    // QObject, made on first use and kept until the thread exits, so queued resumes run in that
    // thread's event loop.
    if (app && QThread::currentThread() == app->thread()) return app;
    thread_local std::unique_ptr<QObject> context;
    if (!context) context = std::make_unique<QObject>();
    return context.get();
}

void resumeWait(const std::shared_ptr<PoolWait>& wait)
{
    std::coroutine_handle<> waiter;
    {
        std::lock_guard lock(wait->mutex);
        // Only the first of the queued call and the abandon paths goes on; a wait whose waiter
        // never parked has nothing to resume.
        if (wait->resumed || !wait->waiter) return;
        wait->resumed = true;
        waiter = std::exchange(wait->waiter, nullptr);
    }
    {
        auto& parked = parkedWaits();
        std::lock_guard lock(parked.mutex);
        // Leaves the list before resuming, so waitingCount no longer counts it once the coroutine
        // runs.
        std::erase(parked.waits, wait);
    }
    waiter.resume();
}

// Called with wait->mutex held, once the work has ended and the waiter is parked.
void postResumeLocked(const std::shared_ptr<PoolWait>& wait)
{
    if (wait->posted) return;
    wait->posted = true;
    // Only the wait goes with the queued call: it may run after the pool, or never.
    postQueued(wait->context, [wait] { resumeWait(wait); });
}

// Resumes, on the calling thread, the parked waits `chosen` picks.
template <class Choose>
void abandonParked(Choose chosen)
{
    std::vector<std::shared_ptr<PoolWait>> waits;
    {
        auto& parked = parkedWaits();
        std::lock_guard lock(parked.mutex);
        for (const auto& wait : parked.waits)
            if (chosen(*wait)) waits.push_back(wait);
    }
    QThread* const here = QThread::currentThread();
    for (const auto& wait : waits) {
        {
            std::lock_guard lock(wait->mutex);
            // Waits parked by other threads are skipped, since resuming them here would run their
            // coroutine on the wrong thread. A wait whose work has ended is not cancelled and
            // still yields its result or exception.
            if (wait->resumed || wait->thread != here) continue;
            wait->cancelled = !wait->finished;
        }
        resumeWait(wait);
    }
}

} // namespace

WorkerPool::WaitAwaiter::WaitAwaiter(std::shared_ptr<detail::PoolWait> wait)
    : wait_(std::move(wait))
{
}

// True only for a wait refused at start, so the coroutine goes straight to await_resume and throws
// without parking.
bool WorkerPool::WaitAwaiter::await_ready() const noexcept
{
    std::lock_guard lock(wait_->mutex);
    return wait_->cancelled;
}

void WorkerPool::WaitAwaiter::await_suspend(std::coroutine_handle<> waiter)
{
    {
        auto& parked = parkedWaits();
        std::lock_guard lock(parked.mutex);
        // Listed before the waiter is recorded; until then its thread is null, so abandonParked
        // skips it and resumeWait finds no waiter.
        parked.waits.push_back(wait_);
    }
    std::lock_guard lock(wait_->mutex);
    wait_->waiter = waiter;
    wait_->context = threadContext();
    wait_->thread = QThread::currentThread();
    // Work that ended before the waiter parked is delivered the same way: never inline.
    if (wait_->finished) postResumeLocked(wait_);
}

void WorkerPool::WaitAwaiter::await_resume() const
{
    std::exception_ptr error;
    {
        std::lock_guard lock(wait_->mutex);
        if (wait_->cancelled) throw CancellationError();
        error = wait_->error;
    }
    if (error) std::rethrow_exception(error);
}

WorkerPool::WorkerPool(std::string name, int threadCount)
    : name_(std::move(name))
{
    // At least one thread is started, even for a count of 0 or less. Names are cut to 15
    // characters, which pthread_setname_np accepts on Linux: a 12-character base plus ".10" is
    // exactly 15, while ".100" would be cut to ".10".
    const int count = std::max(1, threadCount);
    auto base = DispatchQueue::threadName(name_).substr(0, 12);
    for (int i = 0; i < count; ++i) {
        auto threadName = base + "." + std::to_string(i);
        threads_.emplace_back([this, threadName = threadName.substr(0, 15)] {
            pthread_setname_np(pthread_self(), threadName.c_str());
            loop();
        });
    }
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(mutex_);
        // loop returns only once the queue is empty, so work already queued still runs before join
        // returns.
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void WorkerPool::async(std::function<void()> work)
{
    // An empty function is dropped rather than queued, so loop never calls one.
    if (!work) return;
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(work));
    }
    wake_.notify_one();
}

WorkerPool::WaitAwaiter WorkerPool::startWait(std::function<void()> work)
{
    auto wait = std::make_shared<PoolWait>(this);
    bool refused = false;
    {
        std::lock_guard lock(mutex_);
        refused = abandoned_;
    }
    if (!refused) {
        auto& parked = parkedWaits();
        std::lock_guard lock(parked.mutex);
        refused = parked.processEnding;
    }
    // After abandonWaits, or once the process is ending, nothing is started: the awaiter is born
    // cancelled and throws CancellationError without suspending.
    if (refused) {
        wait->cancelled = true;
        return WaitAwaiter(wait);
    }
    async([wait, work = std::move(work)] {
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(wait->mutex);
        wait->finished = true;
        wait->error = error;
        // If the waiter has not parked yet, await_suspend sees finished and posts the resume
        // itself. If an abandon already resumed it, nothing is posted.
        if (wait->waiter && !wait->resumed) postResumeLocked(wait);
    });
    return WaitAwaiter(wait);
}

void WorkerPool::abandonWaits()
{
    {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
    }
    abandonParked([this](const PoolWait& wait) { return wait.pool == this; });
}

void WorkerPool::abandonAllWaits()
{
    {
        auto& parked = parkedWaits();
        std::lock_guard lock(parked.mutex);
        parked.processEnding = true;
    }
    abandonParked([](const PoolWait&) { return true; });
}

std::size_t WorkerPool::waitingCount() const
{
    auto& parked = parkedWaits();
    std::lock_guard lock(parked.mutex);
    return static_cast<std::size_t>(std::count_if(parked.waits.begin(), parked.waits.end(),
                                                  [this](const auto& wait) { return wait->pool == this; }));
}

void WorkerPool::loop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !items_.empty(); });
        // The queue is empty after waking only when stopping, so the thread ends.
        if (items_.empty()) return;
        auto work = std::move(items_.front());
        items_.pop_front();
        lock.unlock();
        try {
            work();
        } catch (const std::exception& e) {
            qCWarning(lcDispatch, "work on pool %s failed: %s", name_.c_str(), e.what());
        } catch (...) {
            qCWarning(lcDispatch, "work on pool %s failed", name_.c_str());
        }
        // Destroys the job and its captures, such as its PoolWait, before mutex_ is taken again.
        work = nullptr;
        lock.lock();
    }
}

} // namespace plat

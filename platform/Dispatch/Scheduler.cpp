#include "platform/Dispatch/Scheduler.h"

#include "platform/Dispatch/DispatchLog.h"

#include "platform/Dispatch/TimerQueue.h"

#include <QtGlobal>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace plat {

namespace {

class SystemScheduler final : public Scheduler {
public:
    const Clock& clock() const override { return Clock::system(); }

protected:
    void add(Duration delay, std::function<void()> work, const CancelToken& token) override
    {
        const auto due = Clock::system().now() + std::max(delay, Duration::zero());
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return; // the process is ending: nothing runs any more
            timers_.add(due, token, std::move(work));
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        }
        wake_.notify_one();
    }

public:
    void stop()
    {
        std::thread thread;
        detail::TimerQueue dropped;
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            std::swap(dropped, timers_);
            thread = std::move(thread_);
        }
        wake_.notify_all();
        if (thread.joinable()) {
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach(); // stopped from its own work: the loop ends after it
            else
                thread.join();
        }
        // `dropped` releases the pending work's captures here, outside the lock.
    }

private:
    void run()
    {
        pthread_setname_np(pthread_self(), "plat.timers");
        std::unique_lock lock(mutex_);
        for (;;) {
            if (stopped_) return;
            if (auto timer = timers_.takeDue(Clock::system().now())) {
                lock.unlock();
                try {
                    timer->work();
                } catch (const std::exception& e) {
                    qCWarning(lcDispatch, "scheduled work failed: %s", e.what());
                } catch (...) {
                    qCWarning(lcDispatch, "scheduled work failed");
                }
                timer.reset(); // release the work's captures outside the lock
                lock.lock();
                continue;
            }
            // Cancelled timers are not removed at once; wake at least every second to let go of
            // their captures.
            auto next = timers_.nextDue();
            auto limit = Clock::system().now() + std::chrono::seconds(1);
            wake_.wait_until(lock, next ? std::min(*next, limit) : limit);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    detail::TimerQueue timers_;
    std::thread thread_;
    bool stopped_ = false;
};

SystemScheduler& systemScheduler()
{
    // Never destroyed: timers may still be pending while the process exits.
    static auto* scheduler = new SystemScheduler;
    return *scheduler;
}

} // namespace

Scheduler& Scheduler::system() { return systemScheduler(); }

void Scheduler::stopSystem() { systemScheduler().stop(); }

} // namespace plat

#include "platform/Dispatch/WorkerPool.h"

#include "platform/Dispatch/DispatchLog.h"

#include "platform/Dispatch/DispatchQueue.h"

#include <algorithm>
#include <pthread.h>

namespace plat {

WorkerPool::WorkerPool(std::string name, int threadCount)
    : name_(std::move(name))
{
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
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void WorkerPool::async(std::function<void()> work)
{
    if (!work) return;
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void WorkerPool::loop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !items_.empty(); });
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
        work = nullptr;
        lock.lock();
    }
}

} // namespace plat

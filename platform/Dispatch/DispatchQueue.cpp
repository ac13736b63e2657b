#include "platform/Dispatch/DispatchQueue.h"

#include "platform/Dispatch/DispatchLog.h"
#include "platform/Dispatch/QueuedCallGate.h"

#include "platform/Dispatch/Scheduler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <utility>

namespace plat {

namespace {

constexpr std::size_t kMaxThreadName = 15;

void runGuarded(const DispatchQueue::Work& work, const std::string& label)
{
    try {
        work();
    } catch (const std::exception& e) {
        qCWarning(lcDispatch, "work on queue %s failed: %s", label.c_str(), e.what());
    } catch (...) {
        qCWarning(lcDispatch, "work on queue %s failed", label.c_str());
    }
}

} // namespace

struct DispatchQueue::Serial {
    std::string label;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Work> items;
    bool stopping = false;
    std::thread thread;

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stopping || !items.empty(); });
            if (items.empty()) return; // stopping and drained
            Work work = std::move(items.front());
            items.pop_front();
            lock.unlock();
            runGuarded(work, label);
            work = nullptr; // release captures before taking the lock again
            lock.lock();
        }
    }
};

std::string DispatchQueue::threadName(std::string_view label)
{
    if (label.size() <= kMaxThreadName) return std::string(label);
    // Grow a tail of whole parts from the end while it fits.
    std::size_t start = label.size();
    for (auto dot = label.rfind('.'); dot != std::string_view::npos && dot > 0; dot = label.rfind('.', dot - 1)) {
        if (label.size() - (dot + 1) > kMaxThreadName) break;
        start = dot + 1;
    }
    if (start < label.size()) return std::string(label.substr(start));
    const auto lastDot = label.rfind('.');
    auto last = lastDot == std::string_view::npos ? label : label.substr(lastDot + 1);
    if (last.empty()) last = label;
    return std::string(last.substr(0, kMaxThreadName));
}

DispatchQueue& DispatchQueue::main()
{
    // Never destroyed: work may still be posted while the process exits.
    static auto* queue = new DispatchQueue(MainTag{});
    return *queue;
}

DispatchQueue::DispatchQueue(MainTag)
    : label_("main")
{
}

DispatchQueue::DispatchQueue(std::string label)
    : label_(std::move(label))
    , serial_(std::make_shared<Serial>())
{
    serial_->label = label_;
    serial_->thread = std::thread([serial = serial_, name = threadName(label_)] {
        pthread_setname_np(pthread_self(), name.c_str());
        serial->run();
    });
}

DispatchQueue::~DispatchQueue()
{
    if (!serial_) return;
    {
        std::lock_guard lock(serial_->mutex);
        serial_->stopping = true;
    }
    serial_->wake.notify_all();
    if (std::this_thread::get_id() == serial_->thread.get_id())
        serial_->thread.detach(); // the thread holds its own reference to the shared state
    else
        serial_->thread.join();
}

const std::string& DispatchQueue::label() const { return label_; }

bool DispatchQueue::isCurrent() const
{
    if (!serial_) {
        auto* app = QCoreApplication::instance();
        return app && QThread::currentThread() == app->thread();
    }
    // The thread object is set once in the constructor and read-only until the destructor.
    return serial_->thread.get_id() == std::this_thread::get_id();
}

void DispatchQueue::async(Work work) { post(serial_, label_, std::move(work)); }

void DispatchQueue::post(const std::shared_ptr<Serial>& serial, const std::string& label, Work work)
{
    if (!work) return;
    if (!serial) {
        auto* app = QCoreApplication::instance();
        if (!app) {
            qCWarning(lcDispatch, "main-queue work dropped: no application object");
            return;
        }
        postQueued(app, [work = std::move(work), label] { runGuarded(work, label); });
        return;
    }
    {
        std::lock_guard lock(serial->mutex);
        if (serial->stopping) {
            qCWarning(lcDispatch, "work dropped: queue %s is shutting down", label.c_str());
            return;
        }
        serial->items.push_back(std::move(work));
    }
    serial->wake.notify_one();
}

void DispatchQueue::sync(const Work& work)
{
    if (!work) return;
    if (isCurrent()) {
        work();
        return;
    }
    // The promise is shared with the posted item, so it outlives set_value() even when this
    // call returns first.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    async([&work, done] {
        try {
            work();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    finished.get();
}

CancelToken DispatchQueue::asyncAfter(Clock::Duration delay, Work work)
{
    return asyncAfter(delay, std::move(work), Scheduler::system());
}

CancelToken DispatchQueue::asyncAfter(Clock::Duration delay, Work work, Scheduler& scheduler)
{
    // The scheduler drops the work if the token is cancelled while it waits; the posted item
    // checks again, so cancelling after the due time but before the run still drops it.
    CancelToken token;
    std::weak_ptr<Serial> weakSerial = serial_;
    const bool isMain = !serial_;
    auto timer = scheduler.schedule(
        delay,
        [token, weakSerial, isMain, label = label_, work = std::move(work)]() mutable {
            auto serial = weakSerial.lock();
            if (!isMain && !serial) return; // the queue is gone
            post(serial, label, [token, work = std::move(work)] {
                if (!token.isCancelled()) work();
            });
        },
        token);
    return timer;
}

} // namespace plat

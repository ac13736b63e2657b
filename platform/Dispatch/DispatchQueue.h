#pragma once
// DispatchQueue: ordered execution of work items.
//
// - DispatchQueue::main() runs work on the Qt main thread, through its event loop, in posting
//   order. async() from any thread (also from the main thread itself: the work runs on a later
//   turn, never inline). It needs a QCoreApplication; work posted without one is dropped with a
//   warning.
// - DispatchQueue(label) is a serial queue with a thread of its own, named from the label (Linux
//   keeps at most 15 characters: see threadName()). Work runs one item at a time, in order. The
//   destructor lets queued work finish, then joins the thread; destroying a queue from its own
//   work detaches instead.
// - asyncAfter() waits on a Scheduler (the system one unless given) and then posts the work; the
//   returned token cancels it while it waits.
// - sync() runs work and waits for it; called on the queue's own thread it runs the work inline.
// An exception escaping a work item is logged and the queue goes on.
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Clock.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace plat {

class Scheduler;

class DispatchQueue {
public:
    using Work = std::function<void()>;

    static DispatchQueue& main();

    explicit DispatchQueue(std::string label);
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;
    ~DispatchQueue();

    const std::string& label() const;
    bool isCurrent() const;

    void async(Work work);
    void sync(const Work& work);
    CancelToken asyncAfter(Clock::Duration delay, Work work);
    CancelToken asyncAfter(Clock::Duration delay, Work work, Scheduler& scheduler);

    // The OS thread name for a label: the label when it fits in 15 characters, else its longest
    // tail of whole dot-separated parts that fits, else the first 15 characters of its last part.
    static std::string threadName(std::string_view label);

    struct Serial;

private:
    struct MainTag { };
    explicit DispatchQueue(MainTag);
    static void post(const std::shared_ptr<Serial>& serial, const std::string& label, Work work);

    std::string label_;
    std::shared_ptr<Serial> serial_; // null for the main queue
};

} // namespace plat

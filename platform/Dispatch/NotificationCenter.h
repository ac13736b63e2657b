#pragma once
// NotificationCenter: in-process notifications by name ("vezl.willTerminate" ...).
//
// addObserver(name, fn) returns a Subscription; post(name) calls every observer of that name
// synchronously on the posting thread, in the order they were added. Observers may end their
// own or others' subscriptions, or post, from inside a call. Thread-safe. defaultCenter() is
// the process-wide one; tests may make their own.
#include "platform/Dispatch/Subscription.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

class NotificationCenter {
public:
    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    [[nodiscard]] Subscription addObserver(std::string name, std::function<void()> observer);
    void post(const std::string& name);

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

} // namespace plat

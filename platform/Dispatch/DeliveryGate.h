#pragma once
// DeliveryGate: guards one subscriber callback against removal while it runs.
//
// A publisher brackets each call with enter()/leave(); close() stops further calls and, when a
// call is running on another thread, waits for it to end, so a subscriber may free what its
// callback uses as soon as its subscription is gone. Calls running on the closing thread itself
// (a callback that unsubscribes) are not waited for.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace plat::detail {

class DeliveryGate {
public:
    // False once closed: the call must be skipped.
    bool enter();
    void leave();
    void close();

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    std::vector<std::thread::id> running_;
    bool open_ = true;
};

} // namespace plat::detail

#pragma once
// Subscription: an RAII token for one registration with a publisher (Published<T>,
// NotificationCenter). Destroying it, reset()ing it or overwriting it ends the registration.
//
// Ending a registration is safe from any thread and from inside the subscriber's own callback.
// When the callback is running on another thread, the end waits for that call to finish, so a
// callback must not wait for the thread that is ending its own subscription.
#include <functional>

namespace plat {

class Subscription {
public:
    Subscription() noexcept = default;
    // `cancel` is called once, when the token ends.
    explicit Subscription(std::function<void()> cancel) noexcept;
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription();

    void reset() noexcept;
    bool isActive() const noexcept { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

} // namespace plat

#pragma once
// SubscriptionBag: holds the subscriptions of one host or adapter and ends them all together
// (on clear() or destruction). Safe from any thread; clearing or destroying the bag from inside
// one of its own callbacks is allowed (the subscriptions end outside the bag's lock).
#include "platform/Dispatch/Subscription.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace plat {

class SubscriptionBag {
public:
    SubscriptionBag() = default;
    SubscriptionBag(const SubscriptionBag&) = delete;
    SubscriptionBag& operator=(const SubscriptionBag&) = delete;
    ~SubscriptionBag();

    void insert(Subscription subscription);
    SubscriptionBag& operator+=(Subscription subscription)
    {
        insert(std::move(subscription));
        return *this;
    }
    void clear();
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::vector<Subscription> items_;
};

} // namespace plat

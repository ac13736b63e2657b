#include "platform/Dispatch/SubscriptionBag.h"

#include <utility>

namespace plat {

SubscriptionBag::~SubscriptionBag() { clear(); }

void SubscriptionBag::insert(Subscription subscription)
{
    if (!subscription.isActive()) return;
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(subscription));
}

void SubscriptionBag::clear()
{
    std::vector<Subscription> ending;
    {
        std::lock_guard lock(mutex_);
        ending.swap(items_);
    }
    // `ending` goes out of scope here, outside the lock: a callback ended now may itself touch
    // the bag.
}

std::size_t SubscriptionBag::size() const
{
    std::lock_guard lock(mutex_);
    return items_.size();
}

} // namespace plat

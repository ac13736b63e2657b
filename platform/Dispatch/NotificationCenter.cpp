/*
 * Keeps named observers in one list under a mutex shared through Core. post() copies the matching
 * observers out under the lock and calls them after releasing it, so a callback may add or end
 * subscriptions, or post, without deadlocking on that mutex. Each Subscription's cancel closes the
 * observer's gate and erases it through a weak pointer.
 */
#include "platform/Dispatch/NotificationCenter.h"

#include "platform/Dispatch/DeliveryGate.h"

#include <algorithm>

namespace plat {

namespace {

struct Observer {
    std::string name;
    std::function<void()> callback;
    detail::DeliveryGate gate;
};

} // namespace

struct NotificationCenter::Core {
    std::mutex mutex;
    std::vector<std::shared_ptr<Observer>> observers;
};

NotificationCenter::NotificationCenter()
    : core_(std::make_shared<Core>())
{
}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Allocated and never deleted, so it stays usable by code that posts while statics are being
    // destroyed.
    static auto* center = new NotificationCenter;
    return *center;
}

Subscription NotificationCenter::addObserver(std::string name, std::function<void()> callback)
{
    auto observer = std::make_shared<Observer>();
    observer->name = std::move(name);
    observer->callback = std::move(callback);
    {
        std::lock_guard lock(core_->mutex);
        core_->observers.push_back(observer);
    }
    // Weak, so a Subscription does not keep the Core alive; once the Core is gone only the gate is
    // closed.
    std::weak_ptr<Core> weakCore = core_;
    return Subscription([weakCore, observer] {
        observer->gate.close();
        if (auto core = weakCore.lock()) {
            std::lock_guard lock(core->mutex);
            auto& list = core->observers;
            list.erase(std::remove(list.begin(), list.end(), observer), list.end());
        }
    });
}

void NotificationCenter::post(const std::string& name)
{
    // This copy keeps the Core alive even if a callback destroys the center.
    auto core = core_;
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard lock(core->mutex);
        for (const auto& observer : core->observers)
            if (observer->name == name) targets.push_back(observer);
    }
    for (const auto& observer : targets) {
        // An observer whose gate refuses entry is skipped; the Leave guard calls leave() even when
        // the callback throws.
        if (!observer->gate.enter()) continue;
        struct Leave {
            detail::DeliveryGate& g;
            ~Leave() { g.leave(); }
        } leave{observer->gate};
        if (observer->callback) observer->callback();
    }
}

} // namespace plat

#pragma once
// Published<T>: an observable value.
//
// - Every assignment publishes, even of a value equal to the current one; owners that want
//   "only on change" compare before assigning.
// - sink(fn) calls fn at once with the current value (on the subscribing thread), then with every
//   later assignment, synchronously on the assigning thread, before set() returns.
// - The returned Subscription ends the registration when destroyed; ending it (or destroying the
//   bag that holds it, or the Published itself) from inside a callback is safe, and so is
//   assigning from inside a callback (nested deliveries run at once, as nested calls).
// - Reads and writes are thread-safe. Deliveries of assignments made concurrently on different
//   threads may interleave; values owned by the main thread are assigned there only.
// - Callbacks should not throw: an exception leaves set() and skips the remaining subscribers.
#include "platform/Dispatch/DeliveryGate.h"
#include "platform/Dispatch/Subscription.h"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace plat {

template <class T>
class Published {
public:
    using Callback = std::function<void(const T&)>;

    Published() requires std::default_initializable<T> : core_(std::make_shared<Core>(T{})) { }
    explicit Published(T initial)
        : core_(std::make_shared<Core>(std::move(initial)))
    {
    }
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    T value() const
    {
        std::lock_guard lock(core_->mutex);
        return core_->value;
    }
    T operator()() const { return value(); }

    void set(T newValue)
    {
        auto core = core_; // a callback may destroy this object
        std::vector<std::shared_ptr<Entry>> targets;
        {
            std::lock_guard lock(core->mutex);
            core->value = newValue;
            targets = core->entries;
        }
        for (const auto& entry : targets) entry->deliver(newValue);
    }
    Published& operator=(T newValue)
    {
        set(std::move(newValue));
        return *this;
    }

    [[nodiscard]] Subscription sink(Callback callback) const
    {
        auto entry = std::make_shared<Entry>(std::move(callback));
        std::optional<T> current;
        {
            std::lock_guard lock(core_->mutex);
            current.emplace(core_->value);
            core_->entries.push_back(entry);
        }
        std::weak_ptr<Core> weakCore = core_;
        Subscription subscription([weakCore, entry] {
            entry->gate.close();
            if (auto core = weakCore.lock()) {
                std::lock_guard lock(core->mutex);
                auto& list = core->entries;
                list.erase(std::remove(list.begin(), list.end(), entry), list.end());
            }
        });
        entry->deliver(*current);
        return subscription;
    }

    std::size_t subscriberCount() const
    {
        std::lock_guard lock(core_->mutex);
        return core_->entries.size();
    }

private:
    struct Entry {
        explicit Entry(Callback cb)
            : callback(std::move(cb))
        {
        }
        void deliver(const T& v)
        {
            if (!gate.enter()) return;
            struct Leave {
                detail::DeliveryGate& g;
                ~Leave() { g.leave(); }
            } leave{gate};
            callback(v);
        }
        Callback callback;
        detail::DeliveryGate gate;
    };
    struct Core {
        explicit Core(T v)
            : value(std::move(v))
        {
        }
        std::mutex mutex;
        T value;
        std::vector<std::shared_ptr<Entry>> entries;
    };
    std::shared_ptr<Core> core_;
};

} // namespace plat

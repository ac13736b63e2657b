/*
 * enter() records the calling thread in running_ while the gate is open. leave() removes one such
 * record and wakes close(). close() shuts the gate, then waits until only records of the closing
 * thread itself remain.
 */
#include "platform/Dispatch/DeliveryGate.h"

#include <algorithm>

namespace plat::detail {

bool DeliveryGate::enter()
{
    std::lock_guard lock(mutex_);
    if (!open_) return false;
    running_.push_back(std::this_thread::get_id());
    return true;
}

void DeliveryGate::leave()
{
    {
        std::lock_guard lock(mutex_);
        auto it = std::find(running_.begin(), running_.end(), std::this_thread::get_id());
        if (it != running_.end()) running_.erase(it);
    }
    idle_.notify_all();
}

void DeliveryGate::close()
{
    std::unique_lock lock(mutex_);
    open_ = false;
    const auto self = std::this_thread::get_id();
    idle_.wait(lock,
               [&] { return std::all_of(running_.begin(), running_.end(), [&](auto id) { return id == self; }); });
}

} // namespace plat::detail

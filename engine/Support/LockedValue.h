#pragma once

#include <mutex>

namespace brisen {

// A value shared between the main thread and the remux session's workers. Each call is one
// short critical section on the box's own lock and takes no other lock, so it may be called
// while holding any lock. There is no read-modify-write: a load followed by a store is two steps.
template <typename T>
class LockedValue final {
public:
    explicit LockedValue(T value)
        : value_(value)
    {
    }
    T load() const
    {
        std::lock_guard lock(lock_);
        return value_;
    }
    void store(T value)
    {
        std::lock_guard lock(lock_);
        value_ = value;
    }

private:
    mutable std::mutex lock_;
    T value_;
};

} // namespace brisen

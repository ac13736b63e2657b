#pragma once

#include <mutex>

namespace brisen {

// A flag shared between the main thread and the remux session's workers. Each call is one
// short critical section on the box's own lock and takes no other lock, so it may be called
// while holding any lock. There is no read-modify-write: a load followed by a store is two steps.
class AtomicBool final {
public:
    explicit AtomicBool(bool value) : value_(value) {}
    bool load() const
    {
        std::lock_guard lock(lock_);
        return value_;
    }
    void store(bool value)
    {
        std::lock_guard lock(lock_);
        value_ = value;
    }

private:
    mutable std::mutex lock_;
    bool value_;
};

} // namespace brisen

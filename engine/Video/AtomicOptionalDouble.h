#pragma once

#include <mutex>
#include <optional>

namespace brisen {

// An optional double (no value = none pending) shared between the main thread and the remux
// session's workers. Each call is one short critical section on the box's own lock and takes no other lock, so it may be called
// while holding any lock. There is no read-modify-write: a load followed by a store is two steps.
class AtomicOptionalDouble final {
public:
    explicit AtomicOptionalDouble(std::optional<double> value) : value_(value) {}
    std::optional<double> load() const
    {
        std::lock_guard lock(lock_);
        return value_;
    }
    void store(std::optional<double> value)
    {
        std::lock_guard lock(lock_);
        value_ = value;
    }

private:
    mutable std::mutex lock_;
    std::optional<double> value_;
};

} // namespace brisen

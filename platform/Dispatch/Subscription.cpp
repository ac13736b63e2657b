/*
 * Holds one cancel function and runs it at most once: moves empty the source, and reset() takes
 * the function out before calling it.
 */
#include "platform/Dispatch/Subscription.h"

#include <utility>

namespace plat {

Subscription::Subscription(std::function<void()> cancel) noexcept
    : cancel_(std::move(cancel))
{
}

Subscription::Subscription(Subscription&& other) noexcept
    : cancel_(std::exchange(other.cancel_, nullptr))
{
}

Subscription& Subscription::operator=(Subscription&& other) noexcept
{
    if (this != &other) {
        reset();
        cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
}

Subscription::~Subscription() { reset(); }

void Subscription::reset() noexcept
{
    // Taken out before the call, so a nested reset() from inside cancel finds nothing to run.
    if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
}

} // namespace plat

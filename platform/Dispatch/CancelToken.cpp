/*
 * Builds cancel tokens on std::stop_source. Each token's shared State holds one source. child()
 * links a new source to the parent's through a stop_callback that requests stop on it. onCancel()
 * wraps the caller's function in a stop_callback owned by a Registration, and destroying that
 * Registration unregisters the function.
 */
#include "platform/Dispatch/CancelToken.h"

#include <stop_token>
#include <utility>

namespace plat {

const char* CancellationError::what() const noexcept { return "cancelled"; }

namespace {

// Forwards a parent's cancellation to a child's stop source.
struct ForwardStop {
    std::stop_source target;
    void operator()() noexcept { target.request_stop(); }
};

struct RunCallback {
    std::function<void()> fn;
    void operator()() noexcept
    {
        // An empty function may be registered; it then does nothing when stop is requested.
        if (fn) fn();
    }
};

} // namespace

struct CancelToken::State {
    std::stop_source source;
    // Keeps the link to the parent alive as long as this token lives; dropping it unregisters
    // from the parent, so long-lived parents do not collect dead children.
    std::unique_ptr<std::stop_callback<ForwardStop>> parentLink;
};

struct CancelToken::Registration::Impl {
    // A std::stop_callback built on an already stopped token runs its callback in the constructor,
    // which is how an already cancelled token calls it on the registering thread.
    std::stop_callback<RunCallback> callback;
    Impl(std::stop_token token, std::function<void()> fn)
        : callback(std::move(token), RunCallback{std::move(fn)})
    {
    }
};

CancelToken::CancelToken()
    : state_(std::make_shared<State>())
{
}

CancelToken::CancelToken(std::shared_ptr<State> state)
    : state_(std::move(state))
{
}

void CancelToken::cancel() const { state_->source.request_stop(); }

bool CancelToken::isCancelled() const noexcept { return state_->source.stop_requested(); }

void CancelToken::throwIfCancelled() const
{
    if (isCancelled()) throw CancellationError();
}

CancelToken CancelToken::child() const
{
    auto state = std::make_shared<State>();
    // If the parent is already cancelled, building this stop_callback runs ForwardStop at once, so
    // the child starts out cancelled.
    state->parentLink =
        std::make_unique<std::stop_callback<ForwardStop>>(state_->source.get_token(), ForwardStop{state->source});
    return CancelToken(std::move(state));
}

CancelToken::Registration CancelToken::onCancel(std::function<void()> callback) const
{
    return Registration(std::make_unique<Registration::Impl>(state_->source.get_token(), std::move(callback)));
}

CancelToken::Registration::Registration() noexcept = default;
CancelToken::Registration::Registration(std::unique_ptr<Impl> impl) noexcept
    : impl_(std::move(impl))
{
}
CancelToken::Registration::Registration(Registration&&) noexcept = default;
CancelToken::Registration& CancelToken::Registration::operator=(Registration&& other) noexcept
{
    // Self-assignment is skipped so a Registration does not remove its own callback; otherwise the
    // old callback is removed first, waiting if it is running elsewhere.
    if (this != &other) {
        reset();
        impl_ = std::move(other.impl_);
    }
    return *this;
}
CancelToken::Registration::~Registration() = default;

// Destroying a std::stop_callback deregisters it and blocks until a run of it on another thread
// returns.
void CancelToken::Registration::reset() noexcept { impl_.reset(); }

} // namespace plat

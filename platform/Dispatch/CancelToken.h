#pragma once
// CancelToken: cooperative cancellation shared between a task and whoever may stop it.
//
// A CancelToken is a cheap handle (copies share one state). cancel() may be called from any
// thread, any number of times; only the first call does anything. child() gives a token that is
// cancelled together with this one but can also be cancelled alone.
//
// onCancel(fn) registers a callback and returns a Registration. The callback runs exactly once:
// on the thread that calls cancel(), or at once on the registering thread when the token is
// already cancelled. Destroying (or reset()ing) the Registration removes the callback; if the
// callback is running on another thread at that moment, the destructor waits for it to finish,
// so whatever it captured may be freed right after. Callbacks must not throw, must be short, and
// must not wait for the thread that removes them. A callback that touches an object bound to
// another thread (a QNetworkReply) posts to that object's thread, e.g.
// QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection).
//
// Code that finds its token cancelled throws CancellationError (throwIfCancelled()), which callers
// tell apart from the component's own failures.
#include <exception>
#include <functional>
#include <memory>

namespace plat {

class CancellationError : public std::exception {
public:
    const char* what() const noexcept override;
};

class CancelToken {
public:
    class Registration;

    CancelToken();

    void cancel() const;
    bool isCancelled() const noexcept;
    // Throws CancellationError when cancelled.
    void throwIfCancelled() const;

    // A token cancelled when this one is (at once if this one already is); cancelling the child
    // leaves this one alone.
    CancelToken child() const;

    [[nodiscard]] Registration onCancel(std::function<void()> callback) const;

    friend bool operator==(const CancelToken& a, const CancelToken& b) noexcept { return a.state_ == b.state_; }

private:
    struct State;
    explicit CancelToken(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

class CancelToken::Registration {
public:
    Registration() noexcept;
    Registration(Registration&&) noexcept;
    Registration& operator=(Registration&&) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();

    // Removes the callback now (waiting for it if it is running on another thread).
    void reset() noexcept;
    explicit operator bool() const noexcept { return static_cast<bool>(impl_); }

private:
    friend class CancelToken;
    struct Impl;
    explicit Registration(std::unique_ptr<Impl> impl) noexcept;
    std::unique_ptr<Impl> impl_;
};

} // namespace plat

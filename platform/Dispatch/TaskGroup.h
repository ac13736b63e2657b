#pragma once
// TaskGroup<T>: runs child coroutines together and hands their results back in the order they
// finish.
//
// add(callable) starts a child at once on the calling thread; the callable takes the group's
// child CancelToken and returns QCoro::Task<T>, and is kept alive until the child ends. `co_await
// group.next()` yields the next finished result, std::nullopt once every added child has been
// handed back, and rethrows a child's exception (that child then counts as handed back).
// cancelAll() cancels every child's token (so does cancelling the parent token given at
// construction, and destroying the group). waitForAll() waits for every child to end, dropping
// results. One coroutine awaits a group at a time; use it from one thread (the main thread).
#include "platform/Dispatch/AsyncEvent.h"
#include "platform/Dispatch/CancelToken.h"

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace plat {

template <class T>
class TaskGroup {
public:
    explicit TaskGroup(CancelToken parent = CancelToken())
        : state_(std::make_shared<State>(parent.child()))
    {
    }
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;
    ~TaskGroup() { state_->token.cancel(); }

    CancelToken token() const { return state_->token; }

    template <class F>
    void add(F&& callable)
    {
        {
            std::lock_guard lock(state_->mutex);
            ++state_->outstanding;
        }
        auto fn = std::make_shared<std::decay_t<F>>(std::forward<F>(callable));
        runChild(state_, std::move(fn));
    }

    QCoro::Task<std::optional<T>> next()
    {
        auto state = state_;
        std::optional<std::variant<T, std::exception_ptr>> outcome;
        while (!takeFinished(*state, outcome)) co_await state->changed.wait();
        if (!outcome) co_return std::nullopt;
        if (outcome->index() == 1) std::rethrow_exception(std::get<1>(*outcome));
        co_return std::optional<T>(std::move(std::get<0>(*outcome)));
    }

    QCoro::Task<> waitForAll()
    {
        auto state = state_;
        while (!dropFinished(*state)) co_await state->changed.wait();
    }

    void cancelAll() { state_->token.cancel(); }
    // Children added and not yet handed back by next().
    std::size_t size() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->outstanding;
    }

private:
    struct State {
        explicit State(CancelToken t)
            : token(std::move(t))
        {
        }
        CancelToken token;
        std::mutex mutex;
        std::size_t outstanding = 0;
        std::deque<std::variant<T, std::exception_ptr>> finished;
        AsyncEvent changed;
    };

    // True when next() can answer: with a finished child's outcome, or with none left.
    static bool takeFinished(State& state, std::optional<std::variant<T, std::exception_ptr>>& outcome)
    {
        std::lock_guard lock(state.mutex);
        if (!state.finished.empty()) {
            outcome.emplace(std::move(state.finished.front()));
            state.finished.pop_front();
            --state.outstanding;
            return true;
        }
        return state.outstanding == 0;
    }

    // Drops finished outcomes; true when no child is left.
    static bool dropFinished(State& state)
    {
        std::lock_guard lock(state.mutex);
        state.outstanding -= state.finished.size();
        state.finished.clear();
        return state.outstanding == 0;
    }

    template <class Fn>
    static QCoro::Task<> runChild(std::shared_ptr<State> state, std::shared_ptr<Fn> fn)
    {
        std::variant<T, std::exception_ptr> outcome{std::exception_ptr()};
        try {
            outcome.template emplace<T>(co_await (*fn)(state->token));
        } catch (...) {
            outcome.template emplace<std::exception_ptr>(std::current_exception());
        }
        {
            std::lock_guard lock(state->mutex);
            state->finished.push_back(std::move(outcome));
        }
        state->changed.set();
    }

    std::shared_ptr<State> state_;
};

} // namespace plat

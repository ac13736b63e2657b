#pragma once
// How a test awaits a coroutine it starts: the outcome (value or exception, and whether it ended)
// is written into a shared record the test polls while the event loop runs.
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace vezl::test {

struct Unit { };

template <typename T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;

    // The error as an E, kept until the next call on this thread; null for another error.
    template <typename E>
    const E* errorAs() const
    {
        if (!error) return nullptr;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            static thread_local std::optional<E> kept;
            kept.emplace(e);
            return &*kept;
        } catch (...) {
        }
        return nullptr;
    }

    template <typename E>
    bool threw() const
    {
        return errorAs<E>() != nullptr;
    }
};

template <typename T>
QCoro::Task<> captureInto(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        outcome->value = co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

inline QCoro::Task<> captureInto(QCoro::Task<> task, std::shared_ptr<Outcome<Unit>> outcome)
{
    try {
        co_await std::move(task);
        outcome->value = Unit{};
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

// Starts the task now; its outcome fills in as the event loop runs.
template <typename T>
std::shared_ptr<Outcome<T>> startCapture(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<Outcome<T>>();
    captureInto(std::move(task), outcome);
    return outcome;
}

inline std::shared_ptr<Outcome<Unit>> startCapture(QCoro::Task<> task)
{
    auto outcome = std::make_shared<Outcome<Unit>>();
    captureInto(std::move(task), outcome);
    return outcome;
}

} // namespace vezl::test

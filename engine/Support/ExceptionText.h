#pragma once
// The text of an error caught as a pointer (a pool job's or a task's), for log lines and the
// load failures the facade publishes.
#include <exception>
#include <string>

namespace brisen {

inline std::string exceptionText(const std::exception_ptr& error)
{
    if (!error) return "unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace brisen

#pragma once
// TimeoutError: thrown by withTimeout() when the time ran out before the work ended.
#include <exception>

namespace plat {

class TimeoutError : public std::exception {
public:
    const char* what() const noexcept override;
};

} // namespace plat

/*
 * An exception that records which socket call failed, socket(), bind(), listen() or getsockname(),
 * together with its errno. The constructor builds the what() text once through describe(), and
 * kind() and errnoValue() return both values for callers that branch on them.
 */
#pragma once

#include <stdexcept>
#include <string>

namespace brisen {

// Why the loopback server could not start listening; errnoValue is the failed call's errno.
class HLSLocalServerError : public std::runtime_error {
public:
    enum class Kind { socketCreate, bind, listen, getsockname };

    HLSLocalServerError(Kind kind, int errnoValue)
        : std::runtime_error(describe(kind, errnoValue))
        , kind_(kind)
        , errno_(errnoValue)
    {
    }

    Kind kind() const { return kind_; }
    int errnoValue() const { return errno_; }

    static std::string describe(Kind kind, int errnoValue)
    {
        // The array is indexed by the enum's value, so its order must follow Kind's declaration
        // order; for example, Kind::listen is 2 and picks "listen()".
        static constexpr const char* kCalls[] = {"socket()", "bind()", "listen()", "getsockname()"};
        return std::string("HLSLocalServer: ") + kCalls[static_cast<int>(kind)] +
            " failed (errno=" + std::to_string(errnoValue) + ")";
    }

private:
    Kind kind_;
    int errno_;
};

} // namespace brisen

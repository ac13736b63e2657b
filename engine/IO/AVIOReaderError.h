/*
 * Declares the I/O error type, comparable and hashable by kind alone so errors can key unordered
 * containers.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

namespace brisen {

// The error of the engine's FFmpeg I/O providers.
class AVIOReaderError : public std::runtime_error {
public:
    enum class Kind { allocationFailed, noResponse, requestTimeout };

    explicit AVIOReaderError(Kind kind);

    Kind kind() const { return kind_; }
    static std::string description(Kind kind);

    // Equality ignores the message, which follows from the kind anyway.
    bool operator==(const AVIOReaderError& other) const { return kind_ == other.kind_; }

private:
    Kind kind_;
};

} // namespace brisen

template <>
struct std::hash<brisen::AVIOReaderError> {
    size_t operator()(const brisen::AVIOReaderError& e) const noexcept
    {
        // Hashes the kind's underlying integer, consistent with operator==.
        return std::hash<int>()(static_cast<int>(e.kind()));
    }
};

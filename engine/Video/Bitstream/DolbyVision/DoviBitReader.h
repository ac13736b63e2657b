#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace brisen::dovi {

// Thrown by the RPU reader and parser on malformed input; the parser's callers get it as a
// failed parse, never as a crash.
class DoviError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads bits most significant first from a byte span it does not own. Every read past the end
// throws DoviError.
class DoviBitReader {
public:
    explicit DoviBitReader(std::span<const uint8_t> bytes, size_t bitLimit = SIZE_MAX);

    uint64_t u(int n); // n <= 64
    int64_t s(int n);  // two's complement, n <= 64
    uint64_t ue();     // Exp-Golomb, at most 32 leading zeros
    int64_t se();
    bool flag() { return u(1) != 0; }

    size_t position() const { return position_; }
    void seek(size_t bit) { position_ = bit; }
    size_t bitsLeft() const { return limit_ - position_; }
    // Zero bits up to the next byte boundary; throws when one of them is set.
    void alignZero(const char* what);

private:
    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
    size_t limit_;
};

} // namespace brisen::dovi

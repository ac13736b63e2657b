#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brisen::dovi {

// Writes bits most significant first into a growing byte vector.
class DoviBitWriter {
public:
    void u(uint64_t value, int n);
    void s(int64_t value, int n) { u(uint64_t(value), n); }
    void ue(uint64_t value);
    void se(int64_t value);
    void flag(bool value) { u(value ? 1 : 0, 1); }
    // `bitCount` bits taken from the front of `bytes`.
    void bits(std::span<const uint8_t> bytes, size_t bitCount);
    void alignZero();

    size_t bitCount() const { return bitCount_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t bitCount_ = 0;
};

} // namespace brisen::dovi

/*
 * A bit reader over a borrowed span that stops at the smaller of bitLimit and the span's length in
 * bits. Every field read goes through u, which checks the remaining bits first, so the signed and
 * Exp-Golomb readers share its bounds check.
 */
#include "engine/Video/Bitstream/DolbyVision/DoviBitReader.h"

#include <algorithm>
#include <string>

namespace brisen::dovi {

DoviBitReader::DoviBitReader(std::span<const uint8_t> bytes, size_t bitLimit)
    : bytes_(bytes)
    , limit_(std::min(bitLimit, bytes.size() * 8))
{
}

uint64_t DoviBitReader::u(int n)
{
    if (n < 0 || n > 64 || size_t(n) > bitsLeft()) throw DoviError("RPU ends inside a field");
    uint64_t value = 0;
    for (int i = 0; i < n; ++i, ++position_)
        value = (value << 1) | ((bytes_[position_ / 8] >> (7 - position_ % 8)) & 1u);
    return value;
}

int64_t DoviBitReader::s(int n)
{
    const uint64_t raw = u(n);
    // n = 4 and raw 1110 (14): the sign bit 8 is set, so the result is 14 - 16 = -2.
    if (n == 0 || n == 64) return int64_t(raw);
    const uint64_t sign = uint64_t(1) << (n - 1);
    return raw & sign ? int64_t(raw) - int64_t(sign << 1) : int64_t(raw);
}

uint64_t DoviBitReader::ue()
{
    int zeros = 0;
    while (u(1) == 0) {
        if (++zeros > 32) throw DoviError("Exp-Golomb code longer than 32 bits");
    }
    // Bits 00101 give two zeros and the suffix 01, so the value is 3 + 1 = 4. The se mapping below
    // then turns 3 into 2 and 4 into -2.
    return (uint64_t(1) << zeros) - 1 + u(zeros);
}

int64_t DoviBitReader::se()
{
    const uint64_t k = ue();
    return k % 2 ? int64_t((k + 1) / 2) : -int64_t(k / 2);
}

void DoviBitReader::alignZero(const char* what)
{
    while (position_ % 8 != 0)
        if (u(1) != 0) throw DoviError(std::string("non-zero ") + what);
}

} // namespace brisen::dovi

/*
 * A bit writer that appends a zero byte whenever the bit count reaches a byte boundary and ORs
 * each set bit into the last byte. The other writers all go through u.
 */
#include "engine/Video/Bitstream/DolbyVision/DoviBitWriter.h"

namespace brisen::dovi {

void DoviBitWriter::u(uint64_t value, int n)
{
    for (int i = n - 1; i >= 0; --i) {
        if (bitCount_ % 8 == 0) bytes_.push_back(0);
        if ((value >> i) & 1u) bytes_.back() |= uint8_t(0x80u >> (bitCount_ % 8));
        ++bitCount_;
    }
}

void DoviBitWriter::ue(uint64_t value)
{
    // With value 4, v is 5 (101) and width is 2, so 00 is written and then 101.
    const uint64_t v = value + 1;
    int width = 0;
    while (width < 64 && (v >> width) > 1) ++width;
    u(0, width);
    u(v, width + 1);
}

// A positive v maps to 2v - 1 and any other v to -2v: 2 gives 3, -2 gives 4, and 0 gives 0.
void DoviBitWriter::se(int64_t value) { ue(value > 0 ? uint64_t(value) * 2 - 1 : uint64_t(-value) * 2); }

void DoviBitWriter::bits(std::span<const uint8_t> bytes, size_t bitCount)
{
    for (size_t i = 0; i < bitCount; ++i) u((bytes[i / 8] >> (7 - i % 8)) & 1u, 1);
}

void DoviBitWriter::alignZero()
{
    while (bitCount_ % 8 != 0) u(0, 1);
}

} // namespace brisen::dovi

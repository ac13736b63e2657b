/*
 * A table-driven CRC whose table is built at compile time. Each entry is a byte value moved to the
 * top bits and run through eight polynomial steps, and doviCrc32 folds in one input byte per
 * lookup.
 */
#include "engine/Video/Bitstream/DolbyVision/DoviCrc32.h"

#include <array>

namespace brisen::dovi {

namespace {

constexpr std::array<uint32_t, 256> makeTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k) c = c & 0x80000000u ? (c << 1) ^ 0x04C11DB7u : c << 1;
        table[i] = c;
    }
    return table;
}

constexpr auto kTable = makeTable();

} // namespace

uint32_t doviCrc32(std::span<const uint8_t> bytes)
{
    // An empty span returns the initial value 0xFFFFFFFF unchanged.
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : bytes) crc = (crc << 8) ^ kTable[((crc >> 24) ^ b) & 0xFF];
    return crc;
}

} // namespace brisen::dovi

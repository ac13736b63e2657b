#pragma once

#include <cstdint>
#include <span>

namespace brisen::dovi {

// CRC-32/MPEG-2: polynomial 0x04C11DB7, most significant bit first, initial 0xFFFFFFFF, no
// final XOR. The check value of "123456789" is 0x0376E6E7.
uint32_t doviCrc32(std::span<const uint8_t> bytes);

} // namespace brisen::dovi

#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace brisen::dovi {

// HEVC emulation prevention for RPU payloads.
struct DoviNalFraming {
    // Drops each 0x03 that follows two zero bytes; the zero count restarts after it.
    static std::vector<uint8_t> unescape(std::span<const uint8_t> escaped);
    // Inserts 0x03 before any byte 0x00..0x03 that follows two zero bytes, up to the last byte.
    static std::vector<uint8_t> escape(std::span<const uint8_t> payload);
};

} // namespace brisen::dovi

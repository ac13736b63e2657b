#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace brisen {

// The kind of a live segment, told by its leading bytes.
enum class LiveSegmentFormat {
    transportStream, // 0x47, the transport stream sync byte
    rawADTS,         // the ADTS sync word with layer 0: 0xFF then 0xF0, 0xF1, 0xF8 or 0xF9
    id3Tagged,       // "ID3": packed audio behind an ID3v2 tag
};

// Looks at the first three bytes at most; none for anything else, empty bytes included.
std::optional<LiveSegmentFormat> classifyLiveSegment(std::span<const std::uint8_t> bytes);

} // namespace brisen

#pragma once
// PackedAudioID3: the programme-clock timestamp of a packed-audio segment, read from the PRIV
// frame owned by "com.apple.streaming.transportStreamTimestamp" in the ID3v2.3 or ID3v2.4 tag
// at its start. Only the first 4,096 bytes are looked at; every size and offset is tested
// against the bytes present, so a malformed tag ends the search with none.
//
// Pure functions, any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace brisen::PackedAudioID3 {

inline constexpr std::size_t kSearchBytes = 4096;

// The 33-bit timestamp in 90 kHz ticks (0 to 2^33 - 1), or none.
std::optional<std::int64_t> transportStreamTimestamp90k(std::span<const std::uint8_t> segment);

// The timestamp of one PRIV frame's body (owner, a zero byte, at least 8 bytes), or none.
std::optional<std::int64_t> appleTimestamp(std::span<const std::uint8_t> privBody);

// The 28-bit syncsafe integer at `offset`; none when fewer than 4 bytes follow or one of them
// has bit 7 set.
std::optional<std::uint32_t> syncsafe32(std::span<const std::uint8_t> bytes, std::size_t offset);

// The big-endian 32-bit integer at `offset`; 0 when fewer than 4 bytes follow.
std::uint32_t plain32(std::span<const std::uint8_t> bytes, std::size_t offset);

} // namespace brisen::PackedAudioID3

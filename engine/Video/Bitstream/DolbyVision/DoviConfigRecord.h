#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brisen::dovi {

// The Dolby Vision decoder configuration record: the 24-byte body of an MP4 `dvcC` / `dvvC`
// box, and FFmpeg's 8-byte in-memory form (one byte per field, version first).
struct DoviConfigRecord {
    uint8_t versionMajor = 1, versionMinor = 0;
    uint8_t profile = 0, level = 0;
    bool rpuPresent = true, elPresent = false, blPresent = true;
    uint8_t blSignalCompatibilityId = 0;
    uint8_t mdCompression = 0;
    bool operator==(const DoviConfigRecord&) const = default;

    // From the ISO form (at least 5 bytes; 4 gives compatibility 0).
    static std::optional<DoviConfigRecord> fromBytes(std::span<const uint8_t> bytes);
    // From FFmpeg's AVDOVIDecoderConfigurationRecord bytes (at least 8).
    static std::optional<DoviConfigRecord> fromFFmpegRecord(std::span<const uint8_t> bytes);

    std::array<uint8_t, 24> toBytes() const;
    std::array<uint8_t, 8> toFFmpegRecord() const;

    // After dropping the enhancement layer: profile 8, no EL, compatibility 1 (HDR10 base).
    DoviConfigRecord convertedToProfile81() const;

    // "dvcC" up to profile 7, "dvvC" for 8 to 10, "dvwC" above.
    std::string boxType() const;
    // The whole 32-byte box: size, type, record.
    std::vector<uint8_t> box() const;
};

} // namespace brisen::dovi

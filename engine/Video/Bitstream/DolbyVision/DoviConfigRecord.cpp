/*
 * Converts the Dolby Vision configuration record between FFmpeg's one-byte-per-field form and the
 * packed ISO body. It also wraps the packed body in a 32-byte box whose type follows the profile.
 */
#include "engine/Video/Bitstream/DolbyVision/DoviConfigRecord.h"

namespace brisen::dovi {

std::optional<DoviConfigRecord> DoviConfigRecord::fromBytes(std::span<const uint8_t> b)
{
    if (b.size() < 4) return std::nullopt;
    DoviConfigRecord r;
    r.versionMajor = b[0];
    r.versionMinor = b[1];
    // The profile is the top 7 bits of byte 2, and the level is byte 2's low bit followed by byte
    // 3's top 5 bits. Bytes 0x10 0x35 give profile 8 and level 6, with rpu and bl present and el
    // absent.
    r.profile = uint8_t(b[2] >> 1);
    r.level = uint8_t((b[2] & 1) << 5 | b[3] >> 3);
    r.rpuPresent = b[3] & 4;
    r.elPresent = b[3] & 2;
    r.blPresent = b[3] & 1;
    if (b.size() >= 5) {
        r.blSignalCompatibilityId = uint8_t(b[4] >> 4);
        r.mdCompression = uint8_t((b[4] >> 2) & 3);
    }
    return r;
}

std::optional<DoviConfigRecord> DoviConfigRecord::fromFFmpegRecord(std::span<const uint8_t> b)
{
    if (b.size() < 8) return std::nullopt;
    // Byte 7 is the compatibility id; this form does not carry mdCompression, so it is set to 0.
    return DoviConfigRecord{b[0], b[1], b[2], b[3], b[4] != 0, b[5] != 0, b[6] != 0, b[7], 0};
}

std::array<uint8_t, 24> DoviConfigRecord::toBytes() const
{
    std::array<uint8_t, 24> out{};
    out[0] = versionMajor;
    out[1] = versionMinor;
    out[2] = uint8_t((profile & 0x7F) << 1 | ((level >> 5) & 1));
    out[3] = uint8_t((level & 0x1F) << 3 | (rpuPresent ? 4 : 0) | (elPresent ? 2 : 0) | (blPresent ? 1 : 0));
    // Only the first five bytes carry fields; the other 19 stay zero.
    out[4] = uint8_t((blSignalCompatibilityId & 0xF) << 4 | (mdCompression & 3) << 2);
    return out;
}

std::array<uint8_t, 8> DoviConfigRecord::toFFmpegRecord() const
{
    return {versionMajor,       versionMinor,           profile, level, uint8_t(rpuPresent), uint8_t(elPresent),
            uint8_t(blPresent), blSignalCompatibilityId};
}

DoviConfigRecord DoviConfigRecord::convertedToProfile81() const
{
    // Version, level and the RPU and base-layer flags are kept as they were.
    DoviConfigRecord r = *this;
    r.profile = 8;
    r.elPresent = false;
    r.blSignalCompatibilityId = 1;
    return r;
}

std::string DoviConfigRecord::boxType() const { return profile <= 7 ? "dvcC" : profile <= 10 ? "dvvC" : "dvwC"; }

std::vector<uint8_t> DoviConfigRecord::box() const
{
    // The size is 32 in big-endian order: 4 size bytes, 4 type bytes and the 24-byte body.
    std::vector<uint8_t> out{0, 0, 0, 32};
    const std::string type = boxType();
    out.insert(out.end(), type.begin(), type.end());
    const auto body = toBytes();
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

} // namespace brisen::dovi

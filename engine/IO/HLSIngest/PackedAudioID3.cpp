/*
 * Walks the ID3v2 tag at a segment's start frame by frame, bounded by the tag size and the bytes
 * present, and takes the timestamp from the first PRIV frame that yields one. The size readers
 * return none or 0 rather than read past the span.
 */
#include "engine/IO/HLSIngest/PackedAudioID3.h"

#include <algorithm>
#include <string_view>

namespace brisen::PackedAudioID3 {

namespace {

constexpr std::string_view kOwner = "com.apple.streaming.transportStreamTimestamp";

bool fourBytesAt(std::span<const std::uint8_t> b, std::size_t offset)
{
    return offset <= b.size() && b.size() - offset >= 4;
}

// Where the first frame starts, or none for a malformed extended header.
std::optional<std::uint64_t> firstFrame(std::span<const std::uint8_t> b, int version, std::uint64_t end)
{
    // Flag bit 0x40 marks an extended header; without one, the first frame follows the 10-byte tag
    // header.
    if ((b[5] & 0x40) == 0) return 10;
    if (version == 4) {
        const auto extended = syncsafe32(b, 10);
        if (!extended) return std::nullopt;
        // In 2.4 the syncsafe size counts the whole extended header; sizes below 7 put the first
        // frame at 16.
        return *extended < 7 ? 16 : 10 + std::uint64_t{*extended};
    }
    // In 2.3 the size field excludes its own 4 bytes, hence 14 plus the value, and that field must
    // lie inside the tag.
    if (end < 14) return std::nullopt;
    return 14 + std::uint64_t{plain32(b, 10)};
}

std::optional<std::uint64_t> frameSize(std::span<const std::uint8_t> b, int version, std::size_t p)
{
    if (version == 4) return syncsafe32(b, p + 4);
    return plain32(b, p + 4);
}

} // namespace

std::optional<std::int64_t> transportStreamTimestamp90k(std::span<const std::uint8_t> segment)
{
    const auto b = segment.first(std::min(segment.size(), kSearchBytes));
    if (b.size() < 10 || b[0] != 'I' || b[1] != 'D' || b[2] != '3') return std::nullopt;
    const int version = b[3];
    if ((version != 3 && version != 4) || (b[5] & 0x80) != 0) return std::nullopt;
    const auto tagSize = syncsafe32(b, 6);
    if (!tagSize) return std::nullopt;
    // The tag ends after its 10-byte header plus the syncsafe size, clamped to the bytes searched.
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{*tagSize} + 10, b.size());
    auto p = firstFrame(b, version, end);
    // A zero byte where a frame ID should be starts padding and ends the walk.
    while (p && *p + 10 <= end && b[*p] != 0) {
        const auto at = static_cast<std::size_t>(*p);
        const auto size = frameSize(b, version, at);
        // A zero-size or overrunning frame ends the search with none rather than being skipped.
        if (!size || *size == 0 || *p + 10 + *size > end) return std::nullopt;
        const bool priv = b[at] == 'P' && b[at + 1] == 'R' && b[at + 2] == 'I' && b[at + 3] == 'V';
        if (priv)
            if (const auto stamp = appleTimestamp(b.subspan(at + 10, static_cast<std::size_t>(*size)))) return stamp;
        *p += 10 + *size;
    }
    return std::nullopt;
}

std::optional<std::int64_t> appleTimestamp(std::span<const std::uint8_t> privBody)
{
    const auto zero = std::find(privBody.begin(), privBody.end(), std::uint8_t{0});
    if (zero == privBody.end()) return std::nullopt;
    const auto ownerLength = static_cast<std::size_t>(zero - privBody.begin());
    // Malformed UTF-8 would decode to replacement characters, which never match the owner.
    const std::string_view owner(reinterpret_cast<const char*>(privBody.data()), ownerLength);
    if (owner != kOwner || privBody.size() - ownerLength - 1 < 8) return std::nullopt;
    const auto stamp = privBody.subspan(ownerLength + 1, 8);
    // Bit 0 of the fourth byte becomes bit 32, e.g. 00 00 00 01 00 00 00 10 gives 2^32 + 16.
    return (std::int64_t{stamp[3] & 1} << 32) | std::int64_t{plain32(stamp, 4)};
}

std::optional<std::uint32_t> syncsafe32(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    if (!fourBytesAt(bytes, offset)) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (bytes[offset + i] & 0x80) return std::nullopt;
        // Each byte adds seven bits, most significant first: 00 00 02 01 gives 2*128 + 1 = 257.
        value = (value << 7) | bytes[offset + i];
    }
    return value;
}

std::uint32_t plain32(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    if (!fourBytesAt(bytes, offset)) return 0;
    return (std::uint32_t{bytes[offset]} << 24) | (std::uint32_t{bytes[offset + 1]} << 16) |
        (std::uint32_t{bytes[offset + 2]} << 8) | bytes[offset + 3];
}

} // namespace brisen::PackedAudioID3

/*
 * Walks the gzip member header, checking only bounds, magic and method, and returns where the
 * compressed body begins.
 */
#include "platform/Compression/GzipHeader.h"

#include <algorithm>
#include <iterator>

namespace plat {

namespace {

enum Flag : std::uint8_t {
    fhcrc = 0x02,
    fextra = 0x04,
    fname = 0x08,
    fcomment = 0x10,
};

constexpr std::size_t fixedSize = 10;
constexpr std::uint8_t methodDeflate = 8;

// Index just past the zero byte that ends a header string, or size + 1 when there is none.
std::size_t skipZeroTerminated(std::span<const std::uint8_t> bytes, std::size_t pos)
{
    // Returning size + 1 makes the final pos >= size check in bodyOffset reject the header, even
    // after the CRC skip adds 2.
    if (pos >= bytes.size()) return bytes.size() + 1;
    const auto zero = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.end(), std::uint8_t(0));
    return zero == bytes.end() ? bytes.size() + 1 : static_cast<std::size_t>(std::distance(bytes.begin(), zero)) + 1;
}

} // namespace

bool GzipHeader::hasMagic(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
}

std::optional<std::size_t> GzipHeader::bodyOffset(std::span<const std::uint8_t> bytes)
{
    if (!hasMagic(bytes) || bytes.size() < fixedSize || bytes[2] != methodDeflate) return std::nullopt;
    const std::uint8_t flags = bytes[3];
    std::size_t pos = fixedSize;
    if (flags & fextra) {
        if (pos + 2 > bytes.size()) return std::nullopt;
        // The extra field's length is little-endian: bytes 0x05 0x01 give 5 + 256 = 261, so the
        // walk resumes 263 bytes later.
        pos += 2 + bytes[pos] + 256u * bytes[pos + 1];
    }
    if (flags & fname) pos = skipZeroTerminated(bytes, pos);
    if (flags & fcomment) pos = skipZeroTerminated(bytes, pos);
    if (flags & fhcrc) pos += 2;
    // This also rejects a header that fills the whole input, since a body needs at least one byte.
    if (pos >= bytes.size()) return std::nullopt;
    return pos;
}

} // namespace plat

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace brisen {

// Inflates subtitle packets that a container stored compressed whole (a zlib stream or a gzip
// member), into one bounded flat buffer: it starts at `growthFactor` times the size hint (at
// least `minBuffer`), doubles while the output fills it, and gives up past `maxBytes`. A stream
// that is damaged, truncated or empty gives nothing. The result is exactly the inflated bytes.
class SubtitlePayloadInflater {
public:
    SubtitlePayloadInflater(std::size_t maxBytes, std::size_t minBuffer, int growthFactor);

    // First byte 0x78 and a second byte of 0x01, 0x5E, 0x9C or 0xDA (at least 3 bytes).
    static bool looksLikeZlib(const uint8_t* data, std::size_t size);

    // The raw DEFLATE data between a zlib stream's 2-byte header and 4-byte Adler-32 trailer
    // (the trailer is not checked); the packet size is the hint. Needs at least 7 bytes.
    std::optional<std::vector<uint8_t>> inflateZlibBody(const uint8_t* data, std::size_t size) const;
    // A gzip member (RFC 1952): its header fields are skipped, the CRC-32 and size trailer
    // ignored; the member size is the hint.
    std::optional<std::vector<uint8_t>> inflateGzipBlock(const uint8_t* data, std::size_t size) const;
    // Raw DEFLATE (RFC 1951) of `size` bytes; an empty or negative range gives nothing.
    std::optional<std::vector<uint8_t>> inflateDeflateStream(const uint8_t* data, std::ptrdiff_t size,
                                                             std::size_t sizeHint) const;

private:
    std::size_t maxBytes_;
    std::size_t minBuffer_;
    std::size_t growthFactor_;
};

} // namespace brisen

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace plat {

// The member header of a gzip file (RFC 1952), walked for callers that decode the DEFLATE body
// themselves (Inflater's gzip format leaves the whole member, trailer checks included, to zlib).
class GzipHeader {
public:
    GzipHeader() = delete;

    // Whether the bytes begin with the gzip magic 1f 8b.
    static bool hasMagic(std::span<const std::uint8_t> bytes);

    // Offset of the DEFLATE body: past the 10 fixed bytes and the optional extra field, file
    // name, comment and header CRC that the flags announce; the fields are skipped, never
    // interpreted, and reserved flag bits are ignored. Nothing when the magic is missing, the
    // method is not 8 (deflate), the header is cut short, or no body byte is left after it.
    static std::optional<std::size_t> bodyOffset(std::span<const std::uint8_t> bytes);
};

} // namespace plat

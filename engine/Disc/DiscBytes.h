#pragma once

#include <cstddef>
#include <cstdint>

// Fixed-width integers as disc structures store them: little-endian in ISO 9660 and UDF,
// big-endian in DVD and Blu-ray navigation files. The caller checks that the bytes at `at`
// are there.
namespace brisen::DiscBytes {

constexpr uint16_t le16(const uint8_t* d, size_t at) { return uint16_t(d[at] | d[at + 1] << 8); }

constexpr uint32_t le32(const uint8_t* d, size_t at)
{
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

constexpr uint16_t be16(const uint8_t* d, size_t at) { return uint16_t(d[at] << 8 | d[at + 1]); }

constexpr uint32_t be32(const uint8_t* d, size_t at)
{
    return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | uint32_t(d[at + 3]);
}

} // namespace brisen::DiscBytes

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Fuzz input as patches over a valid disc structure, so mutations reach deep into the parser:
// each patch is [sector selector, offset (2 bytes), length, bytes...].
namespace vezl::fuzz {

inline void applyPatches(std::vector<uint8_t>& image, const std::vector<size_t>& sectors, const uint8_t* data,
                         size_t size)
{
    size_t at = 0;
    while (at + 4 <= size && !sectors.empty()) {
        const size_t sector = sectors[data[at] % sectors.size()];
        const size_t offset = (size_t(data[at + 1]) << 8 | data[at + 2]) % 2048;
        size_t length = data[at + 3] % 64;
        at += 4;
        length = std::min(length, size - at);
        const size_t base = sector * 2048 + offset;
        for (size_t i = 0; i < length && base + i < image.size(); ++i) image[base + i] = data[at + i];
        at += length;
    }
}

} // namespace vezl::fuzz

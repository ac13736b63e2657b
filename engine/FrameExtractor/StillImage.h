#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

namespace brisen {

// The one picture format every still takes: 8-bit RGB with a fourth byte the image ignores
// (bytes R, G, B, X per pixel, rows packed at width × 4 bytes), in the sRGB colour space.
struct StillImage {
    // A null image when the size is not positive or the bytes do not cover it.
    static QImage fromPackedRGBX(int width, int height, std::vector<std::uint8_t> bytes);
    // Copies `height` rows of `width` pixels from rows `stride` bytes apart.
    static QImage fromRows(int width, int height, const std::uint8_t* data, int stride);
};

} // namespace brisen

/*
 * Copies raw RGBX rows into an sRGB-tagged QImage and forces every fourth byte to 0xff. The packed
 * variant first checks that the buffer covers width × 4 × height bytes.
 */
#include "engine/FrameExtractor/StillImage.h"

#include <QColorSpace>

#include <cstring>

namespace brisen {

QImage StillImage::fromPackedRGBX(int width, int height, std::vector<std::uint8_t> bytes)
{
    if (width <= 0 || height <= 0) return {};
    const auto rowBytes = static_cast<std::size_t>(width) * 4;
    // E.g. 2×3 needs 24 bytes: 23 gives a null image, and extra bytes are ignored.
    if (bytes.size() < rowBytes * static_cast<std::size_t>(height)) return {};
    return fromRows(width, height, bytes.data(), static_cast<int>(rowBytes));
}

QImage StillImage::fromRows(int width, int height, const std::uint8_t* data, int stride)
{
    if (width <= 0 || height <= 0 || !data || stride < width * 4) return {};
    QImage image(width, height, QImage::Format_RGBX8888);
    if (image.isNull()) return {};
    for (int y = 0; y < height; ++y) {
        auto* row = image.scanLine(y);
        std::memcpy(row, data + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(width) * 4);
        for (int x = 0; x < width; ++x) row[x * 4 + 3] = 0xff; // the ignored byte, kept opaque
    }
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return image;
}

} // namespace brisen

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brisen {

// One decoded picture, ready for the screen: bi-planar 4:2:0 (a luma plane and an interleaved
// chroma plane at half height), 8-bit (NV12) or 10-bit in 16-bit words (P010), video range.
// Frames come from a VideoFramePool and go back to it when the last reference drops.
class VideoFrame {
public:
    enum class PixelFormat { nv12, p010 };

    // Colour tags as the stream declares them; absent when the stream's value has no tag here.
    struct ColorTags {
        std::optional<std::string> primaries; // "bt709", "bt2020", "p3-d65"
        std::optional<std::string> transfer;  // "bt709", "smpte2084", "arib-std-b67"
        std::optional<std::string> matrix;    // "bt709", "bt2020"
        bool operator==(const ColorTags&) const = default;
    };

    VideoFrame(int width, int height, PixelFormat format);

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat pixelFormat() const { return format_; }
    int bytesPerSample() const { return format_ == PixelFormat::p010 ? 2 : 1; }

    // Plane 0 is luma (height rows), plane 1 interleaved chroma ((height + 1) / 2 rows).
    std::uint8_t* plane(int index) { return data_.data() + offsets_[index]; }
    const std::uint8_t* plane(int index) const { return data_.data() + offsets_[index]; }
    int bytesPerRow(int index) const { return strides_[index]; }
    int rows(int index) const { return index == 0 ? height_ : (height_ + 1) / 2; }

    ColorTags colorTags;
    // Pixel aspect as horizontal:vertical spacing; absent for square pixels.
    std::optional<std::pair<int, int>> pixelAspect;

private:
    int width_;
    int height_;
    PixelFormat format_;
    std::array<int, 2> strides_{};
    std::array<std::size_t, 2> offsets_{};
    std::vector<std::uint8_t> data_;
};

} // namespace brisen

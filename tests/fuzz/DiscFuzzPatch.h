#pragma once

#include "engine/IO/IOReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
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

// The same patches as bytes laid over an image that stays as it is (later ones win), for an
// image too large to copy for every input.
inline std::map<size_t, uint8_t> patchOverlay(size_t imageSize, const std::vector<size_t>& sectors, const uint8_t* data,
                                              size_t size)
{
    std::map<size_t, uint8_t> overlay;
    size_t at = 0;
    while (at + 4 <= size && !sectors.empty()) {
        const size_t sector = sectors[data[at] % sectors.size()];
        const size_t offset = (size_t(data[at + 1]) << 8 | data[at + 2]) % 2048;
        size_t length = data[at + 3] % 64;
        at += 4;
        length = std::min(length, size - at);
        const size_t base = sector * 2048 + offset;
        for (size_t i = 0; i < length && base + i < imageSize; ++i) overlay[base + i] = data[at + i];
        at += length;
    }
    return overlay;
}

// Reads an image with an overlay of patched bytes; the image must outlive the reader.
class PatchedImageReader final : public brisen::IOReader {
public:
    PatchedImageReader(const std::vector<uint8_t>& image, std::map<size_t, uint8_t> overlay)
        : image_(image)
        , overlay_(std::move(overlay))
    {
    }
    int32_t read(uint8_t* buffer, int32_t size) override
    {
        if (buffer == nullptr || size < 1) return -1;
        if (position_ >= image_.size()) return 0;
        const size_t n = std::min(image_.size() - position_, static_cast<size_t>(size));
        std::memcpy(buffer, image_.data() + position_, n);
        for (auto it = overlay_.lower_bound(position_); it != overlay_.end() && it->first < position_ + n; ++it)
            buffer[it->first - position_] = it->second;
        position_ += n;
        return static_cast<int32_t>(n);
    }
    int64_t seek(int64_t offset, int32_t whence) override
    {
        const auto count = static_cast<int64_t>(image_.size());
        if (whence == kSeekSize) return count;
        int64_t target = 0;
        switch (whence) {
        case kSeekSet: target = offset; break;
        case kSeekCur:
            if (__builtin_add_overflow(static_cast<int64_t>(position_), offset, &target))
                target = offset > 0 ? INT64_MAX : -1;
            break;
        case kSeekEnd:
            if (__builtin_add_overflow(count, offset, &target)) target = offset > 0 ? INT64_MAX : -1;
            break;
        default: return -1;
        }
        if (target < 0) return -1;
        position_ = static_cast<size_t>(std::min(target, count));
        return static_cast<int64_t>(position_);
    }
    void close() override { }

private:
    const std::vector<uint8_t>& image_;
    const std::map<size_t, uint8_t> overlay_;
    size_t position_ = 0;
};

} // namespace vezl::fuzz

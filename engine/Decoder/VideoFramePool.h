#pragma once

#include "engine/Decoder/VideoFrame.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace brisen {

// A pool of frames of one size and format. acquire() hands out a frame that returns to the pool
// when its last reference drops (also after the pool is gone: the frame is then simply freed), so
// a decoder allocates nothing per picture once the pool is warm. The pool keeps at least
// `minimumCount` frames ready and makes more while all are taken. Thread-safe.
class VideoFramePool {
public:
    VideoFramePool(int width, int height, VideoFrame::PixelFormat format, std::size_t minimumCount = 6);

    int width() const { return width_; }
    int height() const { return height_; }
    VideoFrame::PixelFormat pixelFormat() const { return format_; }

    std::shared_ptr<VideoFrame> acquire();
    // Frames made since creation (a steady count means the pool is reusing them).
    std::size_t framesCreated() const;

private:
    struct Shelf {
        std::mutex mutex;
        std::vector<std::unique_ptr<VideoFrame>> free;
        std::size_t created = 0;
    };

    int width_;
    int height_;
    VideoFrame::PixelFormat format_;
    std::shared_ptr<Shelf> shelf_;
};

} // namespace brisen

/*
 * Recycles frames through a shared shelf. The pool fills it up front, acquire() takes a frame or
 * makes one, and each handed-out frame's deleter returns it under the shelf's mutex.
 */
#include "engine/Decoder/VideoFramePool.h"

namespace brisen {

VideoFramePool::VideoFramePool(int width, int height, VideoFrame::PixelFormat format, std::size_t minimumCount)
    : width_(width)
    , height_(height)
    , format_(format)
    , shelf_(std::make_shared<Shelf>())
{
    for (std::size_t i = 0; i < minimumCount; ++i)
        shelf_->free.push_back(std::make_unique<VideoFrame>(width, height, format));
    shelf_->created = minimumCount;
}

std::shared_ptr<VideoFrame> VideoFramePool::acquire()
{
    std::unique_ptr<VideoFrame> frame;
    {
        std::lock_guard guard(shelf_->mutex);
        if (!shelf_->free.empty()) {
            frame = std::move(shelf_->free.back());
            shelf_->free.pop_back();
        } else {
            // Counted under the lock, though the frame is built after release.
            ++shelf_->created;
        }
    }
    if (!frame) frame = std::make_unique<VideoFrame>(width_, height_, format_);
    // A recycled frame keeps its old tags until cleared here.
    frame->colorTags = {};
    frame->pixelAspect.reset();
    std::weak_ptr<Shelf> home = shelf_;
    return std::shared_ptr<VideoFrame>(frame.release(), [home](VideoFrame* released) {
        std::unique_ptr<VideoFrame> owned(released);
        // The deleter holds only a weak reference, so once the shelf is gone the frame is simply
        // freed.
        if (const auto shelf = home.lock()) {
            std::lock_guard guard(shelf->mutex);
            shelf->free.push_back(std::move(owned));
        }
    });
}

std::size_t VideoFramePool::framesCreated() const
{
    std::lock_guard guard(shelf_->mutex);
    return shelf_->created;
}

} // namespace brisen

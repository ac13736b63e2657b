#include "engine/Renderer/SampleBufferDisplayLayer.h"

#include "platform/Media/VideoSurface.h"

namespace brisen {

SampleBufferDisplayLayer::SampleBufferDisplayLayer(plat::VideoSurface& surface)
    : surface_(surface)
{
}

VideoQueueTarget::Status SampleBufferDisplayLayer::status() const
{
    std::lock_guard guard(mutex_);
    return status_;
}

std::optional<std::string> SampleBufferDisplayLayer::error() const
{
    std::lock_guard guard(mutex_);
    return error_;
}

bool SampleBufferDisplayLayer::isReadyForMoreMediaData() const
{
    std::lock_guard guard(mutex_);
    return status_ != Status::failed && queue_.size() < kReadyDepth;
}

void SampleBufferDisplayLayer::enqueue(const QVideoFrame& frame, std::optional<double> pts)
{
    if (!frame.isValid()) {
        fail("invalid picture");
        return;
    }
    bool immediate = false;
    {
        std::lock_guard guard(mutex_);
        if (status_ == Status::failed) return;
        status_ = Status::rendering;
        queue_.push_back({frame, pts});
        immediate = !timebase_;
    }
    if (immediate) presentDue();
}

void SampleBufferDisplayLayer::presentDue()
{
    Timebase timebase;
    {
        std::lock_guard guard(mutex_);
        timebase = timebase_;
    }
    const std::optional<double> now = timebase ? std::optional<double>(timebase()) : std::nullopt;
    std::optional<Queued> due;
    std::lock_guard guard(mutex_);
    while (!queue_.empty() && (!now || !queue_.front().pts || *queue_.front().pts <= *now)) {
        due = std::move(queue_.front());
        queue_.pop_front();
    }
    if (!due) return;
    ++presented_;
    lastPresented_ = due->pts;
    // Handed on under the lock, so a flush (a seek) cannot fall between taking the picture and
    // handing it to the hub, which would show it after the pictures of the new position.
    surface_.present(due->frame);
}

void SampleBufferDisplayLayer::flush(bool removingDisplayedImage)
{
    {
        std::lock_guard guard(mutex_);
        queue_.clear();
        status_ = Status::unknown;
        error_.reset();
        // A picture handed over but not yet on screen belongs to what is flushed: after a seek
        // it would show the old position once more.
        surface_.withdrawPending();
    }
    if (removingDisplayedImage) surface_.clear();
}

void SampleBufferDisplayLayer::setTimebase(Timebase timebase)
{
    std::lock_guard guard(mutex_);
    timebase_ = std::move(timebase);
}

void SampleBufferDisplayLayer::fail(const std::string& reason)
{
    std::lock_guard guard(mutex_);
    status_ = Status::failed;
    error_ = reason;
    queue_.clear();
}

std::uint64_t SampleBufferDisplayLayer::framesPresented() const
{
    std::lock_guard guard(mutex_);
    return presented_;
}

std::optional<double> SampleBufferDisplayLayer::lastPresentedTime() const
{
    std::lock_guard guard(mutex_);
    return lastPresented_;
}

} // namespace brisen

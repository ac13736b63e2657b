#pragma once

#include "engine/Renderer/VideoQueueTarget.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace plat {
class VideoSurface;
}

namespace brisen {

// The software path's display layer: a bounded queue of pictures in presentation order that
// hands each to the frame hub (plat::VideoSurface) when its time comes on the timebase (the
// render synchroniser's clock). Without a timebase a picture is shown as soon as it is enqueued.
// presentDue() shows the newest picture whose time has come and drops the older ones; the
// synchroniser's ticks call it.
//
// Threads: every call is safe from any thread. The surface must outlive the layer.
class SampleBufferDisplayLayer final : public VideoQueueTarget {
public:
    // Seconds on the media timeline; called under no lock of the layer.
    using Timebase = std::function<double()>;

    // Pictures held while waiting for their time before the layer reports it wants no more.
    static constexpr std::size_t kReadyDepth = 8;

    explicit SampleBufferDisplayLayer(plat::VideoSurface& surface);

    Status status() const override;
    std::optional<std::string> error() const override;
    bool isReadyForMoreMediaData() const override;
    void enqueue(const QVideoFrame& frame, std::optional<double> pts) override;
    void flush(bool removingDisplayedImage = false) override;

    void setTimebase(Timebase timebase);
    void presentDue();

    // Marks the queue failed (an invalid picture does it too); flush() leaves the state.
    void fail(const std::string& reason);

    std::uint64_t framesPresented() const;
    std::optional<double> lastPresentedTime() const;

private:
    struct Queued {
        QVideoFrame frame;
        std::optional<double> pts;
    };

    plat::VideoSurface& surface_;
    mutable std::mutex mutex_;
    // Guarded by mutex_:
    std::deque<Queued> queue_;
    Timebase timebase_;
    Status status_ = Status::unknown;
    std::optional<std::string> error_;
    std::uint64_t presented_ = 0;
    std::optional<double> lastPresented_;
};

} // namespace brisen

#pragma once

#include <QVideoFrame>

#include <optional>
#include <string>

namespace brisen {

// What the sample-buffer renderer enqueues pictures on: the display layer's video queue.
// Pictures arrive in presentation order, each with its time in seconds (none when unknown).
// Any thread.
class VideoQueueTarget {
public:
    enum class Status { unknown, rendering, failed };

    virtual ~VideoQueueTarget() = default;

    virtual Status status() const = 0;
    // The failure that put the queue in the failed state; none otherwise.
    virtual std::optional<std::string> error() const = 0;
    virtual bool isReadyForMoreMediaData() const = 0;
    virtual void enqueue(const QVideoFrame& frame, std::optional<double> pts) = 0;
    // Drops queued pictures and leaves a failed state; with `removingDisplayedImage` the
    // picture on screen goes too.
    virtual void flush(bool removingDisplayedImage = false) = 0;

    static const char* toString(Status status)
    {
        switch (status) {
        case Status::unknown: return "unknown";
        case Status::rendering: return "rendering";
        case Status::failed: return "failed";
        }
        return "?";
    }
};

} // namespace brisen

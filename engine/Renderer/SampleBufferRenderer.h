#pragma once

#include "engine/Decoder/VideoFrame.h"
#include "engine/Renderer/SampleBufferDisplayLayer.h"

#include <QVideoFrameFormat>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace brisen {

// Puts the software path's decoded pictures on screen. Pictures arrive in decode order from the
// video decoder's frame callback; a reorder buffer holds back four of them so they leave in
// presentation order, each turned into a video frame for the frame hub (its format made once
// per size, pixel format and colour tags) and enqueued on the display layer, whose timebase
// decides when it shows. The renderer itself never waits.
//
// Threads: enqueue() runs on the decoder's delivery thread; flush(), drainReorderBuffer() and
// the skip point come from the host's queues and the main thread. The lock is never held while
// a picture is converted or handed to the layer.
class SampleBufferRenderer {
public:
    static constexpr std::size_t kReorderDepth = 4;

    // Renders onto its own display layer over `surface`.
    explicit SampleBufferRenderer(plat::VideoSurface& surface);
    // Renders onto `target` (tests, or a layer the host owns).
    explicit SampleBufferRenderer(std::shared_ptr<VideoQueueTarget> target);

    // The layer the host attaches to the synchroniser; null when made over another target.
    SampleBufferDisplayLayer* displayLayer() const { return layer_; }

    void enqueue(std::shared_ptr<VideoFrame> frame, std::optional<double> pts,
                 std::optional<std::vector<std::uint8_t>> hdr10Plus = std::nullopt);
    // Sends every held picture, in presentation order (end of stream, a live timestamp jump).
    void drainReorderBuffer();
    // Drops held pictures and the format cache and flushes the layer's queue; the skip point stays.
    void flush(bool removingDisplayedImage = false);

    std::optional<double> skipUntilPTS() const;
    void setSkipUntilPTS(std::optional<double> seconds);

    std::uint64_t enqueueCount() const;
    std::uint64_t hdr10PlusAttachedCount() const;
    // Formats made since creation (one per change of size, pixel format or colour tags).
    std::uint64_t formatsCreated() const;

    // Turns one picture into a frame and enqueues it now, past the reorder buffer and the skip
    // point (the step behind enqueue and drain).
    void flushFrameForTesting(std::shared_ptr<VideoFrame> frame, std::optional<double> pts,
                              std::optional<std::vector<std::uint8_t>> hdr10Plus = std::nullopt)
    {
        flushFrame(Held{std::move(frame), pts, std::move(hdr10Plus)});
    }

    // The frame-hub frame for one picture (planes copied into it), at `pts`; invalid on failure.
    QVideoFrame createSampleBuffer(const VideoFrame& frame, std::optional<double> pts);

private:
    struct Held {
        std::shared_ptr<VideoFrame> frame;
        std::optional<double> pts;
        std::optional<std::vector<std::uint8_t>> hdr10Plus;
    };
    struct FormatKey {
        int width;
        int height;
        VideoFrame::PixelFormat pixelFormat;
        VideoFrame::ColorTags tags;
        bool operator==(const FormatKey&) const = default;
    };

    void flushFrame(Held held);
    void recoverOrWarn();
    QVideoFrameFormat formatFor(const VideoFrame& frame);
    static QVideoFrameFormat makeFormat(const FormatKey& key);

    std::shared_ptr<VideoQueueTarget> target_;
    SampleBufferDisplayLayer* layer_ = nullptr; // the target, when the renderer made it

    mutable std::mutex reorderLock_;
    // Guarded by reorderLock_:
    std::vector<Held> reorderBuffer_; // ascending presentation time
    std::optional<double> skipUntilPTS_;
    std::optional<QVideoFrameFormat> cachedFormat_;
    std::optional<FormatKey> cachedFormatKey_;
    std::uint64_t formatsCreated_ = 0;
    bool loggedLayerFailed_ = false;
    bool loggedNotReady_ = false;
    std::uint64_t enqueueCount_ = 0;
    std::uint64_t hdr10PlusAttachedCount_ = 0;
};

} // namespace brisen

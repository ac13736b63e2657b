/*
 * Turns decoded pictures into frame-hub frames and feeds them, in presentation order, to a video
 * queue target. enqueue drops pictures before the skip point, inserts the rest into a buffer
 * sorted by time and, when it holds more than kReorderDepth, sends the earliest through
 * flushFrame; drainReorderBuffer sends all of them. flushFrame converts each with
 * createSampleBuffer, whose format comes from a one-entry cache, flushes a failed target, enqueues
 * and logs at sparse counts. One mutex guards the buffer, skip point, cache and counters, and is
 * released around each conversion and target call.
 */
#include "engine/Renderer/SampleBufferRenderer.h"

#include "engine/Diagnostics/EngineLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brisen {

namespace {

void log(const std::string& line) { EngineLog::emit(line, EngineLog::Category::swPlayback); }

// An unknown time sorts after every known one.
double sortKey(const std::optional<double>& pts) { return pts && std::isfinite(*pts) ? *pts : INFINITY; }

// Exact, case-sensitive tag text; any other matrix leaves the colour space undefined.
QVideoFrameFormat::ColorSpace colorSpaceOf(const VideoFrame::ColorTags& tags)
{
    if (tags.matrix == "bt2020") return QVideoFrameFormat::ColorSpace_BT2020;
    if (tags.matrix == "bt709") return QVideoFrameFormat::ColorSpace_BT709;
    return QVideoFrameFormat::ColorSpace_Undefined;
}

// Any transfer tag not listed maps to Unknown.
QVideoFrameFormat::ColorTransfer transferOf(const VideoFrame::ColorTags& tags)
{
    if (tags.transfer == "smpte2084") return QVideoFrameFormat::ColorTransfer_ST2084;
    if (tags.transfer == "arib-std-b67") return QVideoFrameFormat::ColorTransfer_STD_B67;
    if (tags.transfer == "bt709") return QVideoFrameFormat::ColorTransfer_BT709;
    return QVideoFrameFormat::ColorTransfer_Unknown;
}

// Logging only at these counts keeps the log short over long sessions.
bool isLoggedEnqueueCount(std::uint64_t count)
{
    return count == 1 || count == 30 || count == 100 || count == 1000 || count == 5000;
}

} // namespace

SampleBufferRenderer::SampleBufferRenderer(plat::VideoSurface& surface)
{
    auto layer = std::make_shared<SampleBufferDisplayLayer>(surface);
    // layer_ points into the object target_ owns, so it stays valid as long as the renderer holds
    // target_.
    layer_ = layer.get();
    target_ = std::move(layer);
}

// layer_ stays null here, so displayLayer() returns null.
SampleBufferRenderer::SampleBufferRenderer(std::shared_ptr<VideoQueueTarget> target)
    : target_(std::move(target))
{
}

void SampleBufferRenderer::enqueue(std::shared_ptr<VideoFrame> frame, std::optional<double> pts,
                                   std::optional<std::vector<std::uint8_t>> hdr10Plus)
{
    // A unique_lock, because it is released around each flushFrame below.
    std::unique_lock lock(reorderLock_);
    // Example: with the skip at 10.0, a picture at 9.96 is dropped and one at 10.0 is kept and
    // clears the skip, so later reordered pictures before 10.0 are kept too. An unknown time sorts
    // as infinity, so it is never skipped and also clears the skip.
    if (skipUntilPTS_ && sortKey(pts) < *skipUntilPTS_) return;
    skipUntilPTS_.reset();
    const double key = sortKey(pts);
    // Inserts before the first strictly greater key, so equal times keep arrival order: key 3 into
    // [1, 2, 4] gives [1, 2, 3, 4].
    const auto at = std::find_if(reorderBuffer_.begin(), reorderBuffer_.end(),
                                 [key](const Held& held) { return sortKey(held.pts) > key; });
    reorderBuffer_.insert(at, Held{std::move(frame), pts, std::move(hdr10Plus)});
    // The fifth held picture pushes the earliest out; the lock is dropped during its conversion,
    // so other enqueues may interleave.
    while (reorderBuffer_.size() > kReorderDepth) {
        Held earliest = std::move(reorderBuffer_.front());
        reorderBuffer_.erase(reorderBuffer_.begin());
        lock.unlock();
        flushFrame(std::move(earliest));
        lock.lock();
    }
}

void SampleBufferRenderer::drainReorderBuffer()
{
    std::vector<Held> held;
    {
        std::lock_guard guard(reorderLock_);
        // Swapped out under the lock; the pictures are sent after it is released.
        held.swap(reorderBuffer_);
    }
    for (auto& picture : held) flushFrame(std::move(picture));
}

void SampleBufferRenderer::flush(bool removingDisplayedImage)
{
    {
        std::lock_guard guard(reorderLock_);
        reorderBuffer_.clear();
        // The next picture rebuilds its format, which counts again in formatsCreated_.
        cachedFormat_.reset();
        cachedFormatKey_.reset();
    }
    target_->flush(removingDisplayedImage);
}

void SampleBufferRenderer::flushFrame(Held held)
{
    const QVideoFrame sample = createSampleBuffer(*held.frame, held.pts);
    // A picture that cannot be converted is dropped here and not counted as enqueued.
    if (!sample.isValid()) return;
    if (held.hdr10Plus) {
        // The frame hub has no place for per-frame HDR metadata (no HDR output here); it is
        // counted so the host's telemetry still sees it arrive.
        std::uint64_t count = 0;
        {
            std::lock_guard guard(reorderLock_);
            count = ++hdr10PlusAttachedCount_;
        }
        // Logs the 1st, 30th and every 600th attachment.
        if (count == 1 || count == 30 || count % 600 == 0)
            log("[Renderer] HDR10+ attachment count: " + std::to_string(count) + " (last payload " +
                std::to_string(held.hdr10Plus->size()) + " bytes)");
    }
    // Run before every enqueue so a failed target is flushed first and this picture goes to a
    // reset queue.
    recoverOrWarn();
    target_->enqueue(sample, held.pts);
    std::uint64_t count = 0;
    {
        std::lock_guard guard(reorderLock_);
        // Counts the handover whether or not the target accepted the picture.
        count = ++enqueueCount_;
    }
    if (isLoggedEnqueueCount(count)) {
        const auto error = target_->error();
        log("[Renderer] enqueue #" + std::to_string(count) +
            ": status=" + VideoQueueTarget::toString(target_->status()) +
            " ready=" + (target_->isReadyForMoreMediaData() ? "true" : "false") + " error=" + error.value_or("nil"));
    }
}

void SampleBufferRenderer::recoverOrWarn()
{
    const auto status = target_->status();
    std::uint64_t next = 0;
    bool logFailed = false;
    bool logNotReady = false;
    // Target status and readiness are read outside reorderLock_; only the log flags and counter
    // are read under it.
    const bool ready = status != VideoQueueTarget::Status::failed && target_->isReadyForMoreMediaData();
    {
        std::lock_guard guard(reorderLock_);
        next = enqueueCount_ + 1;
        // std::exchange makes each warning log once per renderer; the flags are never reset, not
        // even by flush.
        logFailed = status == VideoQueueTarget::Status::failed && !std::exchange(loggedLayerFailed_, true);
        logNotReady = status != VideoQueueTarget::Status::failed && !ready && !std::exchange(loggedNotReady_, true);
    }
    if (status == VideoQueueTarget::Status::failed) {
        if (logFailed)
            log("[Renderer] queue target failed at enqueue #" + std::to_string(next) + ": " +
                target_->error().value_or("nil") + ", attempting recovery via flush()");
        // The flush happens every time the failure is seen, not only when it is logged.
        target_->flush(false);
    } else if (logNotReady) {
        log("[Renderer] isReadyForMoreMediaData=false at enqueue #" + std::to_string(next) +
            " status=" + VideoQueueTarget::toString(status));
    }
}

QVideoFrameFormat SampleBufferRenderer::makeFormat(const FormatKey& key)
{
    // Only p010 maps to P010; every other pixel format is treated as NV12.
    const auto pixelFormat = key.pixelFormat == VideoFrame::PixelFormat::p010 ? QVideoFrameFormat::Format_P010
                                                                              : QVideoFrameFormat::Format_NV12;
    QVideoFrameFormat format(QSize(key.width, key.height), pixelFormat);
    format.setColorSpace(colorSpaceOf(key.tags));
    format.setColorTransfer(transferOf(key.tags));
    // The range is always video (limited) range, whatever the tags say.
    format.setColorRange(QVideoFrameFormat::ColorRange_Video);
    return format;
}

QVideoFrameFormat SampleBufferRenderer::formatFor(const VideoFrame& frame)
{
    const FormatKey key{frame.width(), frame.height(), frame.pixelFormat(), frame.colorTags};
    {
        std::lock_guard guard(reorderLock_);
        // The cache is checked under the lock and the format built outside it; two threads missing
        // at once both build and both count.
        if (cachedFormat_ && cachedFormatKey_ == key) return *cachedFormat_;
    }
    QVideoFrameFormat format = makeFormat(key);
    std::lock_guard guard(reorderLock_);
    cachedFormat_ = format;
    cachedFormatKey_ = key;
    ++formatsCreated_;
    return format;
}

QVideoFrame SampleBufferRenderer::createSampleBuffer(const VideoFrame& frame, std::optional<double> pts)
{
    QVideoFrame sample(formatFor(frame));
    // A frame that cannot be created or mapped for writing yields an empty, invalid frame.
    if (!sample.isValid() || !sample.map(QVideoFrame::WriteOnly)) return {};
    // Example: width 1920 at 2 bytes per sample (P010) gives 3840 luma bytes per row.
    const int rowBytes = frame.width() * frame.bytesPerSample();
    for (int plane = 0; plane < 2; ++plane) {
        // Interleaved chroma: half the width rounded up, two samples each. Width 1921 at 1 byte
        // gives 961 * 2 = 1922.
        const int chromaRowBytes = ((frame.width() + 1) / 2) * 2 * frame.bytesPerSample();
        // Capped at the destination stride so a narrower line is never overrun; rows are copied
        // one by one because source and destination strides differ.
        const int copyBytes = std::min(plane == 0 ? rowBytes : chromaRowBytes, sample.bytesPerLine(plane));
        for (int row = 0; row < frame.rows(plane); ++row)
            std::memcpy(sample.bits(plane) + static_cast<std::ptrdiff_t>(row) * sample.bytesPerLine(plane),
                        frame.plane(plane) + static_cast<std::ptrdiff_t>(row) * frame.bytesPerRow(plane), copyBytes);
    }
    sample.unmap();
    // Seconds to rounded microseconds: 1.5 becomes 1500000. Without a pts the start time is left
    // unset.
    if (pts) sample.setStartTime(static_cast<qint64>(std::llround(*pts * 1e6)));
    return sample;
}

std::optional<double> SampleBufferRenderer::skipUntilPTS() const
{
    std::lock_guard guard(reorderLock_);
    return skipUntilPTS_;
}

void SampleBufferRenderer::setSkipUntilPTS(std::optional<double> seconds)
{
    std::lock_guard guard(reorderLock_);
    skipUntilPTS_ = seconds;
}

std::uint64_t SampleBufferRenderer::enqueueCount() const
{
    std::lock_guard guard(reorderLock_);
    return enqueueCount_;
}

std::uint64_t SampleBufferRenderer::hdr10PlusAttachedCount() const
{
    std::lock_guard guard(reorderLock_);
    return hdr10PlusAttachedCount_;
}

std::uint64_t SampleBufferRenderer::formatsCreated() const
{
    std::lock_guard guard(reorderLock_);
    return formatsCreated_;
}

} // namespace brisen

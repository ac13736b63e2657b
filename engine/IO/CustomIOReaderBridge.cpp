#include "engine/IO/CustomIOReaderBridge.h"

#include "engine/IO/AVIOReaderError.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace brisen {

namespace {

struct AvFree {
    void operator()(uint8_t* p) const { av_free(p); }
};

// Frees the buffer the context holds at that moment (FFmpeg may have replaced the one
// handed in), then the context.
struct AvioContextFree {
    void operator()(AVIOContext* ctx) const
    {
        if (ctx == nullptr)
            return;
        av_freep(&ctx->buffer);
        avio_context_free(&ctx);
    }
};

} // namespace

CustomIOReaderBridge::CustomIOReaderBridge(std::shared_ptr<IOReader> reader)
    : reader_(std::move(reader))
{
}

CustomIOReaderBridge::~CustomIOReaderBridge()
{
    close();
}

void CustomIOReaderBridge::open()
{
    std::unique_ptr<uint8_t, AvFree> buffer(static_cast<uint8_t*>(av_malloc(kBufferSize)));
    if (!buffer)
        throw AVIOReaderError(AVIOReaderError::Kind::allocationFailed);
    std::unique_ptr<AVIOContext, AvioContextFree> ctx(avio_alloc_context(
        buffer.get(), kBufferSize, 0, this, &customBridgeReadCallback, nullptr, &customBridgeSeekCallback));
    if (!ctx)
        throw AVIOReaderError(AVIOReaderError::Kind::allocationFailed);
    buffer.release();  // the context owns it now
    context_ = ctx.release();

    // Rewinding both tells whether the source can be repositioned and leaves a seekable
    // reader at its first byte. A source that cannot seek still opens.
    isSeekable_ = reader_ && reader_->seek(0, IOReader::kSeekSet) >= 0;
}

void CustomIOReaderBridge::markClosed()
{
    isClosed_.store(true);
    if (reader_)
        reader_->cancel();
}

void CustomIOReaderBridge::close()
{
    if (isFullyClosed_)
        return;
    isClosed_.store(true);
    isFullyClosed_ = true;
    AvioContextFree()(context_);
    context_ = nullptr;
}

int CustomIOReaderBridge::customBridgeReadCallback(void* opaque, uint8_t* buf, int size)
{
    if (opaque == nullptr || buf == nullptr)
        return -1;
    auto* bridge = static_cast<CustomIOReaderBridge*>(opaque);
    if (bridge->isClosed_.load() || !bridge->reader_)
        return -1;
    const int32_t n = bridge->reader_->read(buf, size);
    return n == 0 ? AVERROR_EOF : n;
}

int64_t CustomIOReaderBridge::customBridgeSeekCallback(void* opaque, int64_t offset, int whence)
{
    if (opaque == nullptr)
        return -1;
    auto* bridge = static_cast<CustomIOReaderBridge*>(opaque);
    if (bridge->isClosed_.load() || !bridge->reader_)
        return -1;
    return bridge->reader_->seek(offset, whence);
}

} // namespace brisen

/*
 * Adapts an IOReader to FFmpeg's C callbacks: open() builds the context with the bridge as opaque,
 * and each callback forwards to the reader unless the bridge is closed. Closing sets an atomic
 * flag first, and markClosed() also cancels the reader so a blocked read returns.
 */
#include "engine/IO/CustomIOReaderBridge.h"

extern "C" {
#include <libavutil/error.h>
}

namespace brisen {

CustomIOReaderBridge::CustomIOReaderBridge(std::shared_ptr<IOReader> reader)
    : reader_(std::move(reader))
{
}

// Destruction frees the context, and the callbacks dereference the bridge, so it must outlive
// FFmpeg's use of that context.
CustomIOReaderBridge::~CustomIOReaderBridge() { close(); }

void CustomIOReaderBridge::open()
{
    context_ = makeReadContext(kBufferSize, this, &customBridgeReadCallback, &customBridgeSeekCallback);

    // Rewinding both tells whether the source can be repositioned and leaves a seekable
    // reader at its first byte. A source that cannot seek still opens.
    isSeekable_ = reader_ && reader_->seek(0, IOReader::kSeekSet) >= 0;
}

void CustomIOReaderBridge::markClosed()
{
    isClosed_.store(true);
    if (reader_) reader_->cancel();
}

void CustomIOReaderBridge::close()
{
    isClosed_.store(true);
    // The flag is set before the context goes, so any late callback answers -1 instead of reading.
    context_.reset();
}

int CustomIOReaderBridge::customBridgeReadCallback(void* opaque, uint8_t* buf, int size)
{
    if (opaque == nullptr || buf == nullptr) return -1;
    auto* bridge = static_cast<CustomIOReaderBridge*>(opaque);
    if (bridge->isClosed_.load() || !bridge->reader_) return -1;
    const int32_t n = bridge->reader_->read(buf, size);
    // Maps a zero-byte read to AVERROR_EOF; positive counts and negative reader results pass
    // through unchanged.
    return n == 0 ? AVERROR_EOF : n;
}

int64_t CustomIOReaderBridge::customBridgeSeekCallback(void* opaque, int64_t offset, int whence)
{
    if (opaque == nullptr) return -1;
    auto* bridge = static_cast<CustomIOReaderBridge*>(opaque);
    if (bridge->isClosed_.load() || !bridge->reader_) return -1;
    return bridge->reader_->seek(offset, whence);
}

} // namespace brisen

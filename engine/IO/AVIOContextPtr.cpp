/*
 * Creates and frees custom read-only AVIO contexts whose buffers come from av_malloc, so exactly
 * one holder owns the buffer at each step.
 */
#include "engine/IO/AVIOContextPtr.h"

#include "engine/IO/AVIOReaderError.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

namespace brisen {

namespace {

struct AvFree {
    void operator()(uint8_t* p) const { av_free(p); }
};

} // namespace

void AVIOContextFree::operator()(AVIOContext* context) const
{
    if (context == nullptr) return;
    // av_freep also nulls the field before the context itself is freed.
    av_freep(&context->buffer);
    avio_context_free(&context);
}

AVIOContextPtr makeReadContext(int bufferSize, void* opaque, int (*read)(void*, uint8_t*, int),
                               int64_t (*seek)(void*, int64_t, int))
{
    std::unique_ptr<uint8_t, AvFree> buffer(static_cast<uint8_t*>(av_malloc(static_cast<std::size_t>(bufferSize))));
    if (!buffer) throw AVIOReaderError(AVIOReaderError::Kind::allocationFailed);
    // Write flag 0 and a null write callback make it read-only; until the release below, a failed
    // allocation frees the buffer through AvFree.
    AVIOContextPtr context(avio_alloc_context(buffer.get(), bufferSize, 0, opaque, read, nullptr, seek));
    if (!context) throw AVIOReaderError(AVIOReaderError::Kind::allocationFailed);
    buffer.release(); // the context owns it now
    return context;
}

} // namespace brisen

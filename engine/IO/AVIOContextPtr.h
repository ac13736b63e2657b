#pragma once

#include <cstdint>
#include <memory>

struct AVIOContext;

namespace brisen {

// Frees the buffer a custom AVIOContext holds at that moment (FFmpeg may have replaced the one
// handed in), then the context.
struct AVIOContextFree {
    void operator()(AVIOContext* context) const;
};

using AVIOContextPtr = std::unique_ptr<AVIOContext, AVIOContextFree>;

// A read-only AVIOContext over a fresh buffer of `bufferSize` bytes whose callbacks get
// `opaque`. Throws AVIOReaderError (allocationFailed) when either allocation fails.
AVIOContextPtr makeReadContext(int bufferSize, void* opaque, int (*read)(void*, uint8_t*, int),
                               int64_t (*seek)(void*, int64_t, int));

} // namespace brisen

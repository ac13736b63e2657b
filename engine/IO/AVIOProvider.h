#pragma once

#include <cstdint>

struct AVIOContext;

namespace brisen {

// An object that owns the AVIOContext FFmpeg reads a source through. It closes in two
// steps: markClosed() from any thread, so a read blocked in the source returns, then
// close() once FFmpeg has let go of the context.
class AVIOProvider {
public:
    virtual ~AVIOProvider() = default;

    // Absent before open() and after close().
    virtual AVIOContext* context() const = 0;
    // Bytes fetched from the source so far (diagnostics).
    virtual int64_t cumulativeBytesFetched() const = 0;
    virtual bool isSeekable() const = 0;
    // Allocates the context; throws AVIOReaderError.
    virtual void open() = 0;
    // Any later or pending read or seek fails. Callable from any thread.
    virtual void markClosed() = 0;
    // Frees the context; idempotent. Only after FFmpeg stopped using it.
    virtual void close() = 0;

protected:
    AVIOProvider() = default;
    AVIOProvider(const AVIOProvider&) = delete;
    AVIOProvider& operator=(const AVIOProvider&) = delete;
};

} // namespace brisen

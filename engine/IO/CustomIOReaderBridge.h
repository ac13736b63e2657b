#pragma once

#include "engine/IO/AVIOContextPtr.h"
#include "engine/IO/AVIOProvider.h"
#include "engine/IO/IOReader.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace brisen {

// Lets FFmpeg read any IOReader through a custom AVIOContext. The bridge passes the reader's
// results through (a read of 0 becomes end of file) and answers -1 itself once closed. It
// never closes the reader: whoever created the reader does.
//
// Threads: the callbacks run on the thread driving FFmpeg; markClosed() may come from any
// thread; open() and close() from the owner, close() only after FFmpeg let go.
class CustomIOReaderBridge final : public AVIOProvider {
public:
    static constexpr int kBufferSize = 262144;

    explicit CustomIOReaderBridge(std::shared_ptr<IOReader> reader);
    ~CustomIOReaderBridge() override;

    AVIOContext* context() const override { return context_.get(); }
    int64_t cumulativeBytesFetched() const override { return 0; }
    bool isSeekable() const override { return isSeekable_; }
    void open() override;
    void markClosed() override;
    void close() override;

    const std::shared_ptr<IOReader>& reader() const { return reader_; }

    // The C callbacks installed in the context; `opaque` is the bridge.
    static int customBridgeReadCallback(void* opaque, uint8_t* buf, int size);
    static int64_t customBridgeSeekCallback(void* opaque, int64_t offset, int whence);

private:
    const std::shared_ptr<IOReader> reader_;
    AVIOContextPtr context_;
    std::atomic<bool> isClosed_{false};
    bool isSeekable_ = true;
};

} // namespace brisen

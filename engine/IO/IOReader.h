#pragma once

#include <cstdint>
#include <memory>

namespace brisen {

// A positioned byte source that FFmpeg reads through a custom AVIOContext.
//
// Conventions (shared with FFmpeg's custom I/O so the bridge can pass results through):
// - read() copies up to `size` bytes and returns how many it copied; 0 means end of data;
//   a negative value is a failure. A null buffer or a size below 1 is a failure.
// - seek() takes FFmpeg's whence values: SEEK_SET (0), SEEK_CUR (1), SEEK_END (2), and
//   AVSEEK_SIZE (0x10000), which returns the total size without moving. Any other whence,
//   including one carrying AVSEEK_FORCE (0x20000), is a failure. It returns the new position
//   (or the size), negative on failure; a failed seek leaves the position unchanged.
// - Failures are returned, never thrown.
//
// Readers have identity and are shared (the facade and the bridge hold the same instance),
// hence std::shared_ptr.
class IOReader {
public:
    static constexpr int32_t kSeekSet = 0;
    static constexpr int32_t kSeekCur = 1;
    static constexpr int32_t kSeekEnd = 2;
    static constexpr int32_t kSeekSize = 0x10000;  // AVSEEK_SIZE
    static constexpr int32_t kSeekForce = 0x20000; // AVSEEK_FORCE

    virtual ~IOReader() = default;

    virtual int32_t read(uint8_t* buffer, int32_t size) = 0;
    virtual int64_t seek(int64_t offset, int32_t whence) = 0;
    // Releases what the reader holds.
    virtual void close() = 0;
    // Wakes and fails any blocked read so a closing demuxer is not held up. May be called
    // from any thread.
    virtual void cancel() { }
    // A new reader over the same bytes with its own position, or null when the source
    // cannot be read twice.
    virtual std::shared_ptr<IOReader> makeIndependentReader() { return nullptr; }

protected:
    IOReader() = default;
    IOReader(const IOReader&) = delete;
    IOReader& operator=(const IOReader&) = delete;
};

} // namespace brisen

#pragma once
// ByteFIFO: the bounded, blocking byte queue between a live ingest's loop (one writer, a chunk
// per segment) and the demuxer's reading thread (one reader, any amounts).
//
// write() appends a whole chunk while fewer than `capacity` bytes are stored, so the fill level
// may pass the bound by one chunk; at or above it the writer waits for room. read() hands out
// what is stored, up to maxLength, without waiting to fill the buffer. finish() ends the stream
// cleanly (readers drain, then see 0); cancel() aborts it (readers see -1 at once, stored bytes
// are never delivered; cancelled wins over finished). Both wake every waiter at once and may be
// called from any thread. There is no time-out: every teardown path calls cancel().
//
// Thread-safe; one lock guards the storage and both flags, and no other lock is taken under it.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

namespace brisen {

class ByteFIFO final {
public:
    static constexpr std::int64_t kDefaultCapacity = 16 * 1024 * 1024;

    explicit ByteFIFO(std::int64_t capacity = kDefaultCapacity);
    ByteFIFO(const ByteFIFO&) = delete;
    ByteFIFO& operator=(const ByteFIFO&) = delete;

    // True when appended; false, storing nothing, once finished or cancelled. Blocks while
    // `capacity` bytes or more are stored. An empty chunk is accepted and only wakes waiters.
    bool write(std::span<const std::uint8_t> chunk);
    bool write(std::vector<std::uint8_t>&& chunk);

    // Bytes copied (at least 1), 0 at the end of a finished and drained stream, -1 once
    // cancelled or for a null buffer or a maxLength below 1. Blocks while empty and open.
    std::int64_t read(std::uint8_t* into, std::int64_t maxLength);

    void finish();
    void cancel();

private:
    bool appendWhenRoom(std::vector<std::uint8_t>&& chunk);
    std::int64_t takeLocked(std::uint8_t* into, std::int64_t maxLength);

    const std::int64_t capacity_;
    std::mutex mutex_;
    std::condition_variable condition_;
    // Guarded by mutex_: the chunks written and not yet read, oldest first; the first one has
    // frontOffset_ bytes already read.
    std::deque<std::vector<std::uint8_t>> chunks_;
    std::size_t frontOffset_ = 0;
    std::int64_t stored_ = 0;
    bool finished_ = false;
    bool cancelled_ = false;
};

} // namespace brisen

/*
 * Implements the bounded queue as a deque of owned chunks under one mutex and one condition
 * variable shared by writers and readers. Both write overloads go through appendWhenRoom, which
 * waits for room before appending. read waits for data and drains chunks through takeLocked.
 * finish and cancel set their flags and wake every waiter.
 */
#include "engine/IO/HLSIngest/ByteFIFO.h"

#include <algorithm>
#include <cstring>

namespace brisen {

ByteFIFO::ByteFIFO(std::int64_t capacity)
    : capacity_(capacity)
{
}

bool ByteFIFO::write(std::span<const std::uint8_t> chunk)
{
    // The span overload copies the bytes into a vector, while the rvalue overload moves its vector
    // in.
    return appendWhenRoom(std::vector<std::uint8_t>(chunk.begin(), chunk.end()));
}

bool ByteFIFO::write(std::vector<std::uint8_t>&& chunk) { return appendWhenRoom(std::move(chunk)); }

bool ByteFIFO::appendWhenRoom(std::vector<std::uint8_t>&& chunk)
{
    std::unique_lock lock(mutex_);
    // Room is checked before adding: with capacity 10 and 8 stored, a 6-byte chunk goes in and
    // leaves 14 stored.
    condition_.wait(lock, [&] { return finished_ || cancelled_ || stored_ < capacity_; });
    if (finished_ || cancelled_) return false;
    stored_ += static_cast<std::int64_t>(chunk.size());
    // Empty chunks are never queued, so takeLocked never meets a zero-length front.
    if (!chunk.empty()) chunks_.push_back(std::move(chunk));
    condition_.notify_all();
    return true;
}

std::int64_t ByteFIFO::read(std::uint8_t* into, std::int64_t maxLength)
{
    if (!into || maxLength < 1) return -1;
    std::unique_lock lock(mutex_);
    condition_.wait(lock, [&] { return stored_ > 0 || finished_ || cancelled_; });
    // Cancellation is checked before the stored count, so bytes left in a cancelled queue are
    // dropped even if it was also finished.
    if (cancelled_) return -1;
    if (stored_ == 0) return 0;
    const auto copied = takeLocked(into, maxLength);
    // Wakes a writer that may be waiting for room.
    condition_.notify_all();
    return copied;
}

std::int64_t ByteFIFO::takeLocked(std::uint8_t* into, std::int64_t maxLength)
{
    std::int64_t copied = 0;
    while (copied < maxLength && !chunks_.empty()) {
        const auto& front = chunks_.front();
        // A front of 10 bytes with 4 already read and 3 wanted copies 3 and leaves frontOffset_ at
        // 7.
        const auto n = std::min<std::size_t>(front.size() - frontOffset_, static_cast<std::size_t>(maxLength - copied));
        std::memcpy(into + copied, front.data() + frontOffset_, n);
        copied += static_cast<std::int64_t>(n);
        frontOffset_ += n;
        if (frontOffset_ == front.size()) {
            chunks_.pop_front();
            frontOffset_ = 0;
        }
    }
    // Keeps stored_ equal to the bytes in chunks_ minus frontOffset_.
    stored_ -= copied;
    return copied;
}

void ByteFIFO::finish()
{
    std::lock_guard lock(mutex_);
    finished_ = true;
    condition_.notify_all();
}

void ByteFIFO::cancel()
{
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    condition_.notify_all();
}

} // namespace brisen

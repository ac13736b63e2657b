/*
 * Reads and seeks over an in-memory byte vector through one cursor guarded by a mutex. read copies
 * from the cursor and advances it. seek moves the cursor from the start, the current spot or the
 * end, clamping it to the size.
 */
#include "engine/IO/DataIOReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace brisen {

DataIOReader::DataIOReader(std::vector<uint8_t> data)
    : data_(std::move(data))
{
}

int32_t DataIOReader::read(uint8_t* buffer, int32_t size)
{
    if (buffer == nullptr || size < 1) return -1;
    std::lock_guard guard(lock_);
    // A cursor at or past the end is end of data, reported as 0 and not as an error.
    if (position_ >= data_.size()) return 0;
    // Copies only what remains: with size 10, cursor 8 and a request for 5, two bytes are copied.
    const size_t n = std::min(data_.size() - position_, static_cast<size_t>(size));
    std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return static_cast<int32_t>(n);
}

int64_t DataIOReader::seek(int64_t offset, int32_t whence)
{
    const auto count = static_cast<int64_t>(data_.size());
    // data_ is const, so the size query needs no lock.
    if (whence == kSeekSize) return count;
    std::lock_guard guard(lock_);
    int64_t target = 0;
    switch (whence) {
    case kSeekSet: target = offset; break;
    case kSeekCur:
        // A sum beyond the 64-bit range lies past the end (clamped) or before the start.
        if (__builtin_add_overflow(static_cast<int64_t>(position_), offset, &target))
            target = offset > 0 ? INT64_MAX : -1;
        break;
    case kSeekEnd:
        if (__builtin_add_overflow(count, offset, &target)) target = offset > 0 ? INT64_MAX : -1;
        break;
    default: return -1;
    }
    if (target < 0) return -1;
    // Targets past the end are clamped: with size 100, kSeekSet to 150 puts the cursor at 100, so
    // the next read returns 0.
    position_ = static_cast<size_t>(std::min(target, count));
    return static_cast<int64_t>(position_);
}

} // namespace brisen

/*
 * Presents a list of (offset, length) ranges of a base reader as one continuous stream. A shared
 * position, guarded by a mutex, is mapped to an extent and an offset inside it on each read. The
 * base is then sought and read extent by extent until the request is filled. Seeks only move that
 * position, clamped to the total length.
 */
#include "engine/Disc/ConcatIOReader.h"

#include <algorithm>
#include <numeric>

namespace brisen {

namespace {
std::vector<ConcatIOReader::Extent> nonNegative(std::vector<ConcatIOReader::Extent> extents)
{
    // Negative lengths count as empty.
    for (auto& e : extents) e.length = std::max<int64_t>(e.length, 0);
    return extents;
}
} // namespace

ConcatIOReader::ConcatIOReader(std::shared_ptr<IOReader> base, std::vector<Extent> extents)
    : base_(std::move(base))
    , extents_(nonNegative(std::move(extents)))
    , totalLength_(totalLength(extents_))
{
}

int64_t ConcatIOReader::totalLength(const std::vector<Extent>& extents)
{
    return std::accumulate(extents.begin(), extents.end(), int64_t(0),
                           [](int64_t sum, const Extent& e) { return sum + std::max<int64_t>(e.length, 0); });
}

int32_t ConcatIOReader::read(uint8_t* buffer, int32_t size)
{
    if (!buffer || size < 1) return -1;
    std::lock_guard guard(lock_);
    // A position at or past the end reads as end of stream (0).
    if (position_ >= totalLength_ || extents_.empty()) return 0;

    size_t index = 0;
    int64_t inner = position_;
    // Finds the extent holding the position. With lengths 100 and 50, position 120 gives index 1
    // and inner 20.
    while (index < extents_.size() && extents_[index].length <= inner) {
        inner -= extents_[index].length;
        ++index;
    }
    if (index == extents_.size()) return 0;

    // The request is limited to the bytes left in the stream.
    const int64_t target = std::min<int64_t>(size, totalLength_ - position_);
    int64_t copied = 0;          // everything copied so far
    int64_t finishedExtents = 0; // bytes of extents read to their end in this call
    for (; index < extents_.size() && copied < target; ++index, inner = 0) {
        const Extent& e = extents_[index];
        if (e.length == 0) continue;
        // On a failed seek or read, reports only the bytes of extents finished in this call and
        // drops the partial extent, even though its bytes are already in the buffer. It returns -1
        // when no extent was finished.
        const auto failed = [&]() -> int32_t {
            if (finishedExtents == 0) return -1;
            position_ += finishedExtents;
            return static_cast<int32_t>(finishedExtents);
        };
        if (base_->seek(e.offset + inner, kSeekSet) < 0) return failed();
        const int64_t want = std::min(e.length - inner, target - copied);
        int64_t got = 0;
        while (got < want) {
            const int32_t n = base_->read(buffer + copied + got, static_cast<int32_t>(want - got));
            if (n < 0) return failed();
            // The base reached its end: returns everything copied so far, including the partial
            // extent.
            if (n == 0) {
                copied += got;
                position_ += copied;
                return static_cast<int32_t>(copied);
            }
            // A base read longer than asked counts only as the bytes wanted.
            got += std::min<int64_t>(n, want - got);
        }
        copied += got;
        finishedExtents = copied;
    }
    position_ += copied;
    return static_cast<int32_t>(copied);
}

int64_t ConcatIOReader::seek(int64_t offset, int32_t whence)
{
    // Takes no lock. It reads only totalLength_, which nothing here changes after construction.
    if (whence == kSeekSize) return totalLength_;
    std::lock_guard guard(lock_);
    int64_t target = 0;
    switch (whence) {
    case kSeekSet: target = offset; break;
    case kSeekCur:
        // A sum that would overflow int64 fails with -1 instead of wrapping.
        if (__builtin_add_overflow(position_, offset, &target)) return -1;
        break;
    case kSeekEnd:
        if (__builtin_add_overflow(totalLength_, offset, &target)) return -1;
        break;
    default: return -1;
    }
    if (target < 0) return -1;
    // Seeking past the end lands at the end, so the next read returns 0.
    position_ = std::min(target, totalLength_);
    return position_;
}

void ConcatIOReader::cancel() { base_->cancel(); }

std::shared_ptr<IOReader> ConcatIOReader::makeIndependentReader()
{
    std::shared_ptr<IOReader> independent = base_->makeIndependentReader();
    if (!independent) return nullptr;
    // The new reader wraps its own base reader and a copy of the extents, so its position moves
    // separately from this one.
    return std::make_shared<ConcatIOReader>(std::move(independent), extents_);
}

} // namespace brisen

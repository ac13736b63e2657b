/*
 * Implements ByteRing over an anonymous mmap of its own. allocate sizes and maps the memory, and
 * grow either extends within a mapping already held or moves everything to a larger one. The copy
 * functions split each access at the end of the capacity into at most two pieces. head_ indexes
 * the front byte and size_ counts the bytes held; positions wrap modulo capacity_.
 */
#include "engine/IO/HTTP/ByteRing.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace brisen {

void ByteRing::Unmap::operator()(uint8_t* p) const
{
    if (p) ::munmap(p, length);
}

ByteRing::Storage ByteRing::allocate(std::size_t n, bool populate)
{
    constexpr std::size_t kHugePage = 2 * 1024 * 1024;
    // Rounds up to whole units: 3 MiB uses 2 MiB pages and maps 4 MiB, while 10000 bytes with 4
    // KiB pages maps 12288.
    const std::size_t unit = n >= kHugePage ? kHugePage : static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t length = (n + unit - 1) / unit * unit;
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // A failed mapping is reported like a failed new.
    if (p == MAP_FAILED) throw std::bad_alloc();
    if (unit == kHugePage) {
        // Both are hints: without them the pages still come, one fault at a time.
        ::madvise(p, length, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
        if (populate) ::madvise(p, length, MADV_POPULATE_WRITE);
#endif
    }
    // The deleter keeps the mapped length, which munmap needs and grow reads as the room
    // available.
    return Storage(static_cast<uint8_t*>(p), Unmap{length});
}

void ByteRing::grow(std::size_t needed)
{
    // Grows by half again, not double, so a window of a given size settles close to it.
    std::size_t cap = std::max<std::size_t>({needed, capacity_ + capacity_ / 2, 64 * 1024});
    // When needed fits in the mapping already held, as after reserveAddressSpace, the capacity
    // rises without copying, up to the mapping's end. Example: capacity 100 KiB and needed 120 KiB
    // give cap 150 KiB.
    if (const std::size_t mapped = data_ ? data_.get_deleter().length : 0; needed <= mapped) {
        growInPlace(std::min(cap, mapped));
        return;
    }
    Storage fresh = allocate(cap, true);
    // The held bytes are copied in order to the start of the new mapping, so head_ restarts at 0
    // and capacity_ becomes the whole rounded length.
    copyOut(0, fresh.get(), size_);
    data_ = std::move(fresh);
    capacity_ = data_.get_deleter().length;
    head_ = 0;
}

void ByteRing::append(std::span<const uint8_t> bytes)
{
    if (bytes.empty()) return;
    if (size_ + bytes.size() > capacity_) grow(size_ + bytes.size());
    // grow ran first when needed, so capacity_ is non-zero and the bytes fit; the copy wraps to
    // index 0 when it passes the end.
    std::size_t tail = (head_ + size_) % capacity_;
    std::size_t first = std::min(bytes.size(), capacity_ - tail);
    std::memcpy(data_.get() + tail, bytes.data(), first);
    if (first < bytes.size()) std::memcpy(data_.get(), bytes.data() + first, bytes.size() - first);
    size_ += bytes.size();
}

void ByteRing::growInPlace(std::size_t capacity)
{
    // Held bytes that wrap keep their order: the front piece moves to the new end.
    if (head_ + size_ > capacity_) {
        // Example: capacity 8, head 6, size 4 holds bytes at 6, 7, 0, 1. Growing to 12 moves the
        // two front bytes to 10 and 11, and the free space opens between index 2 and 10.
        const std::size_t frontPiece = capacity_ - head_;
        const std::size_t newHead = capacity - frontPiece;
        std::memmove(data_.get() + newHead, data_.get() + head_, frontPiece);
        head_ = newHead;
    }
    capacity_ = capacity;
}

void ByteRing::reserve(std::size_t n)
{
    if (n > capacity_) grow(n);
}

void ByteRing::reserveAddressSpace(std::size_t n)
{
    // Only an unallocated ring takes a reservation. capacity_ stays 0, so the first append grows
    // into the reserved mapping in place.
    if (data_ || n == 0) return;
    data_ = allocate(n, false);
    capacity_ = 0;
    head_ = 0;
    size_ = 0;
}

std::pair<std::span<const uint8_t>, std::span<const uint8_t>> ByteRing::regions(std::size_t from, std::size_t n) const
{
    // Returning before the modulo also covers a ring of zero capacity.
    if (n == 0) return {};
    std::size_t start = (head_ + from) % capacity_;
    std::size_t first = std::min(n, capacity_ - start);
    return {std::span<const uint8_t>(data_.get() + start, first), std::span<const uint8_t>(data_.get(), n - first)};
}

std::pair<std::span<uint8_t>, std::span<uint8_t>> ByteRing::spaceAtBack(std::size_t n)
{
    if (n == 0) return {};
    std::size_t tail = (head_ + size_) % capacity_;
    std::size_t first = std::min(n, capacity_ - tail);
    return {std::span<uint8_t>(data_.get() + tail, first), std::span<uint8_t>(data_.get(), n - first)};
}

void ByteRing::copyOut(std::size_t from, uint8_t* dst, std::size_t n) const
{
    if (n == 0) return;
    std::size_t start = (head_ + from) % capacity_;
    std::size_t first = std::min(n, capacity_ - start);
    std::memcpy(dst, data_.get() + start, first);
    if (first < n) std::memcpy(dst + first, data_.get(), n - first);
}

void ByteRing::dropFront(std::size_t n)
{
    n = std::min(n, size_);
    if (n == 0) return;
    // Only the front index moves; no bytes are touched.
    head_ = (head_ + n) % capacity_;
    size_ -= n;
}

void ByteRing::clear(bool release)
{
    head_ = 0;
    size_ = 0;
    // release also gives up any reserved address space, so the next growth maps afresh.
    if (release) {
        data_.reset();
        capacity_ = 0;
    }
}

} // namespace brisen

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

namespace brisen {

// A growable ring of bytes: appended at the back, dropped from the front, copied out at any
// position. Dropping never moves bytes, so a window that slides along a stream costs one copy
// in and one copy out per byte. Not thread-safe.
class ByteRing {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }

    void append(std::span<const uint8_t> bytes);
    // Sizes the ring for `n` bytes at once.
    void reserve(std::size_t n);
    // Maps address room for up to `n` bytes without touching it (an empty ring only): growth
    // up to there then happens in place, and only the pages the ring reaches are ever faulted
    // in, where a move to a larger mapping would write a fresh copy of everything held.
    void reserveAddressSpace(std::size_t n);
    // Room for `n` more bytes at the back as at most two pieces, to be filled and then
    // published with commitBack(n); the caller first makes sure capacity() - size() >= n.
    // Dropping from the front meanwhile leaves that room where it is.
    std::pair<std::span<uint8_t>, std::span<uint8_t>> spaceAtBack(std::size_t n);
    void commitBack(std::size_t n) { size_ += n; }
    // The stored bytes [from, from + n) as at most two contiguous pieces, for copying them out
    // while the ring is neither grown nor cleared; the caller keeps within size().
    std::pair<std::span<const uint8_t>, std::span<const uint8_t>> regions(std::size_t from, std::size_t n) const;
    // Copies `n` bytes starting `from` bytes after the front; the caller keeps within size().
    void copyOut(std::size_t from, uint8_t* dst, std::size_t n) const;
    void dropFront(std::size_t n);
    // Empties the ring; keeps its memory unless `release`.
    void clear(bool release = false);

private:
    // The ring's memory is a mapping of its own, and a large one is asked for huge pages and
    // faulted in at once: a window that slides over a long stream writes every page of itself,
    // and one fault per 4 KiB page was a sizable share of a fast download's time.
    struct Unmap {
        std::size_t length; // zero when value-initialised by an empty Storage
        void operator()(uint8_t* p) const;
    };
    using Storage = std::unique_ptr<uint8_t[], Unmap>;
    static Storage allocate(std::size_t n, bool populate);

    void grow(std::size_t needed);
    void growInPlace(std::size_t capacity);

    Storage data_;
    std::size_t capacity_ = 0;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

} // namespace brisen

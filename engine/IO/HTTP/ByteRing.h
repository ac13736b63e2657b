#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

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
    // Copies `n` bytes starting `from` bytes after the front; the caller keeps within size().
    void copyOut(std::size_t from, uint8_t* dst, std::size_t n) const;
    void dropFront(std::size_t n);
    // Empties the ring; keeps its memory unless `release`.
    void clear(bool release = false);

private:
    void grow(std::size_t needed);

    std::unique_ptr<uint8_t[]> data_;
    std::size_t capacity_ = 0;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

} // namespace brisen

#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace brisen {

// The last `capacity` integer samples, oldest overwritten first.
template <typename T>
struct RollingWindow {
    std::vector<T> buffer;
    std::size_t index = 0; // next slot to write
    bool filled = false;   // the buffer wrapped at least once
    std::size_t capacity;

    explicit RollingWindow(std::size_t capacity)
        : buffer(capacity, T(0))
        , capacity(capacity)
    {
    }

    void push(T value)
    {
        buffer[index] = value;
        index = (index + 1) % capacity;
        if (index == 0) filled = true;
    }
    std::size_t count() const { return filled ? capacity : index; }
    T sum() const
    {
        T total = 0;
        for (std::size_t i = 0; i < count(); ++i) total += buffer[i];
        return total;
    }
    void reset()
    {
        std::fill(buffer.begin(), buffer.end(), T(0));
        index = 0;
        filled = false;
    }
};

} // namespace brisen

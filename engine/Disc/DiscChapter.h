#pragma once

#include <cstdint>

namespace brisen {

// One chapter start of a disc title, in 45 kHz ticks from the start of the title.
struct DiscChapter {
    int64_t id = 0; // position in the title's chapter list, from 0
    uint64_t startTicks = 0;

    bool operator==(const DiscChapter&) const = default;
};

} // namespace brisen

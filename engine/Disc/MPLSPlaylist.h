#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brisen {

// One Blu-ray movie playlist: what it plays and where its chapters start (45 kHz ticks).
struct MPLSPlaylist {
    std::vector<std::string> clipIDs;        // clip names in play order; a clip may repeat
    uint64_t durationTicks = 0;              // sum of OUT - IN over the play items (0 for OUT < IN)
    std::vector<uint64_t> chapterStartTicks; // from the playlist's start, ascending, no repeats

    bool operator==(const MPLSPlaylist&) const = default;
};

} // namespace brisen

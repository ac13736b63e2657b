#pragma once

#include "engine/Disc/ChapterInfo.h"
#include "engine/Disc/DiscChapter.h"
#include "engine/Disc/TitleInfo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brisen {

// A playable title of a disc image. Times are 45 kHz ticks (the Blu-ray playlist clock; DVD
// times are converted to it).
struct DiscTitle {
    static constexpr double kTicksPerSecond = 45000.0;
    static constexpr double ticksToSeconds(uint64_t ticks) { return static_cast<double>(ticks) / kTicksPerSecond; }

    int64_t id = 0;                                    // index in the disc's title list; 0 is the default title
    uint64_t durationTicks = 0;                        // 0 when the disc gave none
    std::vector<DiscChapter> chapters;                 // ascending starts, possibly empty
    std::optional<std::vector<std::string>> bdClipIDs; // Blu-ray: clips in play order
    std::optional<int64_t> dvdVTSN;                    // DVD: title set number

    bool operator==(const DiscTitle&) const = default;

    // "Title n" with n = id + 1, duration in seconds, number of chapters.
    TitleInfo titleInfo() const;
};

// One TitleInfo per title, in list order.
std::vector<TitleInfo> titleInfos(const std::vector<DiscTitle>& titles);

// The chapters of titles[selectedIndex] with their durations; empty for an index outside the list.
std::vector<ChapterInfo> chapterInfos(const std::vector<DiscTitle>& titles, int64_t selectedIndex);

} // namespace brisen

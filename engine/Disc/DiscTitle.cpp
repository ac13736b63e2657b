/*
 * Turns DiscTitle values into the TitleInfo and ChapterInfo records given to callers, converting
 * 45 kHz ticks to seconds.
 */
#include "engine/Disc/DiscTitle.h"

namespace brisen {

TitleInfo DiscTitle::titleInfo() const
{
    return TitleInfo{id, "Title " + std::to_string(id + 1), ticksToSeconds(durationTicks),
                     static_cast<int64_t>(chapters.size())};
}

std::vector<TitleInfo> titleInfos(const std::vector<DiscTitle>& titles)
{
    std::vector<TitleInfo> out;
    out.reserve(titles.size());
    for (const DiscTitle& t : titles) out.push_back(t.titleInfo());
    return out;
}

std::vector<ChapterInfo> chapterInfos(const std::vector<DiscTitle>& titles, int64_t selectedIndex)
{
    if (selectedIndex < 0 || selectedIndex >= static_cast<int64_t>(titles.size())) return {};
    const DiscTitle& title = titles[static_cast<size_t>(selectedIndex)];
    std::vector<ChapterInfo> out;
    out.reserve(title.chapters.size());
    for (size_t k = 0; k < title.chapters.size(); ++k) {
        const DiscChapter& c = title.chapters[k];
        // A chapter ends where the next one starts, and the last one ends at the title's duration.
        // For example, starts 0 and 90000 with a duration of 135000 give chapters of 2 s and 1 s.
        const uint64_t end = k + 1 < title.chapters.size() ? title.chapters[k + 1].startTicks : title.durationTicks;
        const double start = DiscTitle::ticksToSeconds(c.startTicks);
        const double duration = DiscTitle::ticksToSeconds(end) - start;
        // A start past the end, as with a duration of 0, would give a negative length, so it is
        // clamped to 0.
        out.push_back(ChapterInfo{c.id, "Chapter " + std::to_string(c.id + 1), start, duration >= 0 ? duration : 0});
    }
    return out;
}

} // namespace brisen

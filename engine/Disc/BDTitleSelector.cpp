/*
 * Filters disc playlists by a minimum length and falls back to all of them. It then sorts the
 * survivors longest first and renumbers them into titles with their chapters and clip IDs.
 */
#include "engine/Disc/BDTitleSelector.h"

#include <algorithm>

namespace brisen::BDTitleSelector {

namespace {
// 450,000 ticks being 10 s implies 45,000 ticks per second.
constexpr uint64_t kMinTitleTicks = 450000; // 10 s: shorter playlists are menus and warnings
}

std::vector<DiscTitle> enumerateTitles(const std::vector<MPLSPlaylist>& playlists)
{
    std::vector<const MPLSPlaylist*> kept;
    for (const MPLSPlaylist& p : playlists) {
        if (p.durationTicks >= kMinTitleTicks) kept.push_back(&p);
    }
    if (kept.empty()) {
        for (const MPLSPlaylist& p : playlists) kept.push_back(&p);
    }
    // stable_sort keeps listing order among playlists of equal duration.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const MPLSPlaylist* a, const MPLSPlaylist* b) { return a->durationTicks > b->durationTicks; });
    std::vector<DiscTitle> titles;
    for (size_t j = 0; j < kept.size(); ++j) {
        DiscTitle t;
        // The id is the rank after sorting, not the playlist's position in the input.
        t.id = static_cast<int64_t>(j);
        t.durationTicks = kept[j]->durationTicks;
        for (size_t c = 0; c < kept[j]->chapterStartTicks.size(); ++c)
            t.chapters.push_back(DiscChapter{static_cast<int64_t>(c), kept[j]->chapterStartTicks[c]});
        t.bdClipIDs = kept[j]->clipIDs;
        titles.push_back(std::move(t));
    }
    return titles;
}

std::optional<MPLSPlaylist> selectMainTitle(const std::vector<MPLSPlaylist>& playlists)
{
    const MPLSPlaylist* best = nullptr;
    for (const MPLSPlaylist& p : playlists) {
        // A strict comparison keeps the first of several equally long playlists.
        if (!best || p.durationTicks > best->durationTicks) best = &p;
    }
    return best ? std::optional<MPLSPlaylist>(*best) : std::nullopt;
}

} // namespace brisen::BDTitleSelector

// Hostile Blu-ray playlists: parsing never reads outside the bytes and its results hold together.
#include "engine/Disc/BDTitleSelector.h"
#include "engine/Disc/MPLSParser.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    const auto playlist = brisen::MPLSParser::parse(bytes);
    if (!playlist) return 0;
    // Sorted with no equal neighbours means the chapter starts rise strictly: starts of 0, 0 or of
    // 5, 3 both abort.
    if (playlist->clipIDs.empty() ||
        !std::is_sorted(playlist->chapterStartTicks.begin(), playlist->chapterStartTicks.end()) ||
        std::adjacent_find(playlist->chapterStartTicks.begin(), playlist->chapterStartTicks.end()) !=
            playlist->chapterStartTicks.end())
        std::abort();
    // Two copies of one playlist must still give two titles, so neither is dropped as a duplicate,
    // and the first must keep the playlist's clip IDs in their order.
    const auto titles = brisen::BDTitleSelector::enumerateTitles({*playlist, *playlist});
    if (titles.size() != 2 || titles[0].bdClipIDs != playlist->clipIDs) std::abort();
    return 0;
}

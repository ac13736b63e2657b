/*
 * Counts the earlier renditions sharing a rendition's known language by scanning every position
 * before it.
 */
#include "engine/Subtitles/NativeSubtitleTrack.h"

namespace brisen {

int64_t NativeSubtitleTrack::sameLanguageRank(int64_t position, const std::vector<NativeSubtitleTrack>& tracks)
{
    if (position < 0 || position >= static_cast<int64_t>(tracks.size())) return 0;
    const auto& language = tracks[static_cast<size_t>(position)].language;
    if (!language) return 0;
    int64_t rank = 0;
    // Example: languages en, fr, en give position 2 rank 1.
    for (int64_t i = 0; i < position; ++i)
        if (tracks[static_cast<size_t>(i)].language == language) ++rank;
    return rank;
}

} // namespace brisen

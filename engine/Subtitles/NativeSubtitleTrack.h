#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brisen {

// One subtitle rendition of the native player as published to the host.
struct NativeSubtitleTrack {
    int64_t ordinal = 0; // position in the rendition list, and the index of its cue store
    std::optional<std::string> language;
    std::string displayName;

    bool operator==(const NativeSubtitleTrack&) const = default;

    // How many renditions before `position` carry the same (present) language; 0 when the
    // position is out of range or its language is unknown.
    static int64_t sameLanguageRank(int64_t position, const std::vector<NativeSubtitleTrack>& tracks);
};

} // namespace brisen

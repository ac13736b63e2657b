#pragma once

#include <optional>
#include <string>

namespace brisen {

// One audio or subtitle track of a source, or a sidecar subtitle registered with a load.
struct TrackInfo {
    // The FFmpeg stream index; for a sidecar subtitle the id its registration assigned.
    int id = 0;
    std::string name;
    std::string codec;
    std::optional<std::string> language;
    int channels = 0;
    bool isDefault = false;
    bool isForced = false;
    bool isHearingImpaired = false;
    bool isCommentary = false;
    bool isAtmos = false;
    // SSA/ASS script header, which the cue text needs to be rendered.
    std::optional<std::string> assHeader;
    bool isExternal = false;

    bool operator==(const TrackInfo&) const = default;
};

} // namespace brisen

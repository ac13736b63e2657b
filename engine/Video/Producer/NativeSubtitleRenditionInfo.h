#pragma once

#include <optional>
#include <string>

namespace brisen {

// How the facade describes one native subtitle rendition.
struct NativeSubtitleRenditionInfo {
    std::optional<std::string> language;
    std::string name;
    bool isForced = false;

    bool operator==(const NativeSubtitleRenditionInfo&) const = default;
};

} // namespace brisen

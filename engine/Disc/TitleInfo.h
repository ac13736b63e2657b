#pragma once

#include <cstdint>
#include <string>

namespace brisen {

// A playable disc title as the application sees it: times in seconds, a display name.
struct TitleInfo {
    int64_t id = 0;
    std::string name;
    double durationSeconds = 0;
    int64_t chapterCount = 0;

    bool operator==(const TitleInfo&) const = default;
};

} // namespace brisen

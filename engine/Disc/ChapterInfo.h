#pragma once

#include <cstdint>
#include <string>

namespace brisen {

// One chapter of the played disc title as the application sees it.
struct ChapterInfo {
    int64_t id = 0;
    std::string name;
    double startSeconds = 0;
    double durationSeconds = 0; // to the next chapter, or to the title's end; never negative

    bool operator==(const ChapterInfo&) const = default;
};

} // namespace brisen

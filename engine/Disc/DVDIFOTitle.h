#pragma once

#include <cstdint>

namespace brisen {

// One entry of the title table of "VIDEO_TS.IFO".
struct DVDIFOTitle {
    int64_t vtsn = 0;           // title set number
    int64_t vtsTitleNumber = 0; // the title's number inside its title set
    int64_t chapterCount = 0;
    int64_t angleCount = 0;

    bool operator==(const DVDIFOTitle&) const = default;
};

} // namespace brisen

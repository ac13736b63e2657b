#pragma once

#include "engine/Disc/DiscTitle.h"
#include "engine/IO/IOReader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brisen {

// A recognised disc image: a reader over the chosen title's bytes and how to open it.
struct DiscInfo {
    std::shared_ptr<IOReader> reader; // a ConcatIOReader over the source
    std::string formatHint;           // "mpeg" (DVD-Video) or "mpegts" (Blu-ray)
    std::vector<DiscTitle> titles;    // a title's id is its index here
    int64_t selectedTitleIndex = 0;
};

} // namespace brisen

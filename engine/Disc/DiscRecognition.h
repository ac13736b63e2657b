#pragma once

#include "engine/Disc/ConcatIOReader.h"
#include "engine/Disc/DiscTitle.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brisen {

// What the recognition cache keeps of a recognised image: no reader, only where the title's
// bytes lie, so a hit builds a fresh reader over whatever source the caller passes.
struct DiscRecognition {
    std::string formatHint;
    std::vector<DiscTitle> titles;
    int64_t selectedTitleIndex = 0;
    std::vector<ConcatIOReader::Extent> extents;

    bool operator==(const DiscRecognition&) const = default;
};

} // namespace brisen

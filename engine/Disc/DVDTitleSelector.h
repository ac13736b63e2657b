#pragma once

#include "engine/Disc/DiscFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brisen::DVDTitleSelector {

// The content VOB files of one title set, in part order.
struct VOBGroup {
    int64_t vtsn = 0;
    std::vector<DiscFile> vobs;
    bool operator==(const VOBGroup&) const = default;
};

// (title set, part) of a name like "VTS_01_1.VOB" in any case; nothing for other names.
std::optional<std::pair<int64_t, int64_t>> parseVOBName(const std::string& name);

// Title sets with their content VOBs (menus, part 0, left out), largest total first, equal
// totals by title set number.
std::vector<VOBGroup> enumerateTitleVOBGroups(const std::vector<DiscFile>& files);

} // namespace brisen::DVDTitleSelector

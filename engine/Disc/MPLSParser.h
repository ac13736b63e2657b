#pragma once

#include "engine/Disc/MPLSPlaylist.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace brisen::MPLSParser {

// The clips, duration and chapter starts of one ".mpls" file; nothing for a short, truncated
// or foreign file. Never reads outside `data`.
std::optional<MPLSPlaylist> parse(const std::vector<uint8_t>& data);

// Entry-mark chapter starts; inTimes[i] is play item i's IN time and cumulativeBefore[i] the
// duration of the items before it.
std::vector<uint64_t> parseChapterStarts(const std::vector<uint8_t>& data, const std::vector<uint64_t>& inTimes,
                                         const std::vector<uint64_t>& cumulativeBefore);

} // namespace brisen::MPLSParser

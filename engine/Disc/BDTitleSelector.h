#pragma once

#include "engine/Disc/DiscTitle.h"
#include "engine/Disc/MPLSPlaylist.h"

#include <optional>
#include <vector>

namespace brisen::BDTitleSelector {

// Playlists of at least 10 s (all of them when none is that long), longest first; equal
// lengths keep their listing order. Title 0 is the main title.
std::vector<DiscTitle> enumerateTitles(const std::vector<MPLSPlaylist>& playlists);

// The first playlist of the greatest duration; nothing for an empty list.
std::optional<MPLSPlaylist> selectMainTitle(const std::vector<MPLSPlaylist>& playlists);

} // namespace brisen::BDTitleSelector

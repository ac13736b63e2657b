#pragma once

#include "engine/IO/HLSIngest/HLSMasterPlaylist.h"
#include "engine/IO/HLSIngest/HLSMediaPlaylist.h"

#include <variant>

namespace brisen {

// A parsed playlist: a master playlist (variants and audio renditions) or a media playlist.
using HLSPlaylist = std::variant<HLSMasterPlaylist, HLSMediaPlaylist>;

} // namespace brisen

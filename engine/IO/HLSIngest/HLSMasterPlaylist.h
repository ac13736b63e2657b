#pragma once

#include "engine/IO/HLSIngest/HLSAudioRendition.h"
#include "engine/IO/HLSIngest/HLSVariant.h"

#include <set>
#include <string>
#include <vector>

namespace brisen {

// A master playlist as the live ingest needs it.
struct HLSMasterPlaylist {
    std::vector<HLSVariant> variants;               // playlist order; never empty
    std::set<std::string> audioGroupIDs;            // the group of every rendition in audioRenditions
    std::vector<HLSAudioRendition> audioRenditions; // playlist order

    bool operator==(const HLSMasterPlaylist&) const = default;
};

} // namespace brisen

#pragma once

#include "engine/IO/HLSIngest/HLSMediaSegment.h"

#include <cstdint>
#include <vector>

namespace brisen {

// A media playlist as the live ingest needs it. The segment at position i has the media
// sequence number mediaSequence + i; the parser guarantees that mediaSequence plus the number
// of segments fits in 64 bits.
struct HLSMediaPlaylist {
    double targetDuration = 0;             // seconds: the last target-duration tag's value
    std::int64_t mediaSequence = 0;        // the last media-sequence tag's value, 0 when absent
    std::vector<HLSMediaSegment> segments; // playlist order; never empty
    bool hasEndList = false;
    bool isEncrypted = false;              // some key tag had a method other than NONE
    bool hasUnsupportedEncryption = false; // a method other than NONE and AES-128, or AES-128 without a URI
    bool hasInitSection = false;           // a media-initialisation-section tag (fragmented MP4)

    bool operator==(const HLSMediaPlaylist&) const = default;
};

} // namespace brisen

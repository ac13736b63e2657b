#pragma once
// HLSPlaylistTracker: which segments of each refreshed live media playlist are new.
//
// The first playlist is joined a few segments back from the live edge: as few of the newest
// segments as cover max(minJoinSeconds, 1.5 x target duration), at most maxJoinSegments. Later
// playlists yield the segments after the last one handed out; when the window has moved past
// segments never handed out, the tracker rejoins the same way and marks the first returned
// segment as following a discontinuity. A playlist whose whole window lies before the window of
// the playlist taken in before it (a packager that restarted its numbering, usually from 0) is
// joined afresh the same way; a late copy of an earlier playlist overlaps that window and only
// counts as empty. Refreshes in a row that yield nothing are counted.
//
// A plain value owned by one ingest run; arithmetic only (sequence numbers are those of the
// parser's model, which guarantees mediaSequence + segment count fits in 64 bits).
#include "engine/IO/HLSIngest/HLSMediaPlaylist.h"

#include <cstdint>
#include <vector>

namespace brisen {

struct HLSPlaylistTracker {
    std::int64_t maxJoinSegments = 3;
    double minJoinSeconds = 8.0;
    std::int64_t nextSequence = 0; // the first number not handed out yet
    bool isFirstLoad = true;
    std::int64_t emptyRefreshCount = 0; // playlists in a row that yielded nothing
    std::int64_t windowStart = 0;       // media sequence of the playlist taken in last

    // The segments to fetch now, oldest first (possibly none); updates the tracker.
    std::vector<HLSMediaSegment> newSegments(const HLSMediaPlaylist& playlist);
};

} // namespace brisen

#pragma once

#include "engine/Subtitles/Cues/SubtitleCue.h"

#include <vector>

namespace brisen {

// Holds bitmap (PGS) cues that arrived too late to be shown, until the next trim tells how long
// they last; one per channel.
struct PGSStaleArrivalGate {
    // How far behind the playhead a cue may start and still count as on time.
    double staleEpsilonSeconds = 5.0;
    // The cues of the last all-stale PGS event.
    std::vector<SubtitleCue> heldCues;

    // Ends every held cue at `trimAt` (when earlier than its own end), forgets them, and returns,
    // in held order, those on screen at `playhead` (start <= playhead < end).
    std::vector<SubtitleCue> resolveHeld(double trimAt, double playhead);
};

} // namespace brisen

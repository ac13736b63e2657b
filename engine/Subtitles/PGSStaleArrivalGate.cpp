/*
 * Settles a gate's held late cues once a trim time arrives, keeping only those on screen.
 */
#include "engine/Subtitles/PGSStaleArrivalGate.h"

#include <algorithm>

namespace brisen {

std::vector<SubtitleCue> PGSStaleArrivalGate::resolveHeld(double trimAt, double playhead)
{
    std::vector<SubtitleCue> shown;
    for (auto& cue : heldCues) {
        // Example: end 12 with trim 10 becomes end 10.
        cue.endTime = std::min(trimAt, cue.endTime);
        if (cue.startTime <= playhead && playhead < cue.endTime) shown.push_back(std::move(cue));
    }
    heldCues.clear();
    return shown;
}

} // namespace brisen

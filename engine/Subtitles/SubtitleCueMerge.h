#pragma once

#include "engine/Decoder/EmbeddedSubtitleDecoder.h"
#include "engine/Subtitles/PGSStaleArrivalGate.h"

#include <vector>

namespace brisen {

// How decoded events change a channel's cue list, which is kept in non-decreasing start order
// with a new cue placed before cues of an equal start. Pure functions of their arguments.
namespace SubtitleCueMerge {

using SubtitleEvent = EmbeddedSubtitleDecoder::SubtitleEvent;

// A trim ends the bitmap cues spanning it and releases the gate's held cues that are on screen;
// a PGS event whose cues all start more than the gate's epsilon behind the playhead is held
// instead of shown; then every cue to show is inserted in order and old cues are pruned.
void applyEventMutations(const SubtitleEvent& event, std::vector<SubtitleCue>& cues, PGSStaleArrivalGate& gate,
                         double playhead, double retentionSeconds);

// Inserts before the first cue whose start is at or after the new cue's start.
void insertOrdered(std::vector<SubtitleCue>& cues, SubtitleCue cue);

// Removes cues that ended more than `retentionSeconds` before the playhead; nothing while that
// cutoff is not above 0.
void pruneOldSubtitleCues(std::vector<SubtitleCue>& cues, double playhead, double retentionSeconds);

} // namespace SubtitleCueMerge

} // namespace brisen

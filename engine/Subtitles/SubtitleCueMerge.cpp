/*
 * Keeps a channel's cue list sorted by start while decoded events arrive. applyEventMutations
 * first handles a PGS trim point (shorten bitmap cues across it, then insert what the gate
 * releases), then either parks a wholly stale PGS batch in the gate or inserts each cue through
 * insertOrdered, and finally prunes ended cues. The gate's heldCues carries state from one event
 * to the next.
 */
#include "engine/Subtitles/SubtitleCueMerge.h"

#include <algorithm>

namespace brisen::SubtitleCueMerge {

namespace {

// Only bitmap cues that strictly straddle the trim are shortened: start 5, end 9, trim 7 gives end
// 7, while a cue starting exactly at 7 is untouched.
void trimImagesSpanning(std::vector<SubtitleCue>& cues, double trim)
{
    for (auto& cue : cues)
        if (std::holds_alternative<SubtitleImage>(cue.body) && cue.startTime < trim && trim < cue.endTime)
            cue.endTime = trim;
}

bool allStale(const std::vector<SubtitleCue>& cues, double playhead, double epsilon)
{
    return std::all_of(cues.begin(), cues.end(),
                       [&](const SubtitleCue& cue) { return playhead - epsilon > cue.startTime; });
}

} // namespace

void insertOrdered(std::vector<SubtitleCue>& cues, SubtitleCue cue)
{
    const auto at = std::lower_bound(cues.begin(), cues.end(), cue.startTime,
                                     [](const SubtitleCue& c, double start) { return c.startTime < start; });
    cues.insert(at, std::move(cue));
}

void applyEventMutations(const SubtitleEvent& event, std::vector<SubtitleCue>& cues, PGSStaleArrivalGate& gate,
                         double playhead, double retentionSeconds)
{
    if (event.pgsTrimAt) {
        trimImagesSpanning(cues, *event.pgsTrimAt);
        for (auto& released : gate.resolveHeld(*event.pgsTrimAt, playhead)) insertOrdered(cues, std::move(released));
    }
    // The emptiness check matters because all_of is true on an empty list.
    const bool hold = event.isPGS && !event.cues.empty() && allStale(event.cues, playhead, gate.staleEpsilonSeconds);
    if (hold) {
        // Replaces whatever was held before rather than adding to it.
        gate.heldCues = event.cues;
    } else {
        for (const auto& cue : event.cues) insertOrdered(cues, cue);
    }
    pruneOldSubtitleCues(cues, playhead, retentionSeconds);
}

void pruneOldSubtitleCues(std::vector<SubtitleCue>& cues, double playhead, double retentionSeconds)
{
    if (cues.empty()) return;
    const double cutoff = playhead - retentionSeconds;
    // The negated test also skips a NaN cutoff, so early in playback nothing is removed.
    if (!(cutoff > 0)) return;
    std::erase_if(cues, [cutoff](const SubtitleCue& cue) { return cue.endTime < cutoff; });
}

} // namespace brisen::SubtitleCueMerge

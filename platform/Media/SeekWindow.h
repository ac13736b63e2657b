#pragma once
// SeekWindow: the stretch of a timeline a seek may land in, and the one rule every player of the
// program uses to turn what the user asked for (a time, a step from where playback is heading,
// a share of the whole) into a target inside it. The engine's facade and the system player's
// adapter both resolve their seeks here, so a step past the end, a fraction above one or a time
// that is not a number lands at the same place whichever player plays.
#include <optional>

namespace plat {

struct SeekWindow {
    double start = 0; // s, the earliest reachable time
    double end = 0;   // s, the latest; an end at or before the start holds the start alone

    // The window of an item from 0 to `duration`; without a known length (not finite, or not
    // above 0: a live stream) it has no end.
    static SeekWindow ofDuration(double duration);

    // `seconds` inside the window; a time that is not a number goes to the start.
    double clamp(double seconds) const;
    // `step` seconds on from `from` (where playback stands, or the target a seek still heads
    // for), inside the window; a `from` that is not finite counts as the start.
    double stepFrom(double from, double step) const;
    // The time at `fraction` of the window (below 0: its start, above 1: its end); none when the
    // window has no end or no length to share out, or the fraction is not a number.
    std::optional<double> atFraction(double fraction) const;
};

} // namespace plat

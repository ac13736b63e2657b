/*
 * Applies the facade's fixed recipes to the published time fields; each assignment publishes, so
 * the field order here is the order subscribers see.
 */
#include "engine/Facade/PlaybackClock.h"

#include <algorithm>

namespace brisen {

void PlaybackClock::applyHostTime(double current, double source, std::optional<double> bufferedEnd)
{
    currentTime = current;
    sourceTime = source;
    // Without a report the buffered position keeps its last value; with one, source 12 and end 10
    // give 12.
    if (bufferedEnd) bufferedPosition = std::max(source, *bufferedEnd);
}

double PlaybackClock::applyLiveUpdate(double reportedEdge, double previousEdge, std::optional<double> windowLength)
{
    // A report that is not a number, or smaller, leaves the edge where it was.
    const double edge = reportedEdge >= previousEdge ? reportedEdge : previousEdge;
    liveEdgeTime = edge;
    if (windowLength && *windowLength > 0)
        seekableLiveRange = ClosedRange{std::max(edge - *windowLength, 0.0), edge};
    else
        seekableLiveRange = std::nullopt;
    // An edge of 100 with current time 98.5 gives 1.5 behind, within the tolerance; a window of 30
    // made the range 70 to 100.
    const double behind = std::max(edge - currentTime.value(), 0.0);
    isAtLiveEdge = behind <= kLiveEdgeTolerance;
    behindLiveSeconds = behind;
    return edge;
}

// Leaves currentTime and progress as they are; resetPosition clears those.
void PlaybackClock::resetInternals()
{
    sourceTime = 0.0;
    bufferedPosition = 0.0;
    liveEdgeTime = 0.0;
    seekableLiveRange = std::nullopt;
    isAtLiveEdge = false;
    behindLiveSeconds = 0.0;
}

void PlaybackClock::resetPosition()
{
    currentTime = 0.0;
    bufferedPosition = 0.0;
    progress = 0.0f;
}

} // namespace brisen

#pragma once

#include <algorithm>
#include <optional>
#include <utility>

namespace brisen {

// The live DVR window the facade republishes about once a second for a live native session.
struct LiveWindow {
    std::optional<double> windowSeconds; // length of the seekable window; none without a window
    double edgeTime = 0;                 // live edge in session seconds; never moves back
    double playhead = 0;                 // engine clock's playhead at the last publication

    bool operator==(const LiveWindow&) const = default;

    // The window after a report of `reportedEdge`: the edge only moves forward.
    LiveWindow advanced(double reportedEdge, double newPlayhead) const
    {
        return {windowSeconds, std::max(reportedEdge, edgeTime), newPlayhead};
    }

    // Seekable range from max(edge - window, 0) to the edge; none without a window.
    std::optional<std::pair<double, double>> seekableRange() const
    {
        if (!windowSeconds) return std::nullopt;
        return std::pair{std::max(edgeTime - *windowSeconds, 0.0), edgeTime};
    }
};

} // namespace brisen

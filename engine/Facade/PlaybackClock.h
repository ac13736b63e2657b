#pragma once
// PlaybackClock: the engine's observable time base, one per facade for its whole life.
//
// Every field is a plat::Published value: each assignment publishes (also of an equal value) and
// a new subscriber gets the current value at once. The clock has no lock of its own: the facade
// writes it on the main thread, and subscribers are called there.
//
// The write helpers below are the facade's fixed recipes (host time updates, live updates and
// the resets of load and stop), kept here so every caller writes the fields the same way and in
// the same order.
#include "platform/Dispatch/Published.h"

#include <optional>

namespace brisen {

class PlaybackClock {
public:
    struct ClosedRange {
        double lowerBound = 0;
        double upperBound = 0;
        bool operator==(const ClosedRange&) const = default;
    };

    // Within this distance of the live edge (seconds) the playhead counts as at the edge.
    static constexpr double kLiveEdgeTolerance = 2.0;

    PlaybackClock() = default;
    PlaybackClock(const PlaybackClock&) = delete;
    PlaybackClock& operator=(const PlaybackClock&) = delete;

    plat::Published<double> currentTime{0.0};
    plat::Published<double> sourceTime{0.0};
    plat::Published<float> progress{0.0f};
    plat::Published<double> liveEdgeTime{0.0};
    plat::Published<std::optional<ClosedRange>> seekableLiveRange{std::nullopt};
    plat::Published<bool> isAtLiveEdge{false};
    plat::Published<double> behindLiveSeconds{0.0};
    plat::Published<double> bufferedPosition{0.0};

    // A time report of the active host, already on the session timeline. `bufferedEnd` is absent
    // for hosts whose buffered position is not followed; when present, the buffered position
    // never falls below `source`.
    void applyHostTime(double current, double source, std::optional<double> bufferedEnd);

    // A live time update. The edge never moves back: the written edge is the larger of the
    // reported one and `previousEdge`, and is returned for the caller's live window. The range is
    // absent when the window has no length.
    double applyLiveUpdate(double reportedEdge, double previousEdge, std::optional<double> windowLength);

    // Stopping the session's internals (start of every load, and stop).
    void resetInternals();
    // After a load has stopped the internals, and on stop.
    void resetPosition();
};

} // namespace brisen

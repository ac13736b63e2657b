#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

struct AVPacket;

namespace brisen {

// Keeps a live source's timeline in step with the clock that plays it across timestamp jumps
// (an encoder reset, a relay that restarts with another clock). It watches every played
// stream's times; a step of the threshold or more, forwards or backwards, that also lies that
// far from how far the reference clock moved meanwhile, becomes an offset taken off every later
// packet of every stream, from the first packet that shows the jump, so sound and pictures keep
// together. The packets after a jump continue where the stream would have been: one ordinary
// step after the ones before it, or the time the reference clock ran in between when longer. A
// leap the clock ran through (a server that stalled and went on at its live edge) is no jump:
// those packets are on time already, and moving them back would leave them behind a clock that
// kept running.
//
// The reference is the clock that plays the packets (it stands while paused), or, for a reader
// that records without waiting for playback, the wall clock; NaN when it has not started.
//
// One thread (the loop reading the source) owns it.
class LiveTimestampSmoother {
public:
    struct Jump {
        double previous; // raw time of the stream's packet before the jump, seconds
        double raw;      // raw time of the packet that jumped, seconds
        double step;     // raw - previous
        double offset;   // the offset from this packet on, seconds
        bool first;      // the first jump this smoother saw
    };

    explicit LiveTimestampSmoother(double thresholdSeconds = 10.0)
        : threshold_(thresholdSeconds)
    {
    }

    // A packet of `stream` with its raw presentation time in seconds, read while the reference
    // clock stood at `referenceSeconds`; the jump when it is one.
    std::optional<Jump> observe(int stream, double rawSeconds, double referenceSeconds = NAN);
    // Lowers the packet's presentation and decoding times (those that are set) by the current
    // offset in ticks of `timeBaseSeconds`, rounded to the nearest tick, half away from zero.
    void shift(AVPacket* packet, double timeBaseSeconds) const;

    double offset() const { return offset_; }

    // The offset in ticks of a time base, half a tick away from zero.
    static std::int64_t offsetTicks(double offsetSeconds, double timeBaseSeconds);

private:
    // A stream's last packet, on the smoothed timeline.
    struct Track {
        int stream = -1;
        double previous = NAN;  // smoothed seconds
        double reference = NAN; // the reference clock when it was due (read, then moved on by its steps)
        double lastGoodStep = 0;
    };
    Track& track(int stream);

    double threshold_;
    std::vector<Track> tracks_;
    double offset_ = 0;
    bool jumped_ = false;
};

} // namespace brisen

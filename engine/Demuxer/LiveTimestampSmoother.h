#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

struct AVPacket;

namespace brisen {

// Keeps a live source's timeline in step with the clock that plays it across timestamp jumps
// (an encoder reset, a relay that restarts with another clock). It watches every played
// stream's times in decoding order, and a jump becomes an offset taken off every later packet of
// every stream, from the first packet that shows it, so sound and pictures keep together. The
// packets after a jump continue where the stream would have been: one ordinary step after the
// ones before it, or the time the reference clock ran in between when longer.
//
// What counts as a jump:
// - Any step back in decoding order beyond timestamp jitter, however small: a source served at
//   the pace of its clock never catches up with a clock it fell behind, so sound written behind
//   the clock would be dropped for good, and what is not behind it would only repeat.
// - A step forward by a second or more beyond the stream's usual step and how far the clock
//   moved meanwhile: nothing will come for the hole, so sound and pictures would stand still
//   for it and then play that much further behind the live edge.
// - Before the reference clock runs (or before a stream's usual step is known), a step forward
//   of the threshold or more.
// - A step forward of the threshold or more that falls that far short of the clock's run.
// A leap the clock ran through (a server that stalled and went on at its live edge) is no
// jump: those packets are on time already, and moving them back would leave them behind a clock
// that kept running. Nor is a packet of the old clock read after a jump that goes on from its
// stream on the offset before the jump: it keeps that offset.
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

    // Steps back in decoding order up to this long are timestamp jitter, not a jump.
    static constexpr double kJitterSeconds = 0.1;
    // A step forward this much beyond the stream's usual step and the clock's run is a jump.
    static constexpr double kForwardLeapSeconds = 1.0;

    explicit LiveTimestampSmoother(double thresholdSeconds = 10.0)
        : threshold_(thresholdSeconds)
    {
    }

    // A packet of `stream` with its raw time in seconds, in decoding order (see decodeSeconds),
    // read while the reference clock stood at `referenceSeconds`; the jump when it is one.
    std::optional<Jump> observe(int stream, double rawSeconds, double referenceSeconds = NAN);
    // Lowers the presentation and decoding times (those that are set) of the packet observed last
    // by its offset in ticks of `timeBaseSeconds`, rounded to the nearest tick, half away from zero.
    void shift(AVPacket* packet, double timeBaseSeconds) const;

    // The offset of the packet observed last, seconds.
    double offset() const { return packetOffset_; }

    // The packet's time in decoding order, in seconds: its decoding time, or its presentation
    // time when it has none; NaN when it has neither or the time base is not above 0. Pictures
    // in presentation order step back by design (B-frames); in decoding order they never do.
    static double decodeSeconds(const AVPacket& packet, double timeBaseSeconds);

    // The offset in ticks of a time base, half a tick away from zero.
    static std::int64_t offsetTicks(double offsetSeconds, double timeBaseSeconds);

private:
    // A stream's last packet, on the smoothed timeline.
    struct Track {
        int stream = -1;
        double previous = NAN;  // smoothed seconds
        double reference = NAN; // the reference clock when it was due (see observe)
        double lastGoodStep = 0;
    };
    Track& track(int stream);
    bool isJump(const Track& t, double step, double ran, bool clockKnown) const;

    double threshold_;
    std::vector<Track> tracks_;
    double offset_ = 0;
    double previousOffset_ = 0; // before the last jump
    double packetOffset_ = 0;   // of the packet observed last
    bool jumped_ = false;
};

} // namespace brisen

#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

struct AVPacket;

namespace brisen {

// Keeps a live source's timeline continuous across timestamp jumps. It watches the video
// stream's times; a step of the threshold or more, forwards or backwards, becomes an offset
// that is taken off every later packet, so the packets after the jump continue one ordinary
// frame step after the ones before it. Smaller steps pass unchanged.
//
// One thread (the loop reading the source) owns it.
class LiveTimestampSmoother {
public:
    struct Jump {
        double previous; // raw time of the video packet before the jump, seconds
        double raw;      // raw time of the packet that jumped, seconds
        double step;     // raw - previous
        double offset;   // the offset from this packet on, seconds
        bool first;      // the first jump this smoother saw
    };

    explicit LiveTimestampSmoother(double thresholdSeconds = 10.0)
        : threshold_(thresholdSeconds)
    {
    }

    // A video packet's raw presentation time in seconds; the jump when it is one.
    std::optional<Jump> observeVideo(double rawSeconds);
    // Lowers the packet's presentation and decoding times (those that are set) by the current
    // offset in ticks of `timeBaseSeconds`, rounded to the nearest tick, half away from zero.
    void shift(AVPacket* packet, double timeBaseSeconds) const;

    double offset() const { return offset_; }

    // The offset in ticks of a time base, half a tick away from zero.
    static std::int64_t offsetTicks(double offsetSeconds, double timeBaseSeconds);

private:
    double threshold_;
    double previous_ = NAN;
    double lastGoodStep_ = 0;
    double offset_ = 0;
    bool jumped_ = false;
};

} // namespace brisen

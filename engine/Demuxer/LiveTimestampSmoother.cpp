#include "engine/Demuxer/LiveTimestampSmoother.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

#include <algorithm>

namespace brisen {

LiveTimestampSmoother::Track& LiveTimestampSmoother::track(int stream)
{
    for (auto& t : tracks_)
        if (t.stream == stream) return t;
    tracks_.push_back(Track{stream});
    return tracks_.back();
}

bool LiveTimestampSmoother::isJump(const Track& t, double step, double ran, bool clockKnown) const
{
    if (step < -kJitterSeconds) return true;
    if (step <= 0) return false;
    // The stream's usual step covers a sparse one (a still picture every few seconds) read ahead.
    if (clockKnown && t.lastGoodStep > 0 && step - std::max(ran, t.lastGoodStep) >= kForwardLeapSeconds) return true;
    return step >= threshold_ && std::fabs(step - ran) >= threshold_;
}

std::optional<LiveTimestampSmoother::Jump> LiveTimestampSmoother::observe(int stream, double rawSeconds,
                                                                          double referenceSeconds)
{
    packetOffset_ = offset_;
    if (!std::isfinite(rawSeconds)) return std::nullopt;
    Track& t = track(stream);
    const double smoothed = rawSeconds - offset_;
    if (std::isnan(t.previous)) {
        t.previous = smoothed;
        t.reference = referenceSeconds;
        return std::nullopt;
    }
    const double step = smoothed - t.previous;
    const bool clockKnown = std::isfinite(referenceSeconds) && std::isfinite(t.reference);
    // How far the clock ran past when the stream's previous packet was due.
    const double ran = clockKnown ? std::max(referenceSeconds - t.reference, 0.0) : 0.0;
    const bool jumps = isJump(t, step, ran, clockKnown);
    if (jumps && jumped_ && !isJump(t, rawSeconds - previousOffset_ - t.previous, ran, clockKnown)) {
        // A packet of the old clock handed out after the jump (a demuxer ends a stream's packet
        // only when the stream's next one begins) goes on from its stream on the old offset:
        // taken for a jump back and another forward, each would start the decoders afresh and
        // lose the pictures up to the next keyframe.
        packetOffset_ = previousOffset_;
        return std::nullopt;
    }
    if (!jumps) {
        // A leap the clock ran through is no step of the stream's own.
        const bool ranThrough = clockKnown && t.lastGoodStep > 0 && step >= t.lastGoodStep + kForwardLeapSeconds;
        if (step > 0 && step < threshold_ && !ranThrough) t.lastGoodStep = step;
        t.previous = smoothed;
        // The stream's schedule moves on by its own step, not to the clock at the read: the
        // demuxer hands out a stream's last packet only when the next one begins, so the packet
        // before a stall is read after it, and must not seem to have come that late. A packet
        // read earlier than its schedule says (more is buffered ahead now) moves the schedule
        // to it, so that the clock's run is measured from the furthest the stream was ahead.
        if (!std::isfinite(t.reference))
            t.reference = referenceSeconds;
        else if (std::isfinite(referenceSeconds))
            t.reference = std::min(t.reference + step, referenceSeconds);
        else
            t.reference += step;
        return std::nullopt;
    }
    const double previousRaw = t.previous + offset_;
    const double target = t.previous + std::max(t.lastGoodStep, ran);
    previousOffset_ = offset_;
    offset_ += smoothed - target;
    packetOffset_ = offset_;
    t.previous = target;
    t.reference = referenceSeconds;
    Jump jump{previousRaw, rawSeconds, rawSeconds - previousRaw, offset_, !jumped_};
    jumped_ = true;
    return jump;
}

double LiveTimestampSmoother::decodeSeconds(const AVPacket& packet, double timeBaseSeconds)
{
    if (!(timeBaseSeconds > 0)) return NAN;
    const std::int64_t ticks = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
    return ticks == AV_NOPTS_VALUE ? NAN : double(ticks) * timeBaseSeconds;
}

std::int64_t LiveTimestampSmoother::offsetTicks(double offsetSeconds, double timeBaseSeconds)
{
    if (!(timeBaseSeconds > 0) || !std::isfinite(offsetSeconds)) return 0;
    return std::int64_t(std::llround(offsetSeconds / timeBaseSeconds));
}

void LiveTimestampSmoother::shift(AVPacket* packet, double timeBaseSeconds) const
{
    if (!packet || packetOffset_ == 0 || !(timeBaseSeconds > 0)) return;
    const std::int64_t ticks = offsetTicks(packetOffset_, timeBaseSeconds);
    if (packet->pts != AV_NOPTS_VALUE) packet->pts -= ticks;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts -= ticks;
}

} // namespace brisen

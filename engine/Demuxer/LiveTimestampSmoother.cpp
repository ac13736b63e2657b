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

std::optional<LiveTimestampSmoother::Jump> LiveTimestampSmoother::observe(int stream, double rawSeconds,
                                                                          double referenceSeconds)
{
    if (!std::isfinite(rawSeconds)) return std::nullopt;
    Track& t = track(stream);
    const double smoothed = rawSeconds - offset_;
    if (std::isnan(t.previous)) {
        t.previous = smoothed;
        t.reference = referenceSeconds;
        return std::nullopt;
    }
    const double step = smoothed - t.previous;
    if (std::fabs(step) < threshold_) {
        if (step > 0) t.lastGoodStep = step;
        t.previous = smoothed;
        // The stream's schedule moves on by its own step, not to the clock at the read: the
        // demuxer hands out a stream's last packet only when the next one begins, so the packet
        // before a stall is read after it, and must not seem to have come that late.
        t.reference = std::isfinite(t.reference) ? t.reference + step : referenceSeconds;
        return std::nullopt;
    }
    // How far the clock ran past when the stream's previous packet was due.
    const double ran = std::isfinite(referenceSeconds) && std::isfinite(t.reference)
        ? std::max(referenceSeconds - t.reference, 0.0)
        : 0.0;
    if (std::fabs(step - ran) < threshold_) {
        // The clock ran through the leap: these packets are on time as they are.
        t.previous = smoothed;
        t.reference = referenceSeconds;
        return std::nullopt;
    }
    const double previousRaw = t.previous + offset_;
    const double target = t.previous + std::max(t.lastGoodStep, ran);
    offset_ += smoothed - target;
    t.previous = target;
    t.reference = referenceSeconds;
    Jump jump{previousRaw, rawSeconds, rawSeconds - previousRaw, offset_, !jumped_};
    jumped_ = true;
    return jump;
}

std::int64_t LiveTimestampSmoother::offsetTicks(double offsetSeconds, double timeBaseSeconds)
{
    if (!(timeBaseSeconds > 0) || !std::isfinite(offsetSeconds)) return 0;
    return std::int64_t(std::llround(offsetSeconds / timeBaseSeconds));
}

void LiveTimestampSmoother::shift(AVPacket* packet, double timeBaseSeconds) const
{
    if (!packet || offset_ == 0 || !(timeBaseSeconds > 0)) return;
    const std::int64_t ticks = offsetTicks(offset_, timeBaseSeconds);
    if (packet->pts != AV_NOPTS_VALUE) packet->pts -= ticks;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts -= ticks;
}

} // namespace brisen

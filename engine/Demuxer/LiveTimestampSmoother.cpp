#include "engine/Native/LiveTimestampSmoother.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

namespace brisen {

std::optional<LiveTimestampSmoother::Jump> LiveTimestampSmoother::observeVideo(double rawSeconds)
{
    if (!std::isfinite(rawSeconds)) return std::nullopt;
    if (std::isnan(previous_)) {
        previous_ = rawSeconds;
        return std::nullopt;
    }
    const double step = rawSeconds - previous_;
    if (std::fabs(step) < threshold_) {
        if (step > 0) lastGoodStep_ = step;
        previous_ = rawSeconds;
        return std::nullopt;
    }
    offset_ += rawSeconds - (previous_ + std::max(lastGoodStep_, 0.0));
    Jump jump{previous_, rawSeconds, step, offset_, !jumped_};
    jumped_ = true;
    previous_ = rawSeconds;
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

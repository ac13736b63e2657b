/*
 * Turns seek requests into times inside a window: a NaN goes to the start, and anything past the
 * end is capped.
 */
#include "platform/Media/SeekWindow.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plat {

SeekWindow SeekWindow::ofDuration(double duration)
{
    return {0.0, std::isfinite(duration) && duration > 0 ? duration : std::numeric_limits<double>::infinity()};
}

double SeekWindow::clamp(double seconds) const
{
    if (std::isnan(seconds)) return start;
    // An end before the start collapses the window onto the start: start 5, end 3 and seconds 9
    // give 5.
    return std::max(start, std::min(seconds, std::max(start, end)));
}

double SeekWindow::stepFrom(double from, double step) const
{
    return clamp((std::isfinite(from) ? from : start) + step);
}

std::optional<double> SeekWindow::atFraction(double fraction) const
{
    if (!std::isfinite(end) || !(end > start) || std::isnan(fraction)) return std::nullopt;
    // Fraction 0.5 of a window from 0 to 120 gives 60.
    return clamp(start + std::clamp(fraction, 0.0, 1.0) * (end - start));
}

} // namespace plat

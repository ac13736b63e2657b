/*
 * Maps a measured rate to a standard one: the film window returns 23.976 outright, otherwise the
 * nearest rate within tolerance is chosen.
 */
#include "engine/Support/FrameRateSnap.h"

#include <cmath>

namespace brisen {

namespace {
// Film sources measured at 24.0 are nearly always 24000/1001 streams with rounded timestamps.
constexpr double kFilmWindowLow = 23.5;
constexpr double kFilmWindowHigh = 24.05;
constexpr double kSnapTolerance = 0.5;
} // namespace

std::optional<double> FrameRateSnap::snap(double fps)
{
    if (!std::isfinite(fps) || fps <= 0) return std::nullopt;
    if (fps >= kFilmWindowLow && fps <= kFilmWindowHigh) return standardRates[0];
    std::optional<double> best;
    double bestDistance = 0;
    // Starts at 1 because index 0 is reached only through the window; 24.3 snaps to 24.0.
    for (std::size_t i = 1; i < standardRates.size(); ++i) {
        const double distance = std::fabs(standardRates[i] - fps);
        // Strict < keeps the earlier rate on a tie.
        if (distance <= kSnapTolerance && (!best || distance < bestDistance)) {
            best = standardRates[i];
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace brisen

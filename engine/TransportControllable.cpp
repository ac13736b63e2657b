/*
 * Rejects non-finite or negative rates, otherwise caps the rate at the active path's maximum.
 */
#include "engine/TransportControllable.h"

#include <algorithm>
#include <cmath>

namespace brisen {

std::optional<float> TransportControllable::clampRate(float requested, bool audioHostPlays)
{
    if (!std::isfinite(requested) || requested < 0.0f) return std::nullopt;
    return std::min(requested, audioHostPlays ? kMaxAudioRate : kMaxVideoRate);
}

} // namespace brisen

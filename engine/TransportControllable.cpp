#include "engine/TransportControllable.h"

#include <algorithm>
#include <cmath>

namespace brisen {

std::optional<float> TransportControllable::clampRate(float requested, bool audioHostPlays)
{
    if (!std::isfinite(requested) || requested < 0.0f) return std::nullopt;
    return std::min(requested, audioHostPlays ? kMaxAudioRate : kMaxVideoRate);
}

TransportControllable* TransportControllable::activeHost(TransportControllable* systemAudioHost,
                                                         bool systemAudioHostActive, TransportControllable* audioHost,
                                                         TransportControllable* softwareHost,
                                                         TransportControllable* nativeHost)
{
    if (systemAudioHost && systemAudioHostActive) return systemAudioHost;
    if (audioHost) return audioHost;
    if (softwareHost) return softwareHost;
    return nativeHost;
}

} // namespace brisen

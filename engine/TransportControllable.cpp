#include "engine/TransportControllable.h"

#include <algorithm>

namespace brisen {

float TransportControllable::clampRate(float requested, bool audioHostPlays)
{
    return std::min(requested, audioHostPlays ? kMaxAudioRate : kMaxVideoRate);
}

TransportControllable* TransportControllable::activeHost(TransportControllable* systemAudioHost,
                                                         bool systemAudioHostActive, TransportControllable* audioHost,
                                                         TransportControllable* softwareHost,
                                                         TransportControllable* nativeHost)
{
    if (systemAudioHost && systemAudioHostActive)
        return systemAudioHost;
    if (audioHost)
        return audioHost;
    if (softwareHost)
        return softwareHost;
    return nativeHost;
}

} // namespace brisen

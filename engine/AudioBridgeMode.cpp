#include "engine/AudioBridgeMode.h"

namespace brisen {

std::string toRaw(AudioBridgeMode mode)
{
    switch (mode) {
    case AudioBridgeMode::surroundCompat: return "surroundCompat";
    case AudioBridgeMode::lossless: return "lossless";
    }
    return "surroundCompat";
}

std::optional<AudioBridgeMode> audioBridgeModeFromRaw(std::string_view raw)
{
    for (const auto mode : kAllAudioBridgeModes)
        if (toRaw(mode) == raw)
            return mode;
    return std::nullopt;
}

} // namespace brisen

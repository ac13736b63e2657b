/*
 * Maps each AudioBridgeMode to and from its exact raw name through one table; an unknown mode
 * writes as surroundCompat.
 */
#include "engine/AudioBridgeMode.h"

#include "engine/Support/RawNames.h"

namespace brisen {

namespace {
constexpr RawNames::Table<AudioBridgeMode, 2> kModeNames{{
    {AudioBridgeMode::surroundCompat, "surroundCompat"},
    {AudioBridgeMode::lossless, "lossless"},
}};
// Stops the build if a mode is added without a name.
static_assert(kModeNames.size() == kAllAudioBridgeModes.size());
} // namespace

std::string toRaw(AudioBridgeMode mode) { return std::string(RawNames::toRaw(kModeNames, mode, "surroundCompat")); }

std::optional<AudioBridgeMode> audioBridgeModeFromRaw(std::string_view raw)
{
    return RawNames::fromRaw(kModeNames, raw);
}

} // namespace brisen

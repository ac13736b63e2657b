#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace brisen {

// How the remux session re-encodes source audio the system player cannot take:
// `surroundCompat` to E-AC-3 (at most 6 channels), `lossless` to FLAC (at most 8).
enum class AudioBridgeMode { surroundCompat, lossless };

inline constexpr std::array<AudioBridgeMode, 2> kAllAudioBridgeModes{AudioBridgeMode::surroundCompat,
                                                                     AudioBridgeMode::lossless};

std::string toRaw(AudioBridgeMode mode);
// Exact, case-sensitive match of the raw value; nothing for any other text.
std::optional<AudioBridgeMode> audioBridgeModeFromRaw(std::string_view raw);

} // namespace brisen

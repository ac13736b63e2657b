#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brisen {

// Which playback path serves the current session. `brisen` is part of the vocabulary hosts
// may store; no load path reports it.
enum class PlaybackBackend { none, brisen, native, software, audio };

std::string toRaw(PlaybackBackend backend);
// Exact, case-sensitive match of the raw value; nothing for any other text.
std::optional<PlaybackBackend> playbackBackendFromRaw(std::string_view raw);

} // namespace brisen

// A backend hashes as its raw value.
template <>
struct std::hash<brisen::PlaybackBackend> {
    size_t operator()(brisen::PlaybackBackend b) const noexcept { return std::hash<std::string>()(brisen::toRaw(b)); }
};

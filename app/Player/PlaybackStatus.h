#pragma once
// PlaybackStatus: where an adapter's current item is, as the player model sees it.
#include <QString>

#include <optional>

namespace vezl {

enum class PlaybackStatus { loading, buffering, playing, paused, ended, error };

// "loading", "buffering", "playing", "paused", "ended", "error".
QString toRaw(PlaybackStatus status);
// Exact, case-sensitive match of the six raw strings; nothing for any other text.
std::optional<PlaybackStatus> playbackStatusFromRaw(const QString& raw);

} // namespace vezl

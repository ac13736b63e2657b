/*
 * Converts a PlaybackStatus to its raw text and back through one six-row table, so both directions
 * share the same spelling.
 */
#include "app/Player/PlaybackStatus.h"

#include <array>
#include <utility>

namespace vezl {

namespace {
constexpr std::array<std::pair<PlaybackStatus, const char*>, 6> kStatusNames{{
    {PlaybackStatus::loading, "loading"},
    {PlaybackStatus::buffering, "buffering"},
    {PlaybackStatus::playing, "playing"},
    {PlaybackStatus::paused, "paused"},
    {PlaybackStatus::ended, "ended"},
    {PlaybackStatus::error, "error"},
}};
} // namespace

QString toRaw(PlaybackStatus status)
{
    for (const auto& [value, name] : kStatusNames)
        if (value == status) return QString::fromLatin1(name);
    // Reached only for a value outside the enum, which gives an empty string.
    return {};
}

std::optional<PlaybackStatus> playbackStatusFromRaw(const QString& raw)
{
    for (const auto& [value, name] : kStatusNames)
        if (raw == QLatin1String(name)) return value;
    return std::nullopt;
}

} // namespace vezl

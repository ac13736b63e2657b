#include "engine/PlaybackBackend.h"

#include <array>
#include <utility>

namespace brisen {

namespace {
constexpr std::array<std::pair<PlaybackBackend, std::string_view>, 5> kRawValues {{
    {PlaybackBackend::none, "none"},
    {PlaybackBackend::brisen, "brisen"},
    {PlaybackBackend::native, "native"},
    {PlaybackBackend::software, "software"},
    {PlaybackBackend::audio, "audio"},
}};
} // namespace

std::string toRaw(PlaybackBackend backend)
{
    for (const auto& [value, raw] : kRawValues)
        if (value == backend)
            return std::string(raw);
    return "none";
}

std::optional<PlaybackBackend> playbackBackendFromRaw(std::string_view raw)
{
    for (const auto& [value, text] : kRawValues)
        if (text == raw)
            return value;
    return std::nullopt;
}

} // namespace brisen

#include "engine/PlaybackBackend.h"

#include "engine/Support/RawNames.h"

namespace brisen {

namespace {
constexpr RawNames::Table<PlaybackBackend, 5> kRawValues{{
    {PlaybackBackend::none, "none"},
    {PlaybackBackend::brisen, "brisen"},
    {PlaybackBackend::native, "native"},
    {PlaybackBackend::software, "software"},
    {PlaybackBackend::audio, "audio"},
}};
} // namespace

std::string toRaw(PlaybackBackend backend)
{
    return std::string(RawNames::toRaw(kRawValues, backend, "none"));
}

std::optional<PlaybackBackend> playbackBackendFromRaw(std::string_view raw)
{
    return RawNames::fromRaw(kRawValues, raw);
}

} // namespace brisen

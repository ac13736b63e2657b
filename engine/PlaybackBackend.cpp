/*
 * Converts a playback backend to its raw text and back, through a single shared name table.
 */
#include "engine/PlaybackBackend.h"

#include "engine/Support/RawNames.h"

namespace brisen {

namespace {
// Both directions read this table, so a new enum value needs a row here and the size argument
// raised to match.
constexpr RawNames::Table<PlaybackBackend, 5> kBackendNames{{
    {PlaybackBackend::none, "none"},
    {PlaybackBackend::brisen, "brisen"},
    {PlaybackBackend::native, "native"},
    {PlaybackBackend::software, "software"},
    {PlaybackBackend::audio, "audio"},
}};
} // namespace

std::string toRaw(PlaybackBackend backend) { return std::string(RawNames::toRaw(kBackendNames, backend, "none")); }

std::optional<PlaybackBackend> playbackBackendFromRaw(std::string_view raw)
{
    return RawNames::fromRaw(kBackendNames, raw);
}

} // namespace brisen

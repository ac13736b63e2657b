/*
 * Hands back a copy of the cue's string body, or nothing when the body holds an image.
 */
#include "engine/Subtitles/Cues/SubtitleCue.h"

namespace brisen {

std::optional<std::string> SubtitleCue::text() const
{
    if (const auto* s = std::get_if<std::string>(&body)) return *s;
    return std::nullopt;
}

} // namespace brisen

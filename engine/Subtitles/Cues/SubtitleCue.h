#pragma once

#include "engine/Subtitles/Cues/SubtitleImage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace brisen {

// A cue on the source timeline. Cues are equal when id, start and end are equal; the body
// does not take part, and a NaN time never equals.
struct SubtitleCue {
    using Body = std::variant<std::string, SubtitleImage>;

    int64_t id = 0;
    double startTime = 0; // seconds
    double endTime = 0;   // seconds
    Body body;

    // The text of a text body; nothing for an image body.
    std::optional<std::string> text() const;

    bool operator==(const SubtitleCue& other) const
    {
        return id == other.id && startTime == other.startTime && endTime == other.endTime;
    }
};

} // namespace brisen

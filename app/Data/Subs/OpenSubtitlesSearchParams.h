#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace vezl {

// What one OpenSubtitles search asks for.
struct OpenSubtitlesSearchParams {
    QString imdbId; // only its number characters are used
    QString type;   // "tv" searches season and episode; anything else a film
    QString lang;   // ar, en-US, ara ...
    std::optional<std::int64_t> season;
    std::optional<std::int64_t> episode;
};

} // namespace vezl

#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace vezl {

// What one Wyzie search asks for.
struct WyzieSearchParams {
    std::optional<std::int64_t> tmdbId;
    std::optional<QString> imdbId;
    QString type; // "tv" for an episode
    QString lang;
    std::optional<std::int64_t> season;
    std::optional<std::int64_t> episode;
};

} // namespace vezl

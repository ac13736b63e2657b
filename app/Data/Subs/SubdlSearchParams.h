#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace vezl {

// What one SubDL search asks for.
struct SubdlSearchParams {
    std::int64_t tmdbId = 0;
    QString type; // "tv" for an episode; anything else a film
    QString lang; // ar, en-US ...
    std::optional<std::int64_t> season;
    std::optional<std::int64_t> episode;
};

} // namespace vezl

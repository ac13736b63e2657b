#pragma once
// WatchlistEntry: one film or series on a profile's list.
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace vezl {

struct WatchlistEntry {
    QString imdbId;                // may be empty
    std::optional<QString> tmdbId; // decimal text
    QString type;                  // "movie" or "tv"
    std::optional<QString> title;
    std::optional<QString> poster;
    std::optional<QString> background;
    std::optional<std::int64_t> year;
    std::int64_t addedAt = 0; // milliseconds since 1970-01-01 UTC

    bool operator==(const WatchlistEntry&) const = default;

    // The IMDb id, or "tmdb:" + TMDB id when it is empty.
    QString stableId() const;
};

void to_json(nlohmann::json& json, const WatchlistEntry& entry);
void from_json(const nlohmann::json& json, WatchlistEntry& entry);

} // namespace vezl

template <>
struct std::hash<vezl::WatchlistEntry> {
    std::size_t operator()(const vezl::WatchlistEntry& entry) const noexcept;
};

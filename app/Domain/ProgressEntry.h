#pragma once
// ProgressEntry: how far one film or episode was watched, as the progress store keeps it.
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace vezl {

struct ProgressEntry {
    QString imdbId;                // of the film, or of the series for an episode; may be empty
    std::optional<QString> tmdbId; // decimal text
    QString type;                  // "movie" or "tv"
    std::optional<std::int64_t> season;
    std::optional<std::int64_t> episode;
    std::optional<QString> title;
    std::optional<QString> poster;
    std::optional<QString> background;
    double progress = 0;        // seconds
    double duration = 0;        // seconds; 0 when unknown
    std::int64_t updatedAt = 0; // milliseconds since 1970-01-01 UTC
    std::optional<bool> completed;

    bool operator==(const ProgressEntry&) const = default;

    QString stableId() const;
};

// The key an entry is stored under: the IMDb id (or "tmdb:" + TMDB id when it is empty),
// followed by ":season:episode" when both are given.
QString progressKey(const QString& imdbId, const std::optional<QString>& tmdbId, std::optional<std::int64_t> season,
                    std::optional<std::int64_t> episode);

// Absent optionals are left out. A position or length that is not finite is written as 0,
// since JSON has no such number and one of them would make the whole history unreadable.
void to_json(nlohmann::json& json, const ProgressEntry& entry);
void from_json(const nlohmann::json& json, ProgressEntry& entry);

} // namespace vezl

template <>
struct std::hash<vezl::ProgressEntry> {
    std::size_t operator()(const vezl::ProgressEntry& entry) const noexcept;
};

#pragma once
// TmdbListItem: One entry of a catalogue list page or lookup result: films carry the title pair and
// release date, series the name pair and first-air date; mixed lists add `mediaType`.
// Built only by decode(), by the catalogue's strict rules (see StrictObject).

#include "app/Domain/ListItem.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace vezl {

struct TmdbListItem {
    std::int64_t id = 0;
    std::optional<QString> title;
    std::optional<QString> name;
    std::optional<QString> originalTitle;
    std::optional<QString> originalName;
    std::optional<QString> overview;
    std::optional<QString> posterPath;
    std::optional<QString> backdropPath;
    std::optional<QString> releaseDate;
    std::optional<QString> firstAirDate;
    std::optional<double> voteAverage;
    std::optional<std::int64_t> voteCount;
    std::optional<bool> adult;
    std::optional<double> popularity;
    std::optional<std::vector<std::int64_t>> genreIds;
    std::optional<QString> mediaType;

    // Throws TmdbDecodeError when `json` breaks the record's rules.
    static TmdbListItem decode(const nlohmann::json& json);

    // The list entry as the application shows it; the caller says which kind of title it is.
    ListItem toDomain(ContentType type) const;
};

} // namespace vezl

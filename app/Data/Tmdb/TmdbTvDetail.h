#pragma once
// TmdbTvDetail: The series detail document with its seasons and appended external ids, images,
// credits and translations.
// Built only by decode(), by the catalogue's strict rules (see StrictObject).

#include "app/Data/Tmdb/TmdbCredits.h"
#include "app/Data/Tmdb/TmdbExternalIds.h"
#include "app/Data/Tmdb/TmdbGenre.h"
#include "app/Data/Tmdb/TmdbImages.h"
#include "app/Data/Tmdb/TmdbSeason.h"
#include "app/Data/Tmdb/TmdbTranslations.h"
#include "app/Domain/TvDetail.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace vezl {

struct TmdbTvDetail {
    std::int64_t id = 0;
    std::optional<QString> name;
    std::optional<QString> originalName;
    std::optional<QString> originalLanguage;
    std::optional<QString> overview;
    std::optional<QString> tagline;
    std::optional<QString> posterPath;
    std::optional<QString> backdropPath;
    std::optional<std::vector<std::int64_t>> episodeRunTime;
    std::optional<QString> firstAirDate;
    std::optional<double> voteAverage;
    std::optional<std::vector<TmdbGenre>> genres;
    std::optional<std::vector<TmdbSeason>> seasons;
    std::optional<TmdbExternalIds> externalIds;
    std::optional<TmdbImages> images;
    std::optional<TmdbCredits> credits;
    std::optional<TmdbTranslations> translations;

    // Throws TmdbDecodeError when `json` breaks the record's rules.
    static TmdbTvDetail decode(const nlohmann::json& json);

    TvDetail toDomain() const;
};

} // namespace vezl

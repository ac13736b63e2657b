#pragma once
// TmdbMovieDetail: The film detail document with its appended external ids, images, credits and
// translations.
// Built only by decode(), by the catalogue's strict rules (see StrictObject).

#include "app/Data/Tmdb/TmdbCredits.h"
#include "app/Data/Tmdb/TmdbExternalIds.h"
#include "app/Data/Tmdb/TmdbGenre.h"
#include "app/Data/Tmdb/TmdbImages.h"
#include "app/Data/Tmdb/TmdbTranslations.h"
#include "app/Domain/MovieDetail.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace vezl {

struct TmdbMovieDetail {
    std::int64_t id = 0;
    std::optional<QString> title;
    std::optional<QString> originalTitle;
    std::optional<QString> originalLanguage;
    std::optional<QString> overview;
    std::optional<QString> tagline;
    std::optional<QString> posterPath;
    std::optional<QString> backdropPath;
    std::optional<std::int64_t> runtime;
    std::optional<QString> releaseDate;
    std::optional<double> voteAverage;
    std::optional<std::vector<TmdbGenre>> genres;
    std::optional<TmdbExternalIds> externalIds;
    std::optional<TmdbImages> images;
    std::optional<TmdbCredits> credits;
    std::optional<TmdbTranslations> translations;

    // Throws TmdbDecodeError when `json` breaks the record's rules.
    static TmdbMovieDetail decode(const nlohmann::json& json);

    MovieDetail toDomain() const;
};

} // namespace vezl

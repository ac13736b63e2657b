#include "app/Data/Tmdb/TmdbMovieDetail.h"

#include "app/Data/Tmdb/StrictObject.h"

namespace vezl {

TmdbMovieDetail TmdbMovieDetail::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "TmdbMovieDetail");
    TmdbMovieDetail record;
    // The only member that must be present; its failure throws TmdbDecodeError out of decode().
    record.id = object.required<std::int64_t>("id");
    record.title = object.optional<QString>("title");
    record.originalTitle = object.optional<QString>("original_title");
    record.originalLanguage = object.optional<QString>("original_language");
    record.overview = object.optional<QString>("overview");
    record.tagline = object.optional<QString>("tagline");
    record.posterPath = object.optional<QString>("poster_path");
    record.backdropPath = object.optional<QString>("backdrop_path");
    record.runtime = object.optional<std::int64_t>("runtime");
    record.releaseDate = object.optional<QString>("release_date");
    record.voteAverage = object.optional<double>("vote_average");
    // Genres and the appended sections are decoded as whole records, so their own rules apply
    // inside each one.
    record.genres = object.optional<std::vector<TmdbGenre>>("genres");
    record.externalIds = object.optional<TmdbExternalIds>("external_ids");
    record.images = object.optional<TmdbImages>("images");
    record.credits = object.optional<TmdbCredits>("credits");
    record.translations = object.optional<TmdbTranslations>("translations");
    return record;
}

} // namespace vezl

/*
 * Decodes a series detail document into TmdbTvDetail through StrictObject. The id is the only key
 * read with required(). Every other field, including the appended external ids, images, credits
 * and translations objects, is read with optional(), so a document that lacks them still decodes.
 */
#include "app/Data/Tmdb/TmdbTvDetail.h"

#include "app/Data/Tmdb/StrictObject.h"

namespace vezl {

TmdbTvDetail TmdbTvDetail::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "TmdbTvDetail");
    TmdbTvDetail record;
    record.id = object.required<std::int64_t>("id");
    record.name = object.optional<QString>("name");
    record.originalName = object.optional<QString>("original_name");
    record.originalLanguage = object.optional<QString>("original_language");
    record.overview = object.optional<QString>("overview");
    record.tagline = object.optional<QString>("tagline");
    record.posterPath = object.optional<QString>("poster_path");
    record.backdropPath = object.optional<QString>("backdrop_path");
    // episode_run_time is read as a list of integers, not as a single value.
    record.episodeRunTime = object.optional<std::vector<std::int64_t>>("episode_run_time");
    record.firstAirDate = object.optional<QString>("first_air_date");
    record.voteAverage = object.optional<double>("vote_average");
    record.genres = object.optional<std::vector<TmdbGenre>>("genres");
    record.seasons = object.optional<std::vector<TmdbSeason>>("seasons");
    // These four keys hold appended sub-documents, each read as a nested record type rather than
    // as plain values.
    record.externalIds = object.optional<TmdbExternalIds>("external_ids");
    record.images = object.optional<TmdbImages>("images");
    record.credits = object.optional<TmdbCredits>("credits");
    record.translations = object.optional<TmdbTranslations>("translations");
    return record;
}

} // namespace vezl

/*
 * Adapts the TMDB repository to the Trakt catalogue interface. Each method awaits the matching
 * repository call and hands back its result. The episode lookup narrows the repository's answer to
 * the two ids the catalogue takes.
 */
#include "app/App/RepositoryTraktCatalogue.h"

#include "app/Data/Tmdb/TmdbRepository.h"

namespace vezl {

RepositoryTraktCatalogue::RepositoryTraktCatalogue(TmdbRepository& repository, QObject* parent)
    : TraktCatalogue(parent)
    , m_repository(repository)
{
}

QCoro::Task<MovieDetail> RepositoryTraktCatalogue::movieDetail(std::int64_t tmdbId)
{
    co_return co_await m_repository.movieDetail(tmdbId);
}

QCoro::Task<TvDetail> RepositoryTraktCatalogue::tvDetail(std::int64_t tmdbId)
{
    co_return co_await m_repository.tvDetail(tmdbId);
}

QCoro::Task<std::optional<TraktCatalogue::EpisodeIds>>
RepositoryTraktCatalogue::episodeTraktIds(std::int64_t tmdbId, std::int64_t seasonNumber, std::int64_t episodeNumber)
{
    const auto ids = co_await m_repository.episodeTraktIds(tmdbId, seasonNumber, episodeNumber);
    // A lookup that finds nothing stays empty rather than yielding an id pair.
    if (!ids) co_return std::nullopt;
    co_return EpisodeIds{ids->tmdbEpisodeId, ids->imdbId};
}

} // namespace vezl

#pragma once
// RepositoryTraktCatalogue: the catalogue repository as the Trakt sync sees it. The container
// owns it beside the repository; the sync holds it weakly.
#include "app/Data/Trakt/TraktCatalogue.h"

namespace vezl {

class TmdbRepository;

class RepositoryTraktCatalogue : public TraktCatalogue {
    Q_OBJECT
public:
    explicit RepositoryTraktCatalogue(TmdbRepository& repository, QObject* parent = nullptr);

    QCoro::Task<MovieDetail> movieDetail(std::int64_t tmdbId) override;
    QCoro::Task<TvDetail> tvDetail(std::int64_t tmdbId) override;
    QCoro::Task<std::optional<EpisodeIds>> episodeTraktIds(std::int64_t tmdbId, std::int64_t seasonNumber,
                                                           std::int64_t episodeNumber) override;

private:
    TmdbRepository& m_repository;
};

} // namespace vezl

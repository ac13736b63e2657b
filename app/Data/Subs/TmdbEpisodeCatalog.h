#pragma once
// TmdbEpisodeCatalog: the catalogue repository seen as the episode look-ups subtitle discovery
// makes. The repository is not owned and must outlive this object (the container keeps both for
// the life of the process). A cancelled look-up answers absent instead of throwing, as discovery
// expects of every step it runs.
#include "app/Data/Subs/EpisodeCatalog.h"

namespace vezl {

class TmdbRepository;

class TmdbEpisodeCatalog final : public EpisodeCatalog {
public:
    explicit TmdbEpisodeCatalog(TmdbRepository& repository);

    QCoro::Task<std::optional<QString>> episodeName(std::int64_t tmdbId, std::int64_t seasonNumber,
                                                    std::int64_t episodeNumber, plat::CancelToken token) override;
    QCoro::Task<std::optional<QString>> episodeImdbId(std::int64_t tmdbId, std::int64_t seasonNumber,
                                                      std::int64_t episodeNumber, plat::CancelToken token) override;

private:
    TmdbRepository& m_repository;
};

} // namespace vezl

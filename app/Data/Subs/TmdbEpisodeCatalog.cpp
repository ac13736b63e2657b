/*
 * Adapts the repository's episode look-ups to the episode catalog interface. Each call forwards
 * its ids and token unchanged and wraps the repository's task, so a cancellation error becomes an
 * absent answer.
 */
#include "app/Data/Subs/TmdbEpisodeCatalog.h"

#include "app/Data/Tmdb/TmdbRepository.h"

namespace vezl {

namespace {

// Only plat::CancellationError is caught here, so any other exception still reaches whoever awaits
// the returned task.
QCoro::Task<std::optional<QString>> absentOnCancel(QCoro::Task<std::optional<QString>> task)
{
    try {
        // An answer that arrives without cancellation passes through unchanged, whether it is
        // absent or not.
        co_return co_await std::move(task);
    } catch (const plat::CancellationError&) {
        co_return std::nullopt;
    }
}

} // namespace

TmdbEpisodeCatalog::TmdbEpisodeCatalog(TmdbRepository& repository)
    : m_repository(repository)
{
}

QCoro::Task<std::optional<QString>> TmdbEpisodeCatalog::episodeName(std::int64_t tmdbId, std::int64_t seasonNumber,
                                                                    std::int64_t episodeNumber, plat::CancelToken token)
{
    return absentOnCancel(m_repository.episodeName(tmdbId, seasonNumber, episodeNumber, std::move(token)));
}

QCoro::Task<std::optional<QString>> TmdbEpisodeCatalog::episodeImdbId(std::int64_t tmdbId, std::int64_t seasonNumber,
                                                                      std::int64_t episodeNumber,
                                                                      plat::CancelToken token)
{
    return absentOnCancel(m_repository.episodeImdbId(tmdbId, seasonNumber, episodeNumber, std::move(token)));
}

} // namespace vezl

#pragma once
// The shared state behind a TmdbRepository, and the operations that run on it. Every
// operation holds the state alive for its whole run, so the repository may be destroyed while
// calls are in flight. Touched on the main thread only, between awaits. Private to the
// repository's own source files.
//
// Every request is started in a statement of its own and awaited in the next one: g++ 12
// mishandles temporaries built inside a `co_await` expression whose task throws (seen here as
// heap corruption on the failure paths).
#include "app/Data/Tmdb/TmdbRepository.h"

#include <QString>

#include <exception>
#include <memory>
#include <unordered_map>

namespace vezl {

struct TmdbRepository::State {
    State(TmdbClient& client, Environment environment);

    TmdbClient& client;
    const QString suggestionBaseUrl;
    const plat::Clock::Duration suggestionTimeout;
    plat::Scheduler& scheduler;
    plat::HttpClient suggestionHttp;

    // "<series>:1:<episode>" -> provider episode (unchanged answers included).
    std::unordered_map<QString, EpisodeNumber> provEpCache;
    // "<series>:<season>:<episode>" -> the episode's ids.
    std::unordered_map<QString, EpisodeTraktIds> traktEpIdsCache;

    using Ptr = std::shared_ptr<State>;

    // Lists and details (TmdbRepository.cpp).
    static QCoro::Task<std::vector<ListItem>> trending(Ptr self, QString window, plat::CancelToken token);
    static QCoro::Task<std::unordered_map<std::int64_t, QString>> trendingArabicOverviews(Ptr self, QString window,
                                                                                          plat::CancelToken token);
    static QCoro::Task<MovieDetail> movieDetail(Ptr self, std::int64_t tmdbId, plat::CancelToken token);
    static QCoro::Task<TvDetail> tvDetail(Ptr self, std::int64_t tmdbId, plat::CancelToken token);
    static QCoro::Task<std::vector<ListItem>> relatedRail(Ptr self, QString basePath, ContentType type,
                                                          plat::CancelToken token);
    static QCoro::Task<std::vector<ListItem>> railItems(Ptr self, QString path, ContentType type,
                                                        plat::CancelToken token);
    static QCoro::Task<std::vector<ListItem>> discover(Ptr self, DiscoverSpec spec, std::int64_t page,
                                                       plat::CancelToken token);
    static QCoro::Task<std::vector<std::int64_t>> genreIds(Ptr self, std::int64_t tmdbId, ContentType type,
                                                           plat::CancelToken token);

    // Search (TmdbRepository+Search.cpp).
    static QCoro::Task<std::vector<ListItem>> searchSmart(Ptr self, QString query, plat::CancelToken token);
    static QCoro::Task<std::vector<ListItem>> searchMulti(Ptr self, QString query, std::int64_t page,
                                                          plat::CancelToken token);
    static QCoro::Task<std::vector<ListItem>> imdbSuggested(Ptr self, QString query, plat::CancelToken token);
    static QCoro::Task<std::optional<ListItem>> findByImdb(Ptr self, QString imdbId, plat::CancelToken token);

    // Episodes (TmdbRepository+Episodes.cpp).
    static QCoro::Task<std::vector<TmdbSeasonEpisode>>
    seasonEpisodes(Ptr self, std::int64_t tmdbId, std::int64_t seasonNumber, plat::CancelToken token);
    static QCoro::Task<std::optional<QString>> episodeImdbId(Ptr self, std::int64_t tmdbId, std::int64_t season,
                                                             std::int64_t episode, plat::CancelToken token);
    static QCoro::Task<std::optional<QString>> episodeName(Ptr self, std::int64_t tmdbId, std::int64_t season,
                                                           std::int64_t episode, plat::CancelToken token);
    static QCoro::Task<std::optional<EpisodeTraktIds>>
    episodeTraktIds(Ptr self, std::int64_t tmdbId, std::int64_t season, std::int64_t episode, plat::CancelToken token);
    static QCoro::Task<EpisodeNumber> resolveProviderEpisode(Ptr self, std::int64_t tmdbId, std::int64_t season,
                                                             std::int64_t episode, plat::CancelToken token);
    static QCoro::Task<std::optional<EpisodeNumber>> computeProviderEpisode(Ptr self, std::int64_t tmdbId,
                                                                            std::int64_t season, std::int64_t episode,
                                                                            plat::CancelToken token);
};

// Whether `error` is a cancellation, which every "never fails" fallback lets through.
bool isCancellation(const std::exception_ptr& error);
// The readable text of a caught failure, for a log line.
QString failureText(const std::exception_ptr& error);
// An id read from an outside document, escaped so it stays one path segment ("/", "?", "#"
// and dots cannot reach another path or the query).
QString pathSegment(const QString& id);
// Plain decimal, as every id and number is written into paths and queries.
QString decimal(std::int64_t value);

} // namespace vezl

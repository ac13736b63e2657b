#pragma once
// TmdbRepository: the application's one gateway to catalogue data. It composes every catalogue
// request (path, query, language), sends it through the one TmdbClient, passes list entries
// through the content filter, maps wire records to domain values, and decides per query which
// failures reach the caller and which become an empty answer:
//
//   throws the client's error   trending, movieDetail, tvDetail, discover, searchMulti,
//                               seasonEpisodes, similarMovies/similarTv (recommendations only),
//                               searchSmart (only when the suggestion path also found nothing)
//   never fails (empty answer)  trendingArabicOverviews, genreIds, episodeImdbId, episodeName,
//                               episodeTraktIds, resolveProviderEpisode
//
// A cancelled token ends any operation, a "never fails" one too, with plat::CancellationError.
//
// Episode remapping: a series the catalogue keeps in one season is renumbered through its
// episode groups (the "provider episode"); the answers and the episode ids handed to Trakt are
// cached for the life of the repository. Only answers built from decoded documents are cached:
// a failed request is asked again next time, so one transient error never fixes a wrong
// mapping for the rest of the session.
//
// Search: searchSmart() runs the catalogue's multi-search together with an outside
// title-suggestion service (its own HTTP session, one request capped at 6 s on the injected
// scheduler, never retried) whose "tt" ids are looked up in the catalogue, at most six at once.
// An Arabic query lists the catalogue's hits first, any other the suggestions first; a title
// found twice is listed once, where it first appears.
//
// Threads: build and call on the Qt main thread. Operations interleave at their awaits (state is
// touched only between them), so two calls for one uncached episode may both compute; the later
// store wins. The client must outlive the repository and every call still running; the
// repository itself may be destroyed while calls run.
#include "app/Data/Tmdb/DiscoverSpec.h"
#include "app/Data/Tmdb/TmdbClient.h"
#include "app/Data/Tmdb/TmdbSeasonEpisode.h"
#include "app/Domain/ContentType.h"
#include "app/Domain/ListItem.h"
#include "app/Domain/MovieDetail.h"
#include "app/Domain/TvDetail.h"

#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Dispatch/Scheduler.h"
#include "platform/Net/HttpClient.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vezl {

class TmdbRepository {
public:
    // An episode's place in a numbering: (season, episode), both from 1.
    struct EpisodeNumber {
        std::int64_t season = 0;
        std::int64_t episode = 0;
        friend bool operator==(const EpisodeNumber&, const EpisodeNumber&) = default;
    };

    // What the Trakt service needs of an episode the catalogue numbers differently.
    struct EpisodeTraktIds {
        std::optional<std::int64_t> tmdbEpisodeId; // the episode's own catalogue id
        std::optional<QString> imdbId;             // as the catalogue gives it
        friend bool operator==(const EpisodeTraktIds&, const EpisodeTraktIds&) = default;
    };

    // What a deployment does not choose: the suggestion service and its session, and the
    // scheduler its time cap runs on.
    struct Environment {
        QString suggestionBaseUrl = QStringLiteral("https://v3.sg.media-imdb.com");
        plat::HttpClient::Options suggestionHttp = defaultSuggestionHttpOptions();
        plat::Clock::Duration suggestionTimeout = std::chrono::seconds(6);
        plat::Scheduler* scheduler = nullptr; // the system scheduler when null
    };

    // No User-Agent of its own, no cache, no time limit but the repository's cap.
    static plat::HttpClient::Options defaultSuggestionHttpOptions();

    explicit TmdbRepository(TmdbClient& client);
    TmdbRepository(TmdbClient& client, Environment environment);
    ~TmdbRepository();
    TmdbRepository(const TmdbRepository&) = delete;
    TmdbRepository& operator=(const TmdbRepository&) = delete;

    // Lists, details, related titles, discover, genre ids.

    // The mixed trending list of `window` ("day", "week"); entries with a name and no title
    // are series, all others films.
    QCoro::Task<std::vector<ListItem>> trending(QString window, plat::CancelToken token = {});
    // Title id -> Arabic overview of the same list (unfiltered); empty on any failure.
    QCoro::Task<std::unordered_map<std::int64_t, QString>> trendingArabicOverviews(QString window,
                                                                                   plat::CancelToken token = {});
    // One request each (external ids, images, credits and translations come appended).
    QCoro::Task<MovieDetail> movieDetail(std::int64_t tmdbId, plat::CancelToken token = {});
    QCoro::Task<TvDetail> tvDetail(std::int64_t tmdbId, plat::CancelToken token = {});
    // Recommendations; the similar titles only when those are empty (their failure: empty).
    QCoro::Task<std::vector<ListItem>> similarMovies(std::int64_t tmdbId, plat::CancelToken token = {});
    QCoro::Task<std::vector<ListItem>> similarTv(std::int64_t tmdbId, plat::CancelToken token = {});
    QCoro::Task<std::vector<ListItem>> discover(DiscoverSpec spec, std::int64_t page, plat::CancelToken token = {});
    // The title's genre ids in document order; empty on any failure.
    QCoro::Task<std::vector<std::int64_t>> genreIds(std::int64_t tmdbId, ContentType type,
                                                    plat::CancelToken token = {});

    // Search.

    QCoro::Task<std::vector<ListItem>> searchSmart(QString query, plat::CancelToken token = {});
    // Films and series of one result page (people and untyped entries are skipped).
    QCoro::Task<std::vector<ListItem>> searchMulti(QString query, std::int64_t page, plat::CancelToken token = {});

    // Episodes.

    // The season's episodes as the catalogue lists them (Arabic texts), unmapped.
    QCoro::Task<std::vector<TmdbSeasonEpisode>> seasonEpisodes(std::int64_t tmdbId, std::int64_t seasonNumber,
                                                               plat::CancelToken token = {});
    // A "tt" id, else nothing (also on any failure).
    QCoro::Task<std::optional<QString>> episodeImdbId(std::int64_t tmdbId, std::int64_t seasonNumber,
                                                      std::int64_t episodeNumber, plat::CancelToken token = {});
    // The English name when not empty, else nothing (also on any failure).
    QCoro::Task<std::optional<QString>> episodeName(std::int64_t tmdbId, std::int64_t seasonNumber,
                                                    std::int64_t episodeNumber, plat::CancelToken token = {});
    // Nothing when the provider numbering equals the catalogue's; else the episode's ids (both
    // absent when their request failed; that answer is not cached).
    QCoro::Task<std::optional<EpisodeTraktIds>> episodeTraktIds(std::int64_t tmdbId, std::int64_t seasonNumber,
                                                                std::int64_t episodeNumber,
                                                                plat::CancelToken token = {});
    // The provider episode of (season, episode); unchanged for any season but 1, for series
    // with several seasons, without a fitting episode group, and on failure.
    QCoro::Task<EpisodeNumber> resolveProviderEpisode(std::int64_t tmdbId, std::int64_t season, std::int64_t episode,
                                                      plat::CancelToken token = {});

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace vezl

// The episode queries of TmdbRepository and the provider-episode remapping through episode
// groups, with the two caches that serve them.
#include "app/Data/Tmdb/TmdbEpisodeGroupDetail.h"
#include "app/Data/Tmdb/TmdbEpisodeGroupsResponse.h"
#include "app/Data/Tmdb/TmdbEpisodeIds.h"
#include "app/Data/Tmdb/TmdbExternalIds.h"
#include "app/Data/Tmdb/TmdbLog.h"
#include "app/Data/Tmdb/TmdbRepositoryState.h"
#include "app/Data/Tmdb/TmdbSeasonDetail.h"
#include "app/Data/Tmdb/TmdbTvCounts.h"

#include <algorithm>
#include <utility>

namespace vezl {

namespace {

using Language = TmdbClient::Language;
using EpisodeNumber = TmdbRepository::EpisodeNumber;

// Builds the episode path, e.g. series 1399, season 1, episode 13 gives
// "/tv/1399/season/1/episode/13".
QString episodePath(std::int64_t tmdbId, std::int64_t season, std::int64_t episode)
{
    return QStringLiteral("/tv/%1/season/%2/episode/%3").arg(decimal(tmdbId), decimal(season), decimal(episode));
}

// Only numbered seasons count; specials (season 0) do not.
std::int64_t seasonCount(const TmdbTvCounts& counts)
{
    // A positive season count from the service is trusted as is; otherwise the listed seasons are
    // counted.
    if (counts.numberOfSeasons && *counts.numberOfSeasons > 0) return *counts.numberOfSeasons;
    // Neither a count nor a season list means no seasons, which the caller treats as a
    // single-season series.
    if (!counts.seasons) return 0;
    return std::count_if(counts.seasons->begin(), counts.seasons->end(),
                         [](const TmdbSeason& season) { return season.seasonNumber > 0; });
}

// Groups of more than one bucket, type 6 ("seasons") first, each class in the service's order.
std::vector<TmdbEpisodeGroupSummary> candidateGroups(const TmdbEpisodeGroupsResponse& list)
{
    std::vector<TmdbEpisodeGroupSummary> candidates;
    for (const auto& group : list.results.value_or(std::vector<TmdbEpisodeGroupSummary>{})) {
        // A group with one bucket or none cannot split a single season, so only groups with more
        // than one bucket are kept.
        if (group.groupCount && *group.groupCount > 1) candidates.push_back(group);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        // The comparator only moves type 6 ahead of other types, and the stable sort keeps the
        // service's order within each class.
        return a.type == std::int64_t{6} && b.type != std::int64_t{6};
    });
    return candidates;
}

// The first candidate whose episode count matches the series' (when it has one), else the first.
const TmdbEpisodeGroupSummary& chosenGroup(const std::vector<TmdbEpisodeGroupSummary>& candidates,
                                           std::int64_t totalEpisodes)
{
    // Without a known episode total no group can be matched, so the first candidate wins; callers
    // must pass a non-empty list.
    if (totalEpisodes == 0) return candidates.front();
    const auto match = std::find_if(candidates.begin(), candidates.end(), [&](const auto& group) {
        // A group without an episode count compares as -1 and never matches a positive total, e.g.
        // total 24 against counts [26, 24] picks the second.
        return group.episodeCount.value_or(-1) == totalEpisodes;
    });
    return match != candidates.end() ? *match : candidates.front();
}

template <typename T>
std::vector<T> sortedByOrder(std::vector<T> items)
{
    std::stable_sort(items.begin(), items.end(),
                     [](const T& a, const T& b) { return a.order.value_or(0) < b.order.value_or(0); });
    return items;
}

// The 1-based (bucket, position) of the episode in the group, by sorted orders; else unchanged.
EpisodeNumber placeInGroup(const TmdbEpisodeGroupDetail& detail, std::int64_t season, std::int64_t episode)
{
    // Buckets and the episodes inside them are both ordered by their "order" value before
    // positions are counted.
    const auto buckets = sortedByOrder(detail.groups.value_or(std::vector<TmdbEpisodeGroupBucket>{}));
    for (std::size_t b = 0; b < buckets.size(); ++b) {
        const auto episodes = sortedByOrder(buckets[b].episodes.value_or(std::vector<TmdbEpisodeGroupEpisode>{}));
        for (std::size_t k = 0; k < episodes.size(); ++k) {
            if (episodes[k].seasonNumber == season && episodes[k].episodeNumber == episode) {
                // Positions are 1-based, e.g. the third episode of the second bucket gives (2, 3).
                return {static_cast<std::int64_t>(b + 1), static_cast<std::int64_t>(k + 1)};
            }
        }
    }
    // An episode that no bucket lists keeps its own season and episode numbers.
    return {season, episode};
}

// Runs a request whose failure means "no answer"; a cancellation is passed on.
template <typename T>
QCoro::Task<std::optional<T>> quietly(QCoro::Task<std::optional<T>> request, const char* what)
{
    // The awaited request may itself answer with no value, so an empty result means either a
    // failure or an empty answer.
    try {
        co_return co_await std::move(request);
    } catch (...) {
        // Cancellation still propagates so the caller stops; every other failure becomes an empty
        // answer.
        if (isCancellation(std::current_exception())) throw;
        qCDebug(lcTmdbLog) << what << "unavailable:" << failureText(std::current_exception());
    }
    co_return std::nullopt;
}

} // namespace

QCoro::Task<std::vector<TmdbSeasonEpisode>>
TmdbRepository::seasonEpisodes(std::int64_t tmdbId, std::int64_t seasonNumber, plat::CancelToken token)
{
    // Each public method only hands m_state to the matching State coroutine, which holds the
    // client and the caches.
    return State::seasonEpisodes(m_state, tmdbId, seasonNumber, std::move(token));
}

QCoro::Task<std::optional<QString>> TmdbRepository::episodeImdbId(std::int64_t tmdbId, std::int64_t seasonNumber,
                                                                  std::int64_t episodeNumber, plat::CancelToken token)
{
    return State::episodeImdbId(m_state, tmdbId, seasonNumber, episodeNumber, std::move(token));
}

QCoro::Task<std::optional<QString>> TmdbRepository::episodeName(std::int64_t tmdbId, std::int64_t seasonNumber,
                                                                std::int64_t episodeNumber, plat::CancelToken token)
{
    return State::episodeName(m_state, tmdbId, seasonNumber, episodeNumber, std::move(token));
}

QCoro::Task<std::optional<TmdbRepository::EpisodeTraktIds>> TmdbRepository::episodeTraktIds(std::int64_t tmdbId,
                                                                                            std::int64_t seasonNumber,
                                                                                            std::int64_t episodeNumber,
                                                                                            plat::CancelToken token)
{
    return State::episodeTraktIds(m_state, tmdbId, seasonNumber, episodeNumber, std::move(token));
}

QCoro::Task<TmdbRepository::EpisodeNumber> TmdbRepository::resolveProviderEpisode(std::int64_t tmdbId,
                                                                                  std::int64_t season,
                                                                                  std::int64_t episode,
                                                                                  plat::CancelToken token)
{
    return State::resolveProviderEpisode(m_state, tmdbId, season, episode, std::move(token));
}

QCoro::Task<std::vector<TmdbSeasonEpisode>>
TmdbRepository::State::seasonEpisodes(Ptr self, std::int64_t tmdbId, std::int64_t seasonNumber, plat::CancelToken token)
{
    const QString path = QStringLiteral("/tv/%1/season/%2").arg(decimal(tmdbId), decimal(seasonNumber));
    // Season lists are fetched in Arabic, and unlike the other episode queries a failure here
    // propagates to the caller.
    auto request = self->client.get<TmdbSeasonDetail>(path, {}, Language::tag(QStringLiteral("ar-SA")), token);
    auto season = co_await std::move(request);
    co_return season.episodes.value_or(std::vector<TmdbSeasonEpisode>{});
}

QCoro::Task<std::optional<QString>> TmdbRepository::State::episodeImdbId(Ptr self, std::int64_t tmdbId,
                                                                         std::int64_t season, std::int64_t episode,
                                                                         plat::CancelToken token)
{
    auto request = quietly(self->client.get<std::optional<TmdbExternalIds>>(episodePath(tmdbId, season, episode) +
                                                                                QStringLiteral("/external_ids"),
                                                                            {}, Language::none(), token),
                           "episode IMDb id");
    const auto ids = co_await std::move(request);
    // Only ids beginning with "tt" are returned; any other or missing id gives no answer.
    if (ids && ids->imdbId && ids->imdbId->startsWith(QStringLiteral("tt"))) co_return ids->imdbId;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> TmdbRepository::State::episodeName(Ptr self, std::int64_t tmdbId,
                                                                       std::int64_t season, std::int64_t episode,
                                                                       plat::CancelToken token)
{
    // Always English, whatever the client's default: subtitle services search by this name.
    auto request = quietly(self->client.get<std::optional<TmdbSeasonEpisode>>(
                               episodePath(tmdbId, season, episode), {}, Language::tag(QStringLiteral("en-US")), token),
                           "episode name");
    const auto document = co_await std::move(request);
    // An empty name is treated like a missing one.
    if (document && document->name && !document->name->isEmpty()) co_return document->name;
    co_return std::nullopt;
}

QCoro::Task<std::optional<TmdbRepository::EpisodeTraktIds>>
TmdbRepository::State::episodeTraktIds(Ptr self, std::int64_t tmdbId, std::int64_t season, std::int64_t episode,
                                       plat::CancelToken token)
{
    const EpisodeNumber asked{season, episode};
    auto resolving = resolveProviderEpisode(self, tmdbId, season, episode, token);
    // When remapping leaves the number unchanged there are no ids to look up and no request is
    // made; only season-1 episodes of remapped series get past this.
    if (co_await std::move(resolving) == asked) co_return std::nullopt;

    // Keyed by the asked number, e.g. "1399:1:13", not by the remapped one.
    const QString key = QStringLiteral("%1:%2:%3").arg(decimal(tmdbId), decimal(season), decimal(episode));
    if (const auto cached = self->traktEpIdsCache.find(key); cached != self->traktEpIdsCache.end()) {
        // A copy: co_return of a non-const lvalue moves from it, which would empty the cache entry.
        co_return EpisodeTraktIds{cached->second};
    }
    TmdbClient::Params params;
    params[QStringLiteral("append_to_response")] = QStringLiteral("external_ids");
    std::optional<TmdbEpisodeIds> document;
    try {
        auto request = self->client.get<std::optional<TmdbEpisodeIds>>(episodePath(tmdbId, season, episode),
                                                                       std::move(params), Language::none(), token);
        document = co_await std::move(request);
    } catch (...) {
        if (isCancellation(std::current_exception())) throw;
        // Not cached: the next call asks again rather than keep a transient failure for good.
        qCDebug(lcTmdbLog) << "episode ids unavailable:" << failureText(std::current_exception());
        // A failure gives an empty id set rather than no answer, unlike the unchanged case above.
        co_return EpisodeTraktIds{};
    }
    EpisodeTraktIds ids;
    if (document) {
        ids.tmdbEpisodeId = document->id;
        if (document->externalIds) ids.imdbId = document->externalIds->imdbId;
    }
    // A successful answer is cached even when the document was absent, so an empty id set is kept
    // too.
    self->traktEpIdsCache[key] = ids;
    co_return ids;
}

QCoro::Task<TmdbRepository::EpisodeNumber> TmdbRepository::State::resolveProviderEpisode(Ptr self, std::int64_t tmdbId,
                                                                                         std::int64_t season,
                                                                                         std::int64_t episode,
                                                                                         plat::CancelToken token)
{
    // Only season 1 is ever remapped; every other season is returned as asked, without any
    // request.
    if (season != 1) co_return EpisodeNumber{season, episode};
    const QString key = QStringLiteral("%1:1:%2").arg(decimal(tmdbId), decimal(episode));
    if (const auto cached = self->provEpCache.find(key); cached != self->provEpCache.end()) {
        // A cached number is returned as a copy of the entry.
        co_return EpisodeNumber{cached->second};
    }
    auto computing = computeProviderEpisode(self, tmdbId, 1, episode, token);
    const auto computed = co_await std::move(computing);
    // Only an answer read from the catalogue's documents is kept; after a failure the next
    // call asks again.
    if (!computed) co_return EpisodeNumber{1, episode};
    // Cached answers include "unchanged" results, such as a series with more than one season.
    self->provEpCache[key] = *computed;
    co_return *computed;
}

QCoro::Task<std::optional<TmdbRepository::EpisodeNumber>>
TmdbRepository::State::computeProviderEpisode(Ptr self, std::int64_t tmdbId, std::int64_t season, std::int64_t episode,
                                              plat::CancelToken token)
{
    const EpisodeNumber unchanged{season, episode};
    // Path of the series itself, e.g. "/tv/1399", reused for the episode groups request.
    const QString seriesPath = QStringLiteral("/tv/") + decimal(tmdbId);
    auto countsRequest = quietly(self->client.get<std::optional<TmdbTvCounts>>(seriesPath, {}, Language::none(), token),
                                 "series counts");
    const auto counts = co_await std::move(countsRequest);
    // No counts means the question cannot be answered, and the caller does not cache that.
    if (!counts) co_return std::nullopt;
    // A series with several numbered seasons already has real seasons, so no group remapping
    // applies.
    if (seasonCount(*counts) > 1) co_return unchanged;

    auto groupsRequest = quietly(self->client.get<std::optional<TmdbEpisodeGroupsResponse>>(
                                     seriesPath + QStringLiteral("/episode_groups"), {}, Language::none(), token),
                                 "episode groups");
    const auto groups = co_await std::move(groupsRequest);
    if (!groups) co_return std::nullopt;
    const auto candidates = candidateGroups(*groups);
    // No usable group is a real answer, and it is cached as unchanged.
    if (candidates.empty()) co_return unchanged;
    const auto& group = chosenGroup(candidates, counts->numberOfEpisodes.value_or(0));
    // A chosen group without an id cannot be fetched, so the number stays as asked.
    if (!group.id) co_return unchanged;

    auto detailRequest =
        quietly(self->client.get<std::optional<TmdbEpisodeGroupDetail>>(
                    QStringLiteral("/tv/episode_group/") + pathSegment(*group.id), {}, Language::none(), token),
                "episode group");
    const auto detail = co_await std::move(detailRequest);
    if (!detail) co_return std::nullopt;
    // Position in the group's buckets becomes the provider's (season, episode); an episode absent
    // from the group keeps its number.
    co_return placeInGroup(*detail, season, episode);
}

} // namespace vezl

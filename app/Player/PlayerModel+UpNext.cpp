// The next episode and its card: finding it, counting down, moving on to it.
#include "app/App/AppEnvironment.h"
#include "app/Data/Tmdb/TmdbImageUrl.h"
#include "app/Player/PlayerModel.h"
#include "platform/Dispatch/Sleep.h"
#include "platform/Dispatch/Spawn.h"

#include <QPointer>

#include <algorithm>

namespace vezl {

namespace {

// Any std::exception becomes an empty list, so a failed fetch simply finds no episode.
QCoro::Task<std::vector<TmdbSeasonEpisode>> episodesOrNone(TmdbRepository* tmdb, std::int64_t tmdbId,
                                                           std::int64_t season, plat::CancelToken token)
{
    try {
        co_return co_await tmdb->seasonEpisodes(tmdbId, season, token);
    } catch (const std::exception&) {
        co_return {};
    }
}

// A failed detail fetch becomes no seasons, which ends the search without a next episode.
QCoro::Task<std::vector<SeasonSummary>> seasonsOrNone(TmdbRepository* tmdb, std::int64_t tmdbId,
                                                      plat::CancelToken token)
{
    try {
        co_return (co_await tmdb->tvDetail(tmdbId, token)).seasons;
    } catch (const std::exception&) {
        co_return {};
    }
}

UpNextTarget upNextFrom(std::int64_t season, std::int64_t episode, const TmdbSeasonEpisode* found)
{
    // Season and episode numbers are always set; the name and still image are added only for a
    // found episode, with the still built at size w300.
    UpNextTarget next{season, episode, std::nullopt, std::nullopt};
    if (found) {
        next.episodeName = found->name;
        next.stillUrl = buildImageUrl(QStringLiteral("w300"), found->stillPath);
    }
    return next;
}

// The earliest episode of a season by number (a missing number counts as 99; the first of
// equals wins); none for an empty list.
const TmdbSeasonEpisode* firstEpisode(const std::vector<TmdbSeasonEpisode>& episodes)
{
    const TmdbSeasonEpisode* best = nullptr;
    for (const auto& e : episodes)
        if (!best || e.episodeNumber.value_or(99) < best->episodeNumber.value_or(99)) best = &e;
    return best;
}

} // namespace

void PlayerModel::startAdjacentEpisodeSearch()
{
    const auto* route = m_target->route();
    // Runs only for a non-live TV route that has a TMDB id, a season and an episode.
    if (!route || route->type != ContentType::tv || route->isLive || !route->tmdbId || !route->season ||
        !route->episode)
        return;
    QPointer<PlayerModel> self(this);
    TmdbRepository* tmdb = &m_env->tmdb();
    const std::int64_t id = *route->tmdbId, season = *route->season, episode = *route->episode;
    m_tasks.push_back(plat::spawn([self, tmdb, id, season, episode](plat::CancelToken token) -> QCoro::Task<> {
        const auto episodes = co_await episodesOrNone(tmdb, id, season, token);
        if (!self || token.isCancelled()) co_return;
        for (const auto& e : episodes) {
            // An episode without a number never matches.
            if (e.episodeNumber != episode + 1) continue;
            self->setNextEpisode(upNextFrom(season, episode + 1, &e));
            co_return;
        }
        const auto seasons = co_await seasonsOrNone(tmdb, id, token);
        if (!self || token.isCancelled()) co_return;
        // The next season counts only when it exists with at least one episode.
        const auto next = std::find_if(seasons.begin(), seasons.end(), [&](const SeasonSummary& s) {
            return s.seasonNumber == season + 1 && s.episodeCount > 0;
        });
        if (next == seasons.end()) co_return;
        const auto nextEpisodes = co_await episodesOrNone(tmdb, id, season + 1, token);
        if (!self || token.isCancelled()) co_return;
        const TmdbSeasonEpisode* first = firstEpisode(nextEpisodes);
        // If the next season's episode list comes back empty, episode 1 is offered without a name
        // or still.
        self->setNextEpisode(upNextFrom(season + 1, first ? first->episodeNumber.value_or(1) : 1, first));
    }));
}

void PlayerModel::startUpNext()
{
    // Does nothing without a next episode, while the card is already showing, or after the user
    // closed it for this target.
    if (!m_nextEpisode || m_upNextActive) return;
    if (m_upNextDismissedFor == targetId()) return;
    setUpNextActive(true);
    setUpNextCountdown(kUpNextCountdown);
    m_upNextTask.cancel();
    QPointer<PlayerModel> self(this);
    plat::Scheduler* scheduler = m_services.scheduler;
    const auto step = m_services.timings.upNextStep;
    m_upNextTask = plat::spawn([self, scheduler, step](plat::CancelToken token) -> QCoro::Task<> {
        // Each step lowers the countdown by one, so a count of N takes N steps before advancing.
        while (self && self->m_upNextCountdown > 0) {
            co_await plat::sleep(step, token, *scheduler);
            if (!self || token.isCancelled()) co_return;
            self->setUpNextCountdown(self->m_upNextCountdown - 1);
        }
        // Advances only when the countdown ran out uncancelled, not when cancelUpNext stopped it.
        if (self && !token.isCancelled()) self->advanceToNextEpisode();
    });
}

void PlayerModel::cancelUpNext()
{
    // The card the user closes stays closed for this episode; the next progress report would
    // otherwise bring it straight back.
    if (m_upNextActive) m_upNextDismissedFor = targetId();
    m_upNextTask.cancel();
    m_upNextTask = {};
    setUpNextActive(false);
    setUpNextCountdown(0);
}

void PlayerModel::advanceToNextEpisode()
{
    const auto* route = m_target ? m_target->route() : nullptr;
    if (!m_nextEpisode || !route) return;
    const UpNextTarget next = *m_nextEpisode;
    // The next episode is cleared before the card is cancelled, so a late progress report cannot
    // reopen it. The dismissal that cancelUpNext records is dropped again by restart.
    setNextEpisode(std::nullopt);
    cancelUpNext();
    PlayRoute nextRoute;
    nextRoute.type = ContentType::tv;
    nextRoute.imdbId = route->imdbId;
    nextRoute.tmdbId = route->tmdbId;
    nextRoute.title = route->title;
    nextRoute.posterUrl = route->posterUrl;
    nextRoute.backdropUrl = route->backdropUrl;
    nextRoute.logoUrl = route->logoUrl;
    nextRoute.season = next.season;
    nextRoute.episode = next.episode;
    // The new episode always starts at 0 and is never live, while the show's ids, title and
    // artwork carry over.
    nextRoute.resumeAt = 0;
    nextRoute.isLive = false;
    restart(PlaybackTarget::fromRoute(std::move(nextRoute)));
}

} // namespace vezl

// The next episode and its card, now playing, picture in picture, transport and teardown.
#include "app/App/AppEnvironment.h"
#include "app/Data/Tmdb/TmdbImageUrl.h"
#include "app/Player/NowPlayingManager.h"
#include "app/Player/PiPController.h"
#include "app/Player/PlayerMessages.h"
#include "app/Player/PlayerModel.h"
#include "platform/Dispatch/Sleep.h"
#include "platform/Dispatch/Spawn.h"

#include <QPointer>

#include <algorithm>

namespace vezl {

namespace {

QCoro::Task<std::vector<TmdbSeasonEpisode>> episodesOrNone(TmdbRepository* tmdb, std::int64_t tmdbId,
                                                           std::int64_t season, plat::CancelToken token)
{
    try {
        co_return co_await tmdb->seasonEpisodes(tmdbId, season, token);
    } catch (const std::exception&) {
        co_return {};
    }
}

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
            if (e.episodeNumber != episode + 1) continue;
            self->setNextEpisode(upNextFrom(season, episode + 1, &e));
            co_return;
        }
        const auto seasons = co_await seasonsOrNone(tmdb, id, token);
        if (!self || token.isCancelled()) co_return;
        const auto next = std::find_if(seasons.begin(), seasons.end(), [&](const SeasonSummary& s) {
            return s.seasonNumber == season + 1 && s.episodeCount > 0;
        });
        if (next == seasons.end()) co_return;
        const auto nextEpisodes = co_await episodesOrNone(tmdb, id, season + 1, token);
        if (!self || token.isCancelled()) co_return;
        const TmdbSeasonEpisode* first = firstEpisode(nextEpisodes);
        self->setNextEpisode(upNextFrom(season + 1, first ? first->episodeNumber.value_or(1) : 1, first));
    }));
}

void PlayerModel::startUpNext()
{
    if (!m_nextEpisode || m_upNextActive) return;
    if (m_upNextDismissedFor == targetId()) return;
    setUpNextActive(true);
    setUpNextCountdown(kUpNextCountdown);
    m_upNextTask.cancel();
    QPointer<PlayerModel> self(this);
    plat::Scheduler* scheduler = m_services.scheduler;
    const auto step = m_services.timings.upNextStep;
    m_upNextTask = plat::spawn([self, scheduler, step](plat::CancelToken token) -> QCoro::Task<> {
        while (self && self->m_upNextCountdown > 0) {
            co_await plat::sleep(step, token, *scheduler);
            if (!self || token.isCancelled()) co_return;
            self->setUpNextCountdown(self->m_upNextCountdown - 1);
        }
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
    nextRoute.resumeAt = 0;
    nextRoute.isLive = false;
    restart(PlaybackTarget::fromRoute(std::move(nextRoute)));
}

void PlayerModel::activateNowPlayingIfNeeded(const HlsStreamSource& source)
{
    const bool live = isLiveChannel();
    const QString title = live ? source.displayLabel() : displayTitle().value_or(QString());
    const std::optional<QString> subtitle =
        live ? std::optional<QString>(PlayerMessages::live()) : displaySubtitle();
    std::optional<QString> artwork;
    if (const auto* r = m_target->route()) artwork = r->posterUrl ? r->posterUrl : r->backdropUrl;
    if (const auto* d = m_target->dubbed()) artwork = d->posterUrl;
    const QString key = targetId() + QLatin1Char('|') + title;
    if (m_nowPlayingKey == key) return;
    m_nowPlayingKey = key;
    QPointer<PlayerModel> self(this);
    m_nowPlaying->activate(
        title, subtitle, artwork, live,
        [self] {
            if (self && self->m_engine) self->m_engine->togglePlayPause();
        },
        [self] {
            if (self) self->seekBy(10);
        },
        [self] {
            if (self) self->seekBy(-10);
        },
        [self](double position) {
            if (self) self->seekTo(position);
        });
}

void PlayerModel::togglePiP()
{
    if (pip().active()) {
        pip().hide();
        return;
    }
    if (!m_engine || !m_engine->playerView()) return;
    QPointer<PlayerModel> self(this);
    pip().present(
        m_engine->playerView(),
        [self] {
            if (self && self->m_engine) self->m_engine->togglePlayPause();
        },
        [] {});
    pushPiPSubtitle();
}

void PlayerModel::togglePlayPause()
{
    if (m_engine) m_engine->togglePlayPause();
}

void PlayerModel::seekBy(double seconds)
{
    if (isLiveChannel() || !m_engine) return;
    m_engine->seekBy(seconds);
}

void PlayerModel::seekTo(double seconds)
{
    if (isLiveChannel() || !m_engine) return;
    m_engine->seekTo(seconds);
}

void PlayerModel::seekToFraction(double fraction)
{
    if (isLiveChannel() || !m_engine) return;
    m_engine->seekToFraction(std::clamp(fraction, 0.0, 1.0));
}

void PlayerModel::toggleAspect()
{
    const bool zoom = m_env->prefs().aspectMode() != u"zoom";
    m_env->prefs().setAspectMode(zoom ? QStringLiteral("zoom") : QStringLiteral("fit"));
    if (m_engine) m_engine->setAspectMode(zoom ? AspectMode::zoom : AspectMode::fit);
}

void PlayerModel::setVolume(double value)
{
    setVolumeValue(std::clamp(value, 0.0, 1.0));
    m_env->standardDefaults().setDouble(QString::fromLatin1(kVolumeKey), m_volume);
    if (m_muted)
        setMuted(false); // which applies the new volume
    else
        applyVolume();
}

void PlayerModel::applyVolume()
{
    if (m_engine) m_engine->setVolume(m_muted ? 0.0f : float(m_volume));
}

void PlayerModel::setPlaybackSpeed(double speed)
{
    if (!m_engine) return;
    m_engine->setPlaybackSpeed(float(speed));
    Q_EMIT currentSpeedChanged();
}

void PlayerModel::selectAudio(int id)
{
    if (m_engine) m_engine->selectAudio(id);
}

void PlayerModel::teardown()
{
    if (m_tornDown) return;
    m_tornDown = true;
    Q_EMIT tornDownChanged();
    for (auto& task : m_tasks) task.cancel();
    m_tasks.clear();
    m_subsTask.cancel();
    if (m_stallWatch) m_stallWatch->stop();
    m_upNextTask.cancel();
    pip().hide();
    scrobbler().stop(scrobblePct());
    m_nowPlaying->deactivate();
    saveProgress(true, m_status == PlaybackStatus::ended);
    if (m_engine) m_engine->teardown();
    m_engine.reset();
    Q_EMIT engineChanged();
}

} // namespace vezl

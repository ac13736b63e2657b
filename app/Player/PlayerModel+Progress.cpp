// What the model does with its adapter's reports: status, errors, progress saving, Trakt
// scrobbling, and what it does when its stall watch gives up on a source.
#include "app/App/AppEnvironment.h"
#include "app/Player/NowPlayingManager.h"
#include "app/Player/PiPController.h"
#include "app/Player/PlayerLog.h"
#include "app/Player/PlayerMessages.h"
#include "app/Player/PlayerModel.h"
#include "platform/Dispatch/DispatchQueue.h"
#include "platform/Dispatch/Sleep.h"
#include "platform/Dispatch/Spawn.h"
#include "platform/Log/UrlRedaction.h"
#include "platform/Media/MediaLog.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <cmath>

namespace vezl {

namespace {

struct ErrorRow {
    std::array<const char*, 3> words;
    QString (*text)();
};

const std::array<ErrorRow, 4> kErrorRows{{
    // The own engine's words for a live source whose reader gave up reconnecting.
    {{"live source lost", nullptr, nullptr}, &PlayerMessages::broadcastLost},
    {{"network", "internet", "offline"}, &PlayerMessages::networkFailed},
    {{"decode", "codec", "format"}, &PlayerMessages::decodeFailed},
    {{"403", "forbidden", "401"}, &PlayerMessages::sourceRefused},
}};

std::optional<TraktScrobbler::Context> scrobbleContextOf(const PlaybackTarget& target)
{
    const auto* route = target.route();
    if (!route || route->isLive) return std::nullopt;
    return TraktScrobbler::Context{route->imdbId, route->tmdbId, toRaw(route->type), route->season, route->episode};
}

} // namespace

QString PlayerModel::friendlyError(const QString& message)
{
    const QString lower = message.toLower();
    for (const auto& row : kErrorRows)
        for (const char* word : row.words)
            if (word && lower.contains(QLatin1String(word))) return row.text();
    return message;
}

double PlayerModel::scrobblePct() const
{
    if (!(m_duration > 0)) return 0;
    const double pct = m_position / m_duration * 100;
    return std::isfinite(pct) ? std::clamp(pct, 0.0, 100.0) : 0.0;
}

void PlayerModel::wireCallbacks(PlaybackEngine& engine)
{
    // Every callback checks that its adapter is still the current one: a torn-down adapter may
    // still report (the own engine's stop, a superseded load), and must not move this model.
    QPointer<PlayerModel> self(this);
    QPointer<PlaybackEngine> source(&engine);
    auto current = [self, source] { return self && source && self->m_engine.get() == source.data(); };
    engine.onSnapshot = [self, current](const PlaybackSnapshot& snapshot) {
        if (current()) self->handleSnapshot(snapshot);
    };
    engine.onProgress = [self, current](double position, double duration) {
        if (current()) self->handleProgress(position, duration);
    };
    engine.onError = [self, current](const QString& message) {
        if (current()) self->handleError(message);
    };
    engine.onEnded = [self, current] {
        if (current()) self->handleEnded();
    };
}

void PlayerModel::handleSnapshot(const PlaybackSnapshot& snapshot)
{
    const PlaybackStatus old = m_status;
    setStatus(snapshot.status);
    if (snapshot.status == PlaybackStatus::playing) setEverPlayed(true);
    setBufferedFraction(std::clamp(double(snapshot.bufferedPercent) / 100.0, 0.0, 1.0));
    if (snapshot.errorMessage) showError(friendlyError(*snapshot.errorMessage));
    if (m_engine) setAudioOptionsCopy(m_engine->audioOptions());
    m_stallWatch->observe(snapshot);
    const auto context = scrobbleContextOf(*m_target);
    if (!context) return;
    if (snapshot.status == PlaybackStatus::playing && old != PlaybackStatus::playing)
        scrobbler().start(*context, scrobblePct());
    else if (snapshot.status == PlaybackStatus::paused && old == PlaybackStatus::playing)
        scrobbler().pause(scrobblePct());
}

void PlayerModel::handleProgress(double positionSec, double durationSec)
{
    setPosition(positionSec);
    setDuration(durationSec);
    if (positionSec > 0) setEverPlayed(true);
    if (m_target->route() && !isLiveChannel() && positionSec > 0 && m_nextEpisode && durationSec > 0 &&
        durationSec - positionSec <= kUpNextLeadSec && !m_upNextActive)
        startUpNext();
    if (pip().active()) {
        const qint64 ms = m_engine ? m_engine->subtitlePositionMs() : qint64(positionSec * 1000);
        pip().model()->setPositionMs(ms);
    }
    const float rate = m_status == PlaybackStatus::playing ? float(currentSpeed()) : 0.0f;
    m_nowPlaying->update(positionSec, durationSec, rate);
    saveProgress(false, false);
}

void PlayerModel::handleError(const QString& message)
{
    // The screen shows a friendly sentence; the log keeps the adapter's own words, the only
    // trace of why a link did not play. Both may quote the link: its credentials stay out. An
    // adapter may report one failure more than once (the own engine's phase and its load's
    // end): the first report of a load tells why.
    if (!m_errorText) {
        const bool known = m_activeIndex >= 0 && m_activeIndex < int(m_sources.size());
        const QString url = known ? m_sources[std::size_t(m_activeIndex)].url : QString();
        qCInfo(lcPlayer).noquote() << (m_engineIsBrisen ? "own engine:" : "system player:") << "load of"
                                   << plat::redactUrl(url)
                                   << "failed:" << QString::fromStdString(plat::redactUrlsIn(message.toStdString()));
    }
    showError(friendlyError(message));
}

void PlayerModel::showError(const QString& text)
{
    setErrorText(text);
    // Nothing of the item goes on behind its error: an engine left running would keep
    // reconnecting a lost live source, play it again under the message once its server is back,
    // and give up on it a second time with its own words. Retry loads it afresh on a new adapter.
    m_stallWatch->stop();
    if (!m_engine) return;
    std::shared_ptr<PlaybackEngine> stopped = std::move(m_engine);
    Q_EMIT engineChanged();
    Q_EMIT currentSpeedChanged();
    if (pip().active()) pip().hide();
    // A later turn: the report that brought the error may still run inside the adapter.
    plat::DispatchQueue::main().async([stopped] { stopped->teardown(); });
}

void PlayerModel::handleEnded()
{
    scrobbler().stop(scrobblePct());
    saveProgress(true, true);
    if (m_nextEpisode) startUpNext();
    // Without a length the end shows nowhere else (the bar reads 0:00 throughout): a broadcast
    // that ended, or a file served without its size that was played to its end.
    else if (!(m_duration > 0) && !m_errorText) setErrorText(PlayerMessages::broadcastEnded());
}

void PlayerModel::saveProgress(bool force, bool completed)
{
    const auto* route = m_target ? m_target->route() : nullptr;
    if (!route || route->isLive) return;
    const auto now = clock().now();
    if (!force) {
        if (!(m_duration > 0) || m_position < kMinSavePositionSec) return;
        if (m_lastSaveAt && now - *m_lastSaveAt < m_services.timings.saveInterval) return;
    }
    m_lastSaveAt = now;
    ProgressEntry entry;
    entry.imdbId = route->imdbId;
    if (route->tmdbId) entry.tmdbId = QString::number(*route->tmdbId);
    entry.type = toRaw(route->type);
    entry.season = route->season;
    entry.episode = route->episode;
    entry.title = route->title;
    entry.poster = route->posterUrl;
    entry.background = route->backdropUrl;
    entry.progress = m_position;
    entry.duration = m_duration;
    entry.updatedAt = plat::epochMs(clock());
    if (completed) entry.completed = true;
    m_env->progress().save(entry);
}

void PlayerModel::watchForStall(const HlsStreamSource& source)
{
    if (m_engineIsBrisen) {
        m_stallWatch->loadedOnOwnEngine();
        return;
    }
    m_stallWatchUrl = source.url;
    m_stallWatchLive = isLiveChannel() && !m_everPlayed;
    const bool fallback = !m_everPlayed && (m_stallWatchLive || m_activeIndex + 1 < int(m_sources.size()));
    m_stallWatch->loadedOnSystemPlayer(source.mediaKind, fallback);
}

void PlayerModel::giveUp(StallWatch::Verdict verdict)
{
    switch (verdict) {
    case StallWatch::Verdict::startupFailed: showError(PlayerMessages::startupFailed()); return;
    case StallWatch::Verdict::streamCut: showError(PlayerMessages::streamCut()); return;
    case StallWatch::Verdict::recoveryExhausted: showError(PlayerMessages::stallOutlastedRecovery()); return;
    case StallWatch::Verdict::silent: break;
    }
    // A source that never started on the system player: the next one, or the same channel again.
    if (m_everPlayed) return;
    const auto source = activeSource();
    if (!source || source->url != m_stallWatchUrl) return;
    if (m_position > 0.5 || m_status == PlaybackStatus::playing) return;
    if (!m_stallWatchLive) {
        playSource(m_activeIndex + 1, 0);
        return;
    }
    m_liveRetries += 1;
    if (m_liveRetries < kLiveStartLimit)
        playSource(m_activeIndex, 0);
    else
        showError(PlayerMessages::channelUnavailable());
}

} // namespace vezl

// Source resolution, the choice of adapter, and moving between sources.
#include "app/App/AppEnvironment.h"
#include "app/Player/PlayerLog.h"
#include "app/Player/NowPlayingManager.h"
#include "app/Player/PiPController.h"
#include "app/Player/PlayerMessages.h"
#include "app/Player/PlayerModel.h"
#include "platform/Dispatch/Sleep.h"
#include "platform/Dispatch/Spawn.h"

#include <QPointer>

namespace vezl {

// Returns true, meaning the own engine, for a source whose optional key starts with one of two
// fixed prefixes, or whose media kind is Matroska, WebM or MPEG-TS. Every other source, HLS
// included, gets the system engine. playSource passes this result to ensureEngine, which keeps the
// current engine only when the kind matches.
bool PlayerModel::useBrisen(const HlsStreamSource& source)
{
    if (source.sourceKey &&
        (source.sourceKey->startsWith(QLatin1String("rd:")) || source.sourceKey->startsWith(QLatin1String("tb:"))))
        return true;
    // A transport stream too: GStreamer's demuxer starts a recording's timeline at its first PCR,
    // not at its first frame, and cannot seek past a wrap of its 33-bit timestamps.
    return source.mediaKind == StreamMediaKind::matroska || source.mediaKind == StreamMediaKind::webm ||
        source.mediaKind == StreamMediaKind::mpegts;
}

// Tries the target's forms in a fixed order: a plain URL, a dubbed route, a non-live route to
// resolve, then a live channel. The URL branch, the empty-channel branch and the channel-list
// branch play at once. The dubbed and resolve branches play later, from their asynchronous
// results.
void PlayerModel::start()
{
    if (!m_target) return;
    if (const QUrl* url = m_target->url()) {
        // The URL is fully encoded so that the text turns back into the same QUrl when playSource
        // parses it.
        const QString text = url->toString(QUrl::FullyEncoded);
        HlsStreamSource source;
        source.url = text;
        source.label = PlayerMessages::directLink();
        // The kind comes from the URL text alone, with no declared type, and it decides the engine
        // through useBrisen.
        source.mediaKind = inferStreamMediaKind(text, std::nullopt);
        setSources({source});
        playSource(0, 0);
        return;
    }
    if (const auto* dubbed = m_target->dubbed()) {
        startDubbedResolution(*dubbed);
        return;
    }
    // The route is dereferenced without a check, so a target that reaches this point must carry
    // one.
    const PlayRoute route = *m_target->route();
    if (!isLiveChannel()) {
        startResolution(route);
        startAdjacentEpisodeSearch();
        return;
    }
    const auto& channels = m_env->liveSession().channels();
    // With no channel list in the live session, the route's direct URL plays as a single HLS
    // source; directUrl is dereferenced, so it must be set.
    if (channels.empty()) {
        HlsStreamSource source;
        source.url = *route.directUrl;
        source.label = route.title;
        source.mediaKind = StreamMediaKind::hls;
        setSources({source});
        playSource(0, 0);
        return;
    }
    std::vector<HlsStreamSource> sources;
    for (const auto& channel : channels) {
        HlsStreamSource source;
        source.url = channel.streamUrl;
        source.label = channel.name;
        source.mediaKind = StreamMediaKind::hls;
        source.httpUserAgent = channel.userAgent;
        source.httpReferer = channel.referer;
        sources.push_back(std::move(source));
    }
    // The session's saved index is clamped into the list. For example, a saved 7 with 5 channels
    // gives 4, and a negative index gives 0. The list is never empty here, so the upper bound is
    // at least 0.
    const int index = std::clamp(m_env->liveSession().index(), 0, int(sources.size()) - 1);
    setSources(std::move(sources));
    playSource(index, 0);
}

void PlayerModel::startResolution(const PlayRoute& route)
{
    StreamRequest request;
    request.type = route.type;
    request.imdbId = route.imdbId;
    request.tmdbId = route.tmdbId;
    request.title = route.title;
    request.season = route.season;
    request.episode = route.episode;
    // Any subtitle language preference other than "en" asks for "ara".
    request.subLang = m_env->prefs().subtitleLang() == u"en" ? QStringLiteral("eng") : QStringLiteral("ara");
    request.subDefault = m_env->prefs().subtitleDefaultOn();
    request.resumeAt = route.resumeAt;
    // Stored before any result arrives, because triggerSubtitleDiscoveryIfNeeded and the subtitle
    // commands do nothing without a current request.
    m_currentRequest = request;

    QPointer<PlayerModel> self(this);
    plat::Scheduler* scheduler = m_services.scheduler;
    const auto limit = m_services.timings.resolutionTimeout;
    // The timeout shows its message only when the sleep ran to its end, the model still exists,
    // nothing has started and no error is already shown.
    m_resolutionTimeout = plat::spawn([self, scheduler, limit](plat::CancelToken token) -> QCoro::Task<> {
        const bool slept = co_await plat::sleep(limit, token, *scheduler);
        if (!slept || !self || token.isCancelled()) co_return;
        if (!self->m_started && !self->m_errorText) self->setErrorText(PlayerMessages::noSourceTimeout());
    });
    // The task is kept both in m_tasks, so that restart cancels it, and in m_resolutionTimeout, so
    // that the first playable result can cancel it.
    m_tasks.push_back(m_resolutionTimeout);

    const std::int64_t resumeAt = route.resumeAt;
    const std::optional<int> maxHeight =
        m_env->prefs().maxVideoHeight() ? std::optional<int>(int(*m_env->prefs().maxVideoHeight())) : std::nullopt;
    // The handle is shared with the callback so that each delivery can check whether this
    // observation was cancelled.
    auto handle = std::make_shared<plat::TaskHandle>();
    *handle = m_env->streamPrefetcher().observe(request, m_env->prefs().debridCredentials(), maxHeight,
                                                [self, resumeAt, handle](HlsStreamResolveResult result) {
                                                    if (!self || handle->isCancelled()) return;
                                                    self->handleResolveResult(result, resumeAt);
                                                    // finishResolution runs after every result. A result
                                                    // that leaves nothing started and no error ends in
                                                    // the no-sources message.
                                                    self->finishResolution();
                                                });
    m_tasks.push_back(*handle);
}

void PlayerModel::handleResolveResult(const HlsStreamResolveResult& result, std::int64_t resumeAt)
{
    // The list is replaced only when it differs, so repeated identical results leave the active
    // index alone.
    if (result.sources != m_sources) {
        // The list may be replaced while a source plays: the playing one is found again by its
        // address so the label, the subtitle key and the next-source step keep meaning it.
        const auto playing = m_started ? activeSource() : std::nullopt;
        setSources(result.sources);
        if (playing) {
            for (std::size_t i = 0; i < m_sources.size(); ++i) {
                if (m_sources[i].url != playing->url) continue;
                // When the playing URL is no longer in the new list, the active index stays where
                // setSources left it.
                setActiveIndex(int(i));
                break;
            }
        }
    }
    // Only the first non-empty result starts playback, from index 0 at the route's resume point.
    // Later results just update the list.
    if (!m_started && !result.sources.empty()) {
        m_resolutionTimeout.cancel();
        playSource(0, resumeAt);
    }
    // The resolver's error is shown only when there is no source left to offer.
    if (result.errorMessage && m_sources.empty()) setErrorText(*result.errorMessage);
}

void PlayerModel::finishResolution()
{
    if (!m_started && !m_errorText) setErrorText(PlayerMessages::noSources());
}

void PlayerModel::startDubbedResolution(const DubbedPlayRoute& route)
{
    QPointer<PlayerModel> self(this);
    StreamPrefetcher* prefetcher = &m_env->streamPrefetcher();
    // The route is captured by value, so the coroutine owns its own copy across the await.
    m_tasks.push_back(plat::spawn([self, prefetcher, route](plat::CancelToken token) -> QCoro::Task<> {
        auto source = co_await prefetcher->resolveDubbed(route.seriesSlug, route.seriesId, route.ep, route.kind, token);
        if (!self || token.isCancelled()) co_return;
        if (!source) {
            self->setErrorText(PlayerMessages::dubbedUnavailable());
            co_return;
        }
        self->setSources({*source});
        self->playSource(0, 0);
    }));
}

// Returns true while an engine of the requested kind already exists. Otherwise it tears down the
// old engine and builds the other kind. If the factory returns null, it shows an error and returns
// false, and playSource stops there.
bool PlayerModel::ensureEngine(bool brisen)
{
    if (m_engine && brisen == m_engineIsBrisen) return true;
    if (m_engine) m_engine->teardown();
    std::shared_ptr<PlaybackEngine> engine = brisen ? m_services.makeOwnEngine() : m_services.makeSystemEngine();
    if (!engine) {
        qCWarning(lcPlayer) << "the own engine could not be built";
        setErrorText(PlayerMessages::engineUnavailable());
        return false;
    }
    // Callbacks are wired before the engine becomes current and before the change signals go out.
    wireCallbacks(*engine);
    m_engine = std::move(engine);
    m_engineIsBrisen = brisen;
    Q_EMIT engineChanged();
    Q_EMIT currentSpeedChanged();
    // An active PiP window is hidden whenever the engine is replaced.
    if (pip().active()) pip().hide();
    return true;
}

PlaybackEngine::LoadRequest PlayerModel::loadRequestFor(const HlsStreamSource& source, std::int64_t resumeAt) const
{
    const PrefsStore& prefs = m_env->prefs();
    PlaybackEngine::LoadRequest request;
    request.url = QUrl(source.url);
    request.startAtSec = double(resumeAt);
    // A live channel always loads at speed 1.0, whatever the saved speed is.
    request.playbackSpeed = isLiveChannel() ? 1.0f : float(prefs.playbackSpeed());
    // Only the exact preference "zoom" selects zoom; any other value loads as fit.
    request.aspectMode = prefs.aspectMode() == u"zoom" ? AspectMode::zoom : AspectMode::fit;
    if (prefs.maxVideoHeight()) request.maxVideoHeight = int(*prefs.maxVideoHeight());
    request.preferredAudioLang = prefs.preferredAudioLang();
    request.httpUserAgent = source.httpUserAgent;
    request.httpReferer = source.httpReferer;
    return request;
}

void PlayerModel::playSource(int index, qint64 resumeAt)
{
    // An out-of-range index or an invalid or empty URL returns before any state changes, so a
    // failed call leaves the current source playing.
    if (index < 0 || index >= int(m_sources.size())) return;
    const HlsStreamSource source = m_sources[std::size_t(index)];
    const QUrl url(source.url);
    if (!url.isValid() || url.isEmpty()) return;
    // The live retry count is reset only when moving to a different index; reloading the same
    // source keeps it.
    if (index != m_activeIndex && m_liveRetries != 0) m_liveRetries = 0;
    setActiveIndex(index);
    setStarted(true);
    setErrorText(std::nullopt);
    setPosition(0);
    setDuration(0);
    setBufferedFraction(0);
    // The stall watch is stopped before the load and armed again by watchForStall at the end.
    m_stallWatch->stop();
    if (!ensureEngine(useBrisen(source))) return;
    m_engine->load(loadRequestFor(source, resumeAt));
    applyVolume();
    // The live session records the channel so that the clamp in start picks it again next time.
    if (isLiveChannel() && m_env->liveSession().index() != index) m_env->liveSession().setIndex(index);
    activateNowPlayingIfNeeded(source);
    triggerSubtitleDiscoveryIfNeeded(source);
    watchForStall(source);
}

void PlayerModel::tryNextSource()
{
    const int count = int(m_sources.size());
    // Wraps around. With 3 sources and index 2 active, index 0 plays next. An empty list calls
    // playSource(0), which returns at once.
    playSource(count == 0 ? 0 : (m_activeIndex + 1) % count, 0);
}

void PlayerModel::zap(int delta)
{
    const int count = int(m_sources.size());
    if (!isLiveChannel() || count <= 1) return;
    // The double modulo keeps a negative step in range. With 5 channels, index 0 and a delta of
    // -1: (-1 % 5 + 5) % 5 = 4.
    playSource(((m_activeIndex + delta) % count + count) % count, 0);
}

void PlayerModel::restart(PlaybackTarget target)
{
    // Scrobbling stops with the old target's progress, before the target changes.
    scrobbler().stop(scrobblePct());
    // Cancels resolution, the timeout, the episode search and pending notices, so none of them
    // acts once the new target is set.
    for (auto& task : m_tasks) task.cancel();
    m_tasks.clear();
    m_subsTask.cancel();
    m_subsTask = {};
    // Forgetting the subtitle key makes discovery run again for the new target, even when its
    // subtitle URL matches the old one.
    m_subbedUrlKey.reset();
    m_stallWatch->stop();
    cancelUpNext();
    if (m_engine) m_engine->teardown();
    m_engine.reset();
    Q_EMIT engineChanged();
    m_target = std::move(target);
    // Forgetting the dismissal lets the up-next card appear for the new episode.
    m_upNextDismissedFor.reset();
    Q_EMIT targetChanged();
    setSources({});
    setActiveIndex(0);
    setStarted(false);
    setEverPlayed(false);
    setPosition(0);
    setDuration(0);
    setBufferedFraction(0);
    setErrorText(std::nullopt);
    setResolvedSub(std::nullopt);
    setSubCandidates({});
    setActiveSubId(std::nullopt);
    setSubsOff(false);
    setSubtitleOffsetMs(0);
    setAudioOptionsCopy({});
    setNextEpisode(std::nullopt);
    setStatus(PlaybackStatus::loading);
    Q_EMIT displayChanged();
    // start runs last, on fully reset state, so its branches see an empty source list and no
    // engine.
    start();
}

} // namespace vezl

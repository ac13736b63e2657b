/*
 * Sets up and holds the state of one playback for QML. The constructors build three row models
 * that expose sources, audio options and subtitle candidates by role. initialise() then fills each
 * missing service with the real one and wires the stall watch, the now-playing manager and the
 * picture-in-picture signal. Getters turn the target and active source into an identity, title,
 * subtitle and backdrop. Each setter returns early on an unchanged value and otherwise emits its
 * signal; most also re-evaluate the loader flag. teardown() does its work once, stopping tasks,
 * watchers and reporting and saving progress before it drops the adapter.
 */
#include "app/Player/PlayerModel.h"

#include "app/App/AppEnvironment.h"
#include "app/App/VezlApp.h"
#include "app/Player/BrisenPlayerEngine.h"
#include "app/Player/MprisNowPlayingCenter.h"
#include "app/Player/NowPlayingManager.h"
#include "app/Player/SystemPlayerEngine.h"
#include "app/Player/PiPController.h"
#include "app/Player/PlayerMessages.h"
#include "engine/View/BrisenPlayerView.h"


#include <algorithm>
#include <cmath>

namespace vezl {

namespace {

// An absent number prints as 0, so a route with tmdb id 603 and no season or episode still gives a
// four-part identity, "route:<type>:603:0:0".
QString numberOrZero(const std::optional<std::int64_t>& n) { return QString::number(n.value_or(0)); }

} // namespace

namespace {
// Rows are keyed by url, so two sources with the same address share a key. displayLabel is
// computed on each read, not stored.
RowListModel<HlsStreamSource>* makeSourceRows(QObject* parent)
{
    using S = HlsStreamSource;
    return new RowListModel<S>(
        {
            {"url", [](const S& s) { return QVariant(s.url); }},
            {"label", [](const S& s) { return QVariant(s.label.value_or(QString())); }},
            {"displayLabel", [](const S& s) { return QVariant(s.displayLabel()); }},
            {"sourceKey", [](const S& s) { return QVariant(s.sourceKey.value_or(QString())); }},
        },
        [](const S& s) { return s.url; }, parent);
}

// The key is the numeric id as text, and an absent language code reads as an empty string.
RowListModel<AudioTrackOption>* makeAudioRows(QObject* parent)
{
    using A = AudioTrackOption;
    return new RowListModel<A>(
        {
            {"optionId", [](const A& a) { return QVariant(a.id); }},
            {"label", [](const A& a) { return QVariant(a.label); }},
            {"languageCode", [](const A& a) { return QVariant(a.languageCode.value_or(QString())); }},
            {"isSelected", [](const A& a) { return QVariant(a.isSelected); }},
        },
        [](const A& a) { return QString::number(a.id); }, parent);
}

// An absent matchPercent maps to -1.0, so QML can tell "unknown" from a real 0.
RowListModel<SubtitleCandidate>* makeCandidateRows(QObject* parent)
{
    using C = SubtitleCandidate;
    return new RowListModel<C>(
        {
            {"candidateId", [](const C& c) { return QVariant(c.id); }},
            {"source", [](const C& c) { return QVariant(c.source); }},
            {"title", [](const C& c) { return QVariant(c.title.value_or(QString())); }},
            {"author", [](const C& c) { return QVariant(c.author.value_or(QString())); }},
            {"hi", [](const C& c) { return QVariant(c.hi); }},
            {"forced", [](const C& c) { return QVariant(c.forced); }},
            {"language", [](const C& c) { return QVariant(c.language); }},
            {"matchPercent", [](const C& c) { return QVariant(c.matchPercent ? double(*c.matchPercent) : -1.0); }},
        },
        [](const C& c) { return c.id; }, parent);
}
} // namespace

// Leaves m_env null, so the model does nothing until setApp() calls initialise(). The row models
// are parented to this and are destroyed with it.
PlayerModel::PlayerModel(QObject* parent)
    : QObject(parent)
    , m_sourceRows(makeSourceRows(this))
    , m_audioOptionRows(makeAudioRows(this))
    , m_subCandidateRows(makeCandidateRows(this))
{
}

PlayerModel::PlayerModel(PlaybackTarget target, AppEnvironment& env, QObject* parent)
    : PlayerModel(std::move(target), env, Services{}, parent)
{
}

// Delegating first makes the row models exist before initialise() emits targetChanged and
// displayChanged.
PlayerModel::PlayerModel(PlaybackTarget target, AppEnvironment& env, Services services, QObject* parent)
    : PlayerModel(parent)
{
    initialise(std::move(target), env, std::move(services));
}

// Cancelling every task handle keeps a pending wait from resuming against a destroyed model. The
// stored connection is cut so the shared controller no longer signals into this object.
PlayerModel::~PlayerModel()
{
    for (auto& task : m_tasks) task.cancel();
    m_subsTask.cancel();
    m_upNextTask.cancel();
    m_resolutionTimeout.cancel();
    QObject::disconnect(m_pipConnection);
}

// Order matters here. The scheduler default must exist before the stall watch and the now-playing
// manager are built from it. The pip default must exist before a window handed in earlier through
// setPipWindow() is passed on.
void PlayerModel::initialise(PlaybackTarget target, AppEnvironment& env, Services services)
{
    m_env = &env;
    m_services = std::move(services);
    if (!m_services.scheduler) m_services.scheduler = &plat::Scheduler::system();
    if (!m_services.pip) m_services.pip = &PiPController::shared();
    if (m_pipWindow) m_services.pip->setWindow(m_pipWindow);
    if (!m_services.nowPlaying) m_services.nowPlaying = &MprisNowPlayingCenter::shared();
    if (!m_services.subtitleResolver) m_services.subtitleResolver = &env.subtitleResolver();
    if (!m_services.makeOwnEngine) m_services.makeOwnEngine = [] { return BrisenPlayerEngine::create(); };
    if (!m_services.makeSystemEngine)
        m_services.makeSystemEngine = [] { return std::make_shared<SystemPlayerEngine>(); };
    m_stallWatch = std::make_unique<StallWatch>(*m_services.scheduler, m_services.timings.stall);
    // The stall watch is owned by the model through a unique_ptr, so the captured this outlives
    // every verdict it can deliver.
    m_stallWatch->onGiveUp = [this](StallWatch::Verdict verdict) { giveUp(verdict); };
    m_nowPlaying = std::make_unique<NowPlayingManager>(*m_services.nowPlaying, clock(), m_services.artworkFetcher);
    m_target = std::move(target);
    // Falls back to full volume (1.0) when the defaults store holds no number under kVolumeKey.
    m_volume = env.standardDefaults().doubleValue(QString::fromLatin1(kVolumeKey)).value_or(1.0);
    // The connection is kept so the destructor can disconnect it.
    m_pipConnection = connect(m_services.pip, &PiPController::activeChanged, this, &PlayerModel::pipActiveChanged);
    Q_EMIT targetChanged();
    Q_EMIT displayChanged();
}

void PlayerModel::setApp(VezlApp* app)
{
    if (app == m_app) return;
    // The model plays one target for its whole life: a later application, or one with nothing
    // to play, is not taken.
    if (m_env || !app || !app->env() || !app->playback()) return;
    m_app = app;
    initialise(*app->playback(), *app->env(), Services{});
    Q_EMIT appChanged();
}

// ----------------------------------------------------------------------------- identity and texts

void PlayerModel::teardown()
{
    // Only the first call does any work; later calls return here.
    if (m_tornDown) return;
    m_tornDown = true;
    Q_EMIT tornDownChanged();
    for (auto& task : m_tasks) task.cancel();
    m_tasks.clear();
    m_subsTask.cancel();
    if (m_stallWatch) m_stallWatch->stop();
    m_upNextTask.cancel();
    pip().hide();
    // The scrobble stop and the progress save run before the adapter is torn down. The save marks
    // the item completed only when the status had reached ended.
    scrobbler().stop(scrobblePct());
    m_nowPlaying->deactivate();
    saveProgress(true, m_status == PlaybackStatus::ended);
    if (m_engine) m_engine->teardown();
    m_engine.reset();
    Q_EMIT engineChanged();
}

// A route is checked first and a dubbed target second. Any other target is treated as a URL
// target, and target.url() is read without a check, so such a target must carry a URL.
QString PlayerModel::identity(const PlaybackTarget& target)
{
    if (const auto* r = target.route())
        return QStringLiteral("route:%1:%2:%3:%4")
            .arg(toRaw(r->type), numberOrZero(r->tmdbId), numberOrZero(r->season), numberOrZero(r->episode));
    // For example, series "s1", episode "3" and a kind give "dubbed:s1:3:<kind>".
    if (const auto* d = target.dubbed())
        return QStringLiteral("dubbed:%1:%2:%3").arg(d->seriesId, d->ep, toRaw(d->kind));
    return QStringLiteral("url:") + target.url()->toString(QUrl::FullyEncoded);
}

QString PlayerModel::targetId() const { return m_target ? identity(*m_target) : QString(); }

bool PlayerModel::isLiveChannel() const
{
    const auto* r = m_target ? m_target->route() : nullptr;
    // A route counts as a live channel only when it is flagged live and also carries a direct
    // address.
    return r && r->isLive && r->directUrl.has_value();
}

std::optional<HlsStreamSource> PlayerModel::activeSource() const
{
    // The bounds check makes an index of -1, or any index while m_sources is still empty, yield
    // nothing.
    if (m_activeIndex < 0 || m_activeIndex >= int(m_sources.size())) return std::nullopt;
    return m_sources[std::size_t(m_activeIndex)];
}

std::optional<QString> PlayerModel::displayTitle() const
{
    if (!m_target) return std::nullopt;
    switch (m_target->kind()) {
    case PlaybackTarget::Kind::direct: return PlayerMessages::directLink();
    case PlaybackTarget::Kind::dubbed: return m_target->dubbed()->seriesTitle;
    case PlaybackTarget::Kind::route: break;
    }
    // For a live channel the active source's label names the channel. Without an active source the
    // route's title is used.
    if (isLiveChannel()) {
        if (auto source = activeSource()) return source->displayLabel();
    }
    return m_target->route()->title;
}

std::optional<QString> PlayerModel::displaySubtitle() const
{
    if (!m_target || isLiveChannel()) return std::nullopt;
    if (const auto* r = m_target->route()) {
        // Both season and episode must be present; season 2, episode 5 gives "S2 · E5".
        if (!r->season || !r->episode) return std::nullopt;
        // QString::arg() writes Western digits without grouping, whatever the locale.
        return QStringLiteral("S%1 · E%2").arg(qlonglong(*r->season)).arg(qlonglong(*r->episode));
    }
    if (const auto* d = m_target->dubbed()) {
        // An episode number below 1 means no episode number is known.
        if (d->episodeNumber < 1) return std::nullopt;
        return PlayerMessages::episode(d->episodeNumber);
    }
    return std::nullopt;
}

std::optional<QString> PlayerModel::backdrop() const
{
    if (!m_target) return std::nullopt;
    // The poster stands in when the route has no backdrop.
    if (const auto* r = m_target->route()) return r->backdropUrl ? r->backdropUrl : r->posterUrl;
    if (const auto* d = m_target->dubbed()) return d->posterUrl;
    return std::nullopt;
}

bool PlayerModel::showLoader() const
{
    // The up-next card hides the loader even over an error. Otherwise an error or an item that has
    // not started shows it. After the start it shows only at position 0 or earlier while not
    // playing: paused at 0 s shows it, paused at 12 s does not.
    if (m_upNextActive) return false;
    if (m_errorText || !m_started) return true;
    return m_position <= 0 && m_status != PlaybackStatus::playing;
}

double PlayerModel::currentSpeed() const
{
    if (m_engine) return double(m_engine->playbackSpeed());
    // Without an adapter the preferred speed is used, and 1.0 when there is no environment. The
    // value is rounded to float precision.
    return double(float(m_env ? m_env->prefs().playbackSpeed() : 1.0));
}

bool PlayerModel::pipActive() const { return m_services.pip && m_services.pip->active(); }

void PlayerModel::setPipWindow(QQmlComponent* window)
{
    if (window == m_pipWindow) return;
    m_pipWindow = window;
    // The window is stored even when no controller exists yet; initialise() passes it on later.
    if (m_services.pip) m_services.pip->setWindow(window);
    Q_EMIT pipWindowChanged();
}

// Reached through the environment, so initialise() must have run first.
TraktScrobbler& PlayerModel::scrobbler() const { return m_env->trakt().scrobbler(); }

QObject* PlayerModel::playerViewObject() const { return m_engine ? m_engine->playerView() : nullptr; }

// ----------------------------------------------------------------------------- setters

#define VEZL_ASSIGN(field, value, signal)                                                                              \
    do {                                                                                                               \
        if ((field) == (value)) return;                                                                                \
        (field) = (value);                                                                                             \
        Q_EMIT signal();                                                                                               \
        refreshLoader();                                                                                               \
    } while (false)

// The whole list is compared first, so an unchanged list does not reset the row model.
// displayChanged fires because the live-channel title comes from the active source.
void PlayerModel::setSources(std::vector<HlsStreamSource> sources)
{
    if (sources == m_sources) return;
    m_sources = std::move(sources);
    m_sourceRows->setRows(m_sources);
    Q_EMIT sourcesChanged();
    Q_EMIT displayChanged();
}
void PlayerModel::setActiveIndex(int index)
{
    // No range check is made here; activeSource() applies one when the index is read.
    if (index == m_activeIndex) return;
    m_activeIndex = index;
    Q_EMIT activeIndexChanged();
    Q_EMIT displayChanged();
}
void PlayerModel::setStarted(bool started) { VEZL_ASSIGN(m_started, started, startedChanged); }
void PlayerModel::setStatus(PlaybackStatus status) { VEZL_ASSIGN(m_status, status, statusChanged); }
void PlayerModel::setPosition(double position) { VEZL_ASSIGN(m_position, position, positionChanged); }
void PlayerModel::setDuration(double duration) { VEZL_ASSIGN(m_duration, duration, durationChanged); }
void PlayerModel::setBufferedFraction(double fraction)
{
    VEZL_ASSIGN(m_bufferedFraction, fraction, bufferedFractionChanged);
}
void PlayerModel::setErrorText(std::optional<QString> text) { VEZL_ASSIGN(m_errorText, text, errorTextChanged); }
void PlayerModel::setEverPlayed(bool everPlayed) { VEZL_ASSIGN(m_everPlayed, everPlayed, everPlayedChanged); }
void PlayerModel::setAudioOptionsCopy(std::vector<AudioTrackOption> options)
{
    if (options == m_audioOptions) return;
    // The rows are filled before the move, because the moved-from vector is left unspecified
    // afterwards.
    m_audioOptionRows->setRows(options);
    m_audioOptions = std::move(options);
    Q_EMIT audioOptionsChanged();
    refreshLoader();
}
void PlayerModel::setSubCandidates(QList<SubtitleCandidate> candidates)
{
    if (candidates == m_subCandidates) return;
    m_subCandidates = std::move(candidates);
    // The row model takes a std::vector, built here from the QList's range.
    m_subCandidateRows->setRows({m_subCandidates.begin(), m_subCandidates.end()});
    Q_EMIT subCandidatesChanged();
}
void PlayerModel::setResolvedSub(std::optional<ResolvedSubtitle> resolved)
{
    // Only cues, source and language are compared, so a subtitle that differs in other fields
    // counts as unchanged and emits nothing.
    const bool same = resolved.has_value() == m_resolvedSub.has_value() &&
        (!resolved ||
         (resolved->cues == m_resolvedSub->cues && resolved->source == m_resolvedSub->source &&
          resolved->language == m_resolvedSub->language));
    if (same) return;
    m_resolvedSub = std::move(resolved);
    Q_EMIT resolvedSubChanged();
}
void PlayerModel::setActiveSubId(std::optional<QString> id) { VEZL_ASSIGN(m_activeSubId, id, activeSubIdChanged); }
void PlayerModel::setSubsOff(bool off) { VEZL_ASSIGN(m_subsOff, off, subsOffChanged); }
void PlayerModel::setActiveSubLang(const QString& lang) { VEZL_ASSIGN(m_activeSubLang, lang, activeSubLangChanged); }
void PlayerModel::setSubMessage(std::optional<QString> message)
{
    VEZL_ASSIGN(m_subMessage, message, subMessageChanged);
}
void PlayerModel::setSubtitleOffsetMs(qint64 value) { VEZL_ASSIGN(m_subtitleOffsetMs, value, subtitleOffsetMsChanged); }
void PlayerModel::setNextEpisode(std::optional<UpNextTarget> next)
{
    VEZL_ASSIGN(m_nextEpisode, next, nextEpisodeChanged);
}
void PlayerModel::setUpNextActive(bool active) { VEZL_ASSIGN(m_upNextActive, active, upNextActiveChanged); }
void PlayerModel::setUpNextCountdown(int countdown)
{
    VEZL_ASSIGN(m_upNextCountdown, countdown, upNextCountdownChanged);
}
void PlayerModel::setVolumeValue(double volume) { VEZL_ASSIGN(m_volume, volume, volumeChanged); }
void PlayerModel::setMuted(bool muted)
{
    if (m_muted == muted) return;
    m_muted = muted;
    Q_EMIT mutedChanged();
    // The engine hears of the volume only through applyVolume(); a flag it never sees silences
    // nothing.
    applyVolume();
}

#undef VEZL_ASSIGN

// The last value is cached so showLoaderChanged fires only when the flag actually flips. Every
// setter for a field that showLoader() reads calls this function.
void PlayerModel::refreshLoader()
{
    const bool loader = showLoader();
    if (loader == m_showLoader) return;
    m_showLoader = loader;
    Q_EMIT showLoaderChanged();
}

} // namespace vezl

/*
 * Adapts a DetailViewModel for the film or series detail page. setEnv(), setShell(), setKind() and
 * setTmdbId() collect the inputs, and start() creates the view model once and spawns its load.
 * Every view-model signal runs refreshContent(), which rebuilds pills, cast, seasons and similar
 * titles, then calls refreshStores(). Changes in the progress, watchlist and add-on stores run
 * refreshStores() alone, which signals storesChanged and rebuilds the episode rows with their
 * watch state. Play, resume and episode actions leave as playChosen, which setShell() forwards to
 * the shell's play().
 */
#include "app/Screens/Detail/DetailPageModel.h"

#include "app/Data/Tmdb/TmdbImageUrl.h"
#include "app/Domain/TitleKey.h"
#include "app/Screens/Detail/TitleRoutes.h"
#include "platform/Dispatch/Sleep.h"
#include "platform/Dispatch/Spawn.h"

#include <QUrl>

#include <algorithm>

namespace vezl {

namespace {

// At most ten cast members and three genre pills are shown, taken in the record's order.
constexpr std::size_t kCastShown = 10;
constexpr std::size_t kGenrePills = 3;

QString stateName(TitleRoutes::EpisodeState state)
{
    switch (state) {
    case TitleRoutes::EpisodeState::watched: return QStringLiteral("watched");
    case TitleRoutes::EpisodeState::inProgress: return QStringLiteral("progress");
    // none falls through to the shared return, which also covers any value outside the enum.
    case TitleRoutes::EpisodeState::none: break;
    }
    return QStringLiteral("none");
}

// The header fields that the film and series records share, read from whichever is loaded.
template <typename F>
auto fromRecord(const DetailViewModel* model, bool series, F&& read) -> decltype(read(std::declval<const MovieDetail&>()))
{
    // Yields the reader's default value when there is no model or no record of the page's kind,
    // such as an empty title while a series still loads. The reader is instantiated for both
    // MovieDetail and TvDetail, so it may only use fields both records have.
    if (!model) return {};
    if (series) return model->series() ? read(*model->series()) : decltype(read(*model->movie())){};
    return model->movie() ? read(*model->movie()) : decltype(read(*model->movie())){};
}

} // namespace

DetailPageModel::DetailPageModel(QObject* parent)
    : QObject(parent)
    , m_pills(std::make_unique<RowListModel<Pill>>(
          std::vector<RowListModel<Pill>::Role>{{"text", [](const Pill& p) { return QVariant(p.text); }},
                                                {"icon", [](const Pill& p) { return QVariant(p.icon); }}},
          [](const Pill& p) { return p.icon + p.text; }))
    , m_cast(std::make_unique<RowListModel<CastMember>>(
          std::vector<RowListModel<CastMember>::Role>{
              {"name", [](const CastMember& c) { return QVariant(c.name); }},
              {"imageUrl", [](const CastMember& c) { return QVariant(c.profileUrl.value_or(QString())); }}},
          [](const CastMember& c) { return QString::number(c.id); }))
    , m_seasons(std::make_unique<RowListModel<Season>>(
          std::vector<RowListModel<Season>::Role>{
              {"number", [](const Season& s) { return QVariant(qlonglong(s.number)); }},
              {"label", [](const Season& s) { return QVariant(QString::asprintf("الموسم %lld", qlonglong(s.number))); }},
              {"selected", [](const Season& s) { return QVariant(s.selected); }}},
          [](const Season& s) { return QString::number(s.number); }))
    , m_episodes(std::make_unique<RowListModel<Episode>>(
          std::vector<RowListModel<Episode>::Role>{
              {"episodeKey", [](const Episode& e) { return QVariant(e.key); }},
              {"title", [](const Episode& e) { return QVariant(e.title); }},
              {"overview", [](const Episode& e) { return QVariant(e.overview); }},
              {"stillUrl", [](const Episode& e) { return QVariant(e.stillUrl); }},
              {"watchState", [](const Episode& e) { return QVariant(e.state); }},
              {"fraction", [](const Episode& e) { return QVariant(e.fraction); }},
              {"percent", [](const Episode& e) { return QVariant(e.percent); }}},
          [](const Episode& e) { return e.key; }))
    , m_similar(std::make_unique<CatalogueItemsModel>())
{
}

DetailPageModel::~DetailPageModel()
{
    // Cancels the load, the season selections whose tokens come from m_lifetime and each pending
    // prefetch, then drops the store connections so no store calls into this object while it is
    // torn down.
    m_load.cancel();
    m_lifetime.cancel();
    for (auto& [key, task] : m_prefetch) task.cancel();
    for (const auto& c : m_storeWatch) disconnect(c);
}

void DetailPageModel::setEnv(AppEnvironment* env)
{
    if (env == m_env) return;
    // Old connections go first, so a replaced environment's stores no longer refresh this page.
    for (const auto& c : m_storeWatch) disconnect(c);
    m_storeWatch.clear();
    m_env = env;
    if (m_env) {
        m_storeWatch = {
            connect(&m_env->progress(), &ProgressRepository::entriesChanged, this, &DetailPageModel::refreshStores),
            connect(&m_env->watchlist(), &WatchlistRepository::entriesChanged, this, &DetailPageModel::refreshStores),
            connect(&m_env->prefs(), &PrefsStore::installedAddonsChanged, this, &DetailPageModel::refreshStores),
        };
    }
    Q_EMIT envChanged();
    // Runs even when env becomes null, so the store-derived properties and episode rows reset.
    refreshStores();
}

void DetailPageModel::setShell(ShellModel* shell)
{
    if (shell == m_shell) return;
    // Only one forwarding connection exists at a time; the previous shell stops receiving
    // playChosen.
    disconnect(m_toShell);
    m_shell = shell;
    if (m_shell)
        m_toShell = connect(this, &DetailPageModel::playChosen, m_shell, [shell = m_shell](const PlayRoute& route) {
            if (shell) shell->play(route);
        });
    Q_EMIT envChanged();
}

void DetailPageModel::setKind(const QString& kind)
{
    // Any kind other than exactly "seriesDetail" means a film.
    const bool series = kind == QLatin1String("seriesDetail");
    if (series == m_series) return;
    m_series = series;
    Q_EMIT envChanged();
}

void DetailPageModel::setTmdbId(double id)
{
    // The id is truncated to an integer before comparing, so 603.7 and 603 count as the same
    // title.
    if (std::int64_t(id) == m_tmdbId) return;
    m_tmdbId = std::int64_t(id);
    Q_EMIT envChanged();
}

void DetailPageModel::start()
{
    // Builds the view model a single time and only once an environment is set. Kind and id are
    // captured below, so changing them afterwards starts no new load.
    if (m_model || !m_env) return;
    m_model = std::make_unique<DetailViewModel>(m_env->tmdb());
    for (auto signal : {&DetailViewModel::movieChanged, &DetailViewModel::seriesChanged, &DetailViewModel::similarChanged,
                        &DetailViewModel::errorMessageChanged, &DetailViewModel::selectedSeasonChanged,
                        &DetailViewModel::episodesChanged, &DetailViewModel::episodesLoadingChanged})
        connect(m_model.get(), signal, this, &DetailPageModel::refreshContent);
    const QPointer<DetailViewModel> model = m_model.get();
    const bool series = m_series;
    const std::int64_t id = m_tmdbId;
    m_load = plat::spawn([model, series, id](plat::CancelToken token) -> QCoro::Task<> {
        if (!model) co_return;
        if (series)
            co_await model->loadSeries(id, token);
        else
            co_await model->loadMovie(id, token);
    });
    // Called at once so the page shows empty lists and the loading state before any signal
    // arrives.
    refreshContent();
}

QString DetailPageModel::state() const
{
    // Loaded means the record of the page's own kind is present; an error message counts only
    // while that record is missing.
    if (m_model && (m_series ? m_model->series().has_value() : m_model->movie().has_value()))
        return QStringLiteral("loaded");
    if (m_model && m_model->errorMessage()) return QStringLiteral("failed");
    return QStringLiteral("loading");
}

QString DetailPageModel::errorText() const
{
    return m_model ? m_model->errorMessage().value_or(QString()) : QString();
}

QString DetailPageModel::title() const
{
    return fromRecord(m_model.get(), m_series, [](const auto& r) { return r.title; });
}

QString DetailPageModel::overview() const
{
    return fromRecord(m_model.get(), m_series, [](const auto& r) { return r.overview.value_or(QString()); });
}

QString DetailPageModel::tagline() const
{
    return fromRecord(m_model.get(), m_series, [](const auto& r) { return r.tagline.value_or(QString()); });
}

QString DetailPageModel::backdropUrl() const
{
    return fromRecord(m_model.get(), m_series,
                      [](const auto& r) { return r.backdropUrl ? *r.backdropUrl : r.posterUrl.value_or(QString()); });
}

QString DetailPageModel::logoUrl() const
{
    // A logo that makes no usable address leaves the title text in its place.
    const QString logo = fromRecord(m_model.get(), m_series, [](const auto& r) { return r.logoUrl.value_or(QString()); });
    const QUrl url(logo, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A logo must parse strictly, have a host and use http or https; a relative path or a file
    // address returns nothing, so the title text shows.
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        ? logo
        : QString();
}

bool DetailPageModel::playEnabled() const { return m_env && m_env->prefs().hasStreamingAddon(); }

bool DetailPageModel::inList() const
{
    if (!m_env || !m_model) return false;
    const auto key = fromRecord(m_model.get(), m_series, [](const auto& r) {
        // Wrapped in optional so fromRecord's empty default, when no record is loaded, means the
        // title is not in the list.
        return std::optional(WatchlistRepository::key(TitleRoutes::storedImdbId(r.imdbId), r.tmdbId));
    });
    return key && m_env->watchlist().entries().contains(*key);
}

bool DetailPageModel::showReset() const
{
    if (!m_env || !m_model || !m_model->series()) return false;
    const TvDetail& s = *m_model->series();
    return m_env->progress().hasShowProgress(TitleRoutes::storedImdbId(s.imdbId), s.tmdbId);
}

std::optional<PlayRoute> DetailPageModel::playRoute() const
{
    if (!m_model) return std::nullopt;
    // A series plays with fallbackSeason(), the same season value used for every episode key on
    // this page.
    if (m_series) return m_model->series() ? std::optional(TitleRoutes::seriesPlay(*m_model->series(), fallbackSeason())) : std::nullopt;
    return m_model->movie() ? std::optional(TitleRoutes::filmPlay(*m_model->movie())) : std::nullopt;
}

std::optional<PlayRoute> DetailPageModel::resumeRoute() const
{
    if (!m_model || !m_env) return std::nullopt;
    // A series resumes from the store's continue-watching list, a film from its own progress
    // entry.
    if (m_series)
        return m_model->series() ? TitleRoutes::seriesResume(*m_model->series(), m_env->progress().continueWatching())
                                 : std::nullopt;
    if (!m_model->movie()) return std::nullopt;
    const MovieDetail& m = *m_model->movie();
    return TitleRoutes::filmResume(m, m_env->progress().get(titleKey(TitleRoutes::storedImdbId(m.imdbId), m.tmdbId)));
}

void DetailPageModel::play()
{
    // Both play and resume do nothing unless a streaming add-on is installed.
    if (!playEnabled()) return;
    if (auto route = playRoute()) Q_EMIT playChosen(*route);
}

void DetailPageModel::resume()
{
    if (!playEnabled()) return;
    if (auto route = resumeRoute()) Q_EMIT playChosen(*route);
}

void DetailPageModel::toggleList()
{
    if (!m_env || !m_model) return;
    // Only the record matching the page's kind is toggled; a page that is still loading changes
    // nothing.
    if (m_series && m_model->series()) m_env->watchlist().toggle(TitleRoutes::listEntry(*m_model->series()));
    if (!m_series && m_model->movie()) m_env->watchlist().toggle(TitleRoutes::listEntry(*m_model->movie()));
}

void DetailPageModel::chooseSeason(int season)
{
    if (!m_model) return;
    const QPointer<DetailViewModel> model = m_model.get();
    const std::int64_t id = m_tmdbId;
    // A later selection does not cancel an earlier one here; the child token ties each selection
    // to this page's lifetime.
    const plat::CancelToken token = m_lifetime.child();
    plat::spawn([model, season, id, token]() -> QCoro::Task<> {
        if (model) co_await model->selectSeason(season, id, token);
    });
}

void DetailPageModel::resetWatched()
{
    if (!m_env || !m_model || !m_model->series()) return;
    const TvDetail& s = *m_model->series();
    m_env->progress().clearShow(TitleRoutes::storedImdbId(s.imdbId), s.tmdbId);
}

void DetailPageModel::openRelated(int row)
{
    if (const ListItem* item = m_similar->at(row)) Q_EMIT titleChosen(double(item->tmdbId), toRaw(item->type));
}

const TmdbSeasonEpisode* DetailPageModel::episodeAt(int row) const
{
    // A row counts only while a series is loaded and the row lies inside the current episode list.
    // The episode actions below rely on this check before they dereference series().
    if (!m_model || !m_model->series() || row < 0 || row >= int(m_model->episodes().size())) return nullptr;
    return &m_model->episodes()[std::size_t(row)];
}

void DetailPageModel::playEpisode(int row)
{
    const TmdbSeasonEpisode* ep = episodeAt(row);
    if (!ep || !playEnabled()) return;
    const TvDetail& s = *m_model->series();
    // playEpisode passes the episode's saved progress entry and true; restartEpisode passes no
    // entry and false.
    const auto entry = m_env->progress().get(TitleRoutes::episodeKey(s, *ep, fallbackSeason()));
    Q_EMIT playChosen(TitleRoutes::episodeRoute(s, *ep, fallbackSeason(), entry, true));
}

void DetailPageModel::restartEpisode(int row)
{
    const TmdbSeasonEpisode* ep = episodeAt(row);
    if (!ep || !playEnabled()) return;
    Q_EMIT playChosen(TitleRoutes::episodeRoute(*m_model->series(), *ep, fallbackSeason(), std::nullopt, false));
}

void DetailPageModel::markWatched(int row)
{
    const TmdbSeasonEpisode* ep = episodeAt(row);
    if (!ep || !m_env) return;
    // The watched mark is stamped from the environment's clock. markUnwatched removes the entry
    // under the same episode key.
    m_env->progress().save(
        TitleRoutes::watchedMark(*m_model->series(), *ep, fallbackSeason(), plat::epochMs(m_env->clock())));
}

void DetailPageModel::markUnwatched(int row)
{
    const TmdbSeasonEpisode* ep = episodeAt(row);
    if (!ep || !m_env) return;
    m_env->progress().remove(TitleRoutes::episodeKey(*m_model->series(), *ep, fallbackSeason()));
}

void DetailPageModel::hoverEpisode(int row, bool inside)
{
    const TmdbSeasonEpisode* ep = episodeAt(row);
    if (!ep || !m_env) return;
    const TvDetail& s = *m_model->series();
    const QString key = TitleRoutes::episodeKey(s, *ep, fallbackSeason());
    // A pending prefetch for this episode is cancelled on both enter and leave, so quick passes
    // over a card leave at most one waiting.
    if (auto it = m_prefetch.find(key); it != m_prefetch.end()) it->second.cancel();
    if (!inside || !playEnabled()) return;
    const StreamRequest request = TitleRoutes::prefetchRequest(s, *ep, fallbackSeason());
    const QPointer<DetailPageModel> self = this;
    const QPointer<AppEnvironment> env = m_env;
    plat::Scheduler* scheduler = m_scheduler;
    const auto delay = m_timings.prefetchDelay;
    // The map slot is overwritten, so each episode key holds one task at a time.
    m_prefetch[key] = plat::spawn([self, env, scheduler, delay, request](plat::CancelToken token) -> QCoro::Task<> {
        const bool rested = co_await plat::sleep(delay, token, *scheduler);
        // A prefetch starts only if the pointer stays for the full delay. An interrupted sleep, a
        // cancelled token, or a page or environment that is gone stops it.
        if (!rested || token.isCancelled() || !self || !env) co_return;
        env->streamPrefetcher().prefetch(request);
    });
}

void DetailPageModel::refreshContent()
{
    std::vector<Pill> pills;
    std::vector<CastMember> cast;
    std::vector<Season> seasons;
    if (m_model) {
        fromRecord(m_model.get(), m_series, [&](const auto& r) {
            // A rating of 7.46 shows as "7.5"; a zero or missing rating gets no pill.
            if (r.rating && *r.rating > 0) pills.push_back({QString::asprintf("%.1f", *r.rating), QStringLiteral("star.fill")});
            std::optional<std::int64_t> year, runtime;
            // Series read the first-air year and episode runtime, films the release year and
            // runtime; both then follow the same pill rules.
            if constexpr (std::is_same_v<std::decay_t<decltype(r)>, TvDetail>) {
                year = r.firstAirYear;
                runtime = r.episodeRuntime;
            } else {
                year = r.releaseYear;
                runtime = r.runtime;
            }
            if (year) pills.push_back({QString::asprintf("%lld", qlonglong(*year)), {}});
            // A runtime below one minute gets no pill.
            if (runtime && *runtime >= 1) pills.push_back({QString::asprintf("%lld", qlonglong(*runtime)) + QStringLiteral(" دقيقة"), {}});
            for (std::size_t i = 0; i < std::min(kGenrePills, r.genres.size()); ++i) pills.push_back({r.genres[i].name, {}});
            cast.assign(r.cast.begin(), r.cast.begin() + std::ptrdiff_t(std::min(kCastShown, r.cast.size())));
            // The dummy return only gives fromRecord a value type; the work is done in the
            // captured vectors.
            return 0;
        });
        if (m_series && m_model->series()) {
            for (const auto& s : m_model->series()->seasons) {
                // Season 0 gets no chip, and a series left with a single season shows no chips at
                // all.
                if (s.seasonNumber > 0) seasons.push_back({s.seasonNumber, s.seasonNumber == m_model->selectedSeason()});
            }
            if (seasons.size() < 2) seasons.clear();
        }
        m_similar->setItems(m_model->similar());
    }
    m_pills->setRows(std::move(pills));
    m_cast->setRows(std::move(cast));
    m_seasons->setRows(std::move(seasons));
    Q_EMIT contentChanged();
    // Store-derived state is rebuilt too, since the list key, reset button and episode rows depend
    // on the record just loaded.
    refreshStores();
}

void DetailPageModel::refreshStores()
{
    Q_EMIT storesChanged();
    refreshEpisodes();
}

void DetailPageModel::refreshEpisodes()
{
    std::vector<Episode> rows;
    if (m_env && m_model && m_model->series()) {
        const TvDetail& s = *m_model->series();
        for (const TmdbSeasonEpisode& ep : m_model->episodes()) {
            Episode row;
            row.key = TitleRoutes::episodeKey(s, ep, fallbackSeason());
            const auto entry = m_env->progress().get(row.key);
            const auto state = TitleRoutes::episodeState(entry);
            row.title = TitleRoutes::episodeTitle(ep);
            row.overview = ep.overview.value_or(QString());
            // An episode without a still path gets an empty image address.
            row.stillUrl = buildImageUrl(QStringLiteral("w300"), ep.stillPath).value_or(QString());
            row.state = stateName(state);
            if (state == TitleRoutes::EpisodeState::inProgress) {
                // The bar is capped at full, so a fraction of 1.2 shows as 1; a missing fraction
                // shows as 0.
                row.fraction = std::min(TitleRoutes::fraction(*entry).value_or(0), 1.0);
                row.percent = TitleRoutes::percentText(*entry);
            }
            rows.push_back(std::move(row));
        }
    }
    m_episodes->setRows(std::move(rows));
}

} // namespace vezl

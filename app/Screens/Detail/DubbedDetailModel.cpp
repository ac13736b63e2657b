/*
 * Backs a dubbed series page. Single-field setters build the series description, and load()
 * fetches its episodes from the environment's source. The answer goes through finishLoad into the
 * row model, which is keyed by episode number, or else sets a failure flag; state() is derived
 * from both. The dubbed watchlist is followed for inList and changed by toggleList, and play()
 * emits a route for one row.
 */
#include "app/Screens/Detail/DubbedDetailModel.h"

#include "app/App/AppConfig.h"
#include "app/Data/Streaming/ArabicToonsSource.h"
#include "platform/Dispatch/Spawn.h"

namespace vezl {

// Rows expose "number" and a formatted "label", and each row's key is its episode number as text,
// e.g. 7 gives "7".
DubbedDetailModel::DubbedDetailModel(QObject* parent)
    : QObject(parent)
    , m_rows(std::make_unique<RowListModel<DubbedEpisode>>(
          std::vector<RowListModel<DubbedEpisode>::Role>{
              {"number", [](const DubbedEpisode& e) { return QVariant(qlonglong(e.number)); }},
              {"label", [](const DubbedEpisode& e) {
                   return QVariant(QString::asprintf("الحلقة %lld", qlonglong(e.number)));
               }}},
          [](const DubbedEpisode& e) { return QString::number(e.number); }))
{
}

DubbedDetailModel::~DubbedDetailModel()
{
    // The spawned task also checks `self` and its token after awaiting.
    m_load.cancel();
    disconnect(m_listWatch);
}

void DubbedDetailModel::setEnv(AppEnvironment* env)
{
    if (env == m_env) return;
    // The previous environment's watchlist is disconnected first, so only the current one drives
    // listChanged.
    disconnect(m_listWatch);
    m_env = env;
    if (m_env)
        m_listWatch = connect(&m_env->dubbedWatchlist(), &DubbedWatchlistRepository::entriesChanged, this,
                              &DubbedDetailModel::listChanged);
    Q_EMIT seriesChanged();
    // inList reads the new environment's watchlist.
    Q_EMIT listChanged();
}

void DubbedDetailModel::setSeries(DubbedSeries series)
{
    if (series == m_series) return;
    m_series = std::move(series);
    Q_EMIT seriesChanged();
    Q_EMIT listChanged();
}

void DubbedDetailModel::setSlug(const QString& slug)
{
    // Each single-field setter copies the series, changes one field and goes through setSeries, so
    // signals fire only on a real change.
    DubbedSeries s = m_series;
    s.slug = slug;
    setSeries(std::move(s));
}

void DubbedDetailModel::setSeriesId(const QString& id)
{
    DubbedSeries s = m_series;
    s.id = id;
    setSeries(std::move(s));
}

void DubbedDetailModel::setTitle(const QString& title)
{
    DubbedSeries s = m_series;
    s.title = title;
    setSeries(std::move(s));
}

QString DubbedDetailModel::kind() const { return toRaw(m_series.kind); }

void DubbedDetailModel::setKind(const QString& kind)
{
    DubbedSeries s = m_series;
    // An unrecognised raw kind becomes DubbedKind::series.
    s.kind = dubbedKindFromRaw(kind).value_or(DubbedKind::series);
    setSeries(std::move(s));
}

QString DubbedDetailModel::posterUrl() const
{
    return ArabicToonsSource::posterUrl(m_series.id, m_series.kind, AppConfig::hlsWorkerURL());
}

bool DubbedDetailModel::inList() const { return m_env && m_env->dubbedWatchlist().contains(m_series); }

QString DubbedDetailModel::state() const
{
    // Once a list has arrived it is kept across later loads, so state then reports only "empty" or
    // "list".
    if (m_episodes) return m_episodes->empty() ? QStringLiteral("empty") : QStringLiteral("list");
    return m_loadFailed ? QStringLiteral("failed") : QStringLiteral("loading");
}

void DubbedDetailModel::load()
{
    if (!m_env) return;
    // Clearing the flag shows "loading" again while retrying, as long as no list is held.
    if (m_loadFailed) {
        m_loadFailed = false;
        Q_EMIT episodesChanged();
    }
    m_load.cancel();
    // The QPointers and the copied series let the task outlive the model or environment and ignore
    // setter changes made mid-request.
    const QPointer<DubbedDetailModel> self = this;
    const QPointer<AppEnvironment> env = m_env;
    const DubbedSeries series = m_series;
    m_load = plat::spawn([self, env, series](plat::CancelToken token) -> QCoro::Task<> {
        if (!env) co_return;
        auto answer = co_await env->arabicToons().episodes(series, token);
        // A load cancelled by a newer load() or by the destructor drops its answer.
        if (!self || token.isCancelled()) co_return;
        self->finishLoad(std::move(answer));
    });
}

void DubbedDetailModel::finishLoad(std::optional<std::vector<DubbedEpisode>> answer)
{
    if (answer) {
        m_episodes = std::move(answer);
        m_rows->setRows(*m_episodes);
    } else {
        // A failed load leaves any earlier episode list in place.
        m_loadFailed = true;
    }
    Q_EMIT episodesChanged();
}

void DubbedDetailModel::toggleList()
{
    if (!m_env) return;
    auto& list = m_env->dubbedWatchlist();
    if (list.contains(m_series))
        list.remove(m_series);
    else
        list.add(m_series);
}

DubbedPlayRoute DubbedDetailModel::route(const DubbedSeries& series, const DubbedEpisode& episode, const QString& baseUrl)
{
    DubbedPlayRoute r;
    r.seriesTitle = series.title;
    r.seriesSlug = series.slug;
    r.seriesId = series.id;
    r.episodeNumber = episode.number;
    r.ep = episode.ep;
    // The route's kind is always series; only the poster URL uses the series' own kind.
    r.kind = DubbedKind::series;
    r.posterUrl = ArabicToonsSource::posterUrl(series.id, series.kind, baseUrl);
    return r;
}

void DubbedDetailModel::play(int row)
{
    // Does nothing before episodes have loaded or for a row out of range.
    if (!m_episodes || row < 0 || row >= int(m_episodes->size())) return;
    Q_EMIT playChosen(route(m_series, (*m_episodes)[std::size_t(row)], AppConfig::hlsWorkerURL()));
}

} // namespace vezl

/*
 * Adapts a KidsViewModel to the kids grid. start() builds the view model once `env` is set,
 * forwards its signals, and spawns the reload of page 1. refreshItems copies either the search
 * results or the series list into the row model and re-announces `state`. state() derives "list",
 * "loading" or "empty" from the row count and the view model's flags. makeRows builds the tile
 * rows, which the other kids models reuse with their own keys.
 */
#include "app/Screens/Kids/KidsCatalogueModel.h"

#include "app/App/AppConfig.h"
#include "app/Data/Streaming/ArabicToonsSource.h"
#include "platform/Dispatch/Spawn.h"

namespace vezl {

KidsCatalogueModel::KidsCatalogueModel(QObject* parent)
    : QObject(parent)
    , m_items(makeRows([](const DubbedSeries& s) { return s.id; }))
{
}

KidsCatalogueModel::~KidsCatalogueModel() = default;

std::unique_ptr<RowListModel<DubbedSeries>>
KidsCatalogueModel::makeRows(std::function<QString(const DubbedSeries&)> key)
{
    using Rows = RowListModel<DubbedSeries>;
    return std::make_unique<Rows>(
        std::vector<Rows::Role>{
            {"slug", [](const DubbedSeries& s) { return QVariant(s.slug); }},
            {"seriesId", [](const DubbedSeries& s) { return QVariant(s.id); }},
            {"title", [](const DubbedSeries& s) { return QVariant(s.title); }},
            {"kind", [](const DubbedSeries& s) { return QVariant(toRaw(s.kind)); }},
            {"posterUrl",
             [](const DubbedSeries& s) {
                 // The poster URL is built from the id, the kind and the configured worker URL
                 // each time the role is read.
                 return QVariant(ArabicToonsSource::posterUrl(s.id, s.kind, AppConfig::hlsWorkerURL()));
             }},
        },
        std::move(key));
}

void KidsCatalogueModel::setEnv(AppEnvironment* env)
{
    if (m_env == env) return;
    m_env = env;
    Q_EMIT envChanged();
}

QString KidsCatalogueModel::category() const { return m_model ? toRaw(m_model->category()) : QString(); }

QString KidsCatalogueModel::query() const { return m_model ? m_model->query() : QString(); }

void KidsCatalogueModel::setQuery(const QString& query)
{
    if (m_model) m_model->setQuery(query);
}

QString KidsCatalogueModel::state() const
{
    // Any row means "list", even while a page is loading.
    if (m_items->count() > 0) return QStringLiteral("list");
    if (!m_model) return QStringLiteral("empty");
    // Page 1 not answered yet counts as loading: the request starts on the next turn of the loop.
    const bool firstPagePending = !m_model->isSearching() && m_model->page() == 0 && !m_model->reachedEnd();
    return m_model->loading() || m_model->searching() || firstPagePending ? QStringLiteral("loading")
                                                                          : QStringLiteral("empty");
}

void KidsCatalogueModel::start()
{
    // A second call does nothing; without `env`, nothing starts, and a later call may start it.
    if (m_model || !m_env) return;
    m_model = std::make_unique<KidsViewModel>(m_env->arabicToons());
    KidsViewModel* model = m_model.get();
    connect(model, &KidsViewModel::categoryChanged, this, &KidsCatalogueModel::categoryChanged);
    connect(model, &KidsViewModel::queryChanged, this, &KidsCatalogueModel::queryChanged);
    connect(model, &KidsViewModel::queryChanged, this, &KidsCatalogueModel::refreshItems);
    connect(model, &KidsViewModel::seriesChanged, this, &KidsCatalogueModel::refreshItems);
    connect(model, &KidsViewModel::searchResultsChanged, this, &KidsCatalogueModel::refreshItems);
    connect(model, &KidsViewModel::loadingChanged, this, &KidsCatalogueModel::stateChanged);
    connect(model, &KidsViewModel::searchingChanged, this, &KidsCatalogueModel::stateChanged);
    // The new model's values replace the empty ones shown before start(), so bindings read them
    // again.
    Q_EMIT categoryChanged();
    Q_EMIT queryChanged();
    Q_EMIT stateChanged();
    // The pointer is checked before the reload starts, in case the view model is gone by the
    // loop's next turn.
    QPointer<KidsViewModel> self(model);
    plat::spawn([self]() -> QCoro::Task<> {
        if (self) co_await self->reload();
    });
}

void KidsCatalogueModel::chooseCategory(const QString& category)
{
    const auto chosen = dubbedCategoryFromRaw(category);
    // An unknown raw name parses to nothing and is ignored.
    if (m_model && chosen) m_model->selectCategory(*chosen);
}

void KidsCatalogueModel::itemAppeared(int row)
{
    if (m_model) m_model->itemAppeared(row);
}

void KidsCatalogueModel::open(int row)
{
    const auto& rows = m_items->rows();
    // An out-of-range row emits nothing.
    if (row < 0 || row >= int(rows.size())) return;
    Q_EMIT chosen(QVariant::fromValue(rows[std::size_t(row)]));
}

void KidsCatalogueModel::refreshItems()
{
    if (!m_model) return;
    m_items->setRows(m_model->isSearching() ? m_model->searchResults() : m_model->series());
    // A change in the rows can change `state`, even without a loading change.
    Q_EMIT stateChanged();
}

} // namespace vezl

/*
 * Shows the dubbed watchlist as tile rows keyed by the list's own key. setEnv rewires the
 * connection to the store's entriesChanged and reloads at once, so every store change rewrites the
 * rows. open() emits the chosen entry, and remove() asks the store to remove it, with the refresh
 * arriving through that connection.
 */
#include "app/Screens/Kids/KidsMyListModel.h"

#include "app/Data/Streaming/DubbedWatchlistRepository.h"
#include "app/Screens/Kids/KidsCatalogueModel.h"

namespace vezl {

KidsMyListModel::KidsMyListModel(QObject* parent)
    : QObject(parent)
    , m_entries(KidsCatalogueModel::makeRows(&DubbedWatchlistRepository::key))
{
}

KidsMyListModel::~KidsMyListModel() = default;

void KidsMyListModel::setEnv(AppEnvironment* env)
{
    if (m_env == env) return;
    // Drops the previous store's connection before changing the environment, so an old store no
    // longer refreshes this list.
    disconnect(m_watch);
    m_env = env;
    if (m_env) {
        m_watch = connect(&m_env->dubbedWatchlist(), &DubbedWatchlistRepository::entriesChanged, this,
                          &KidsMyListModel::refresh);
    }
    // Reloads at once; a null environment empties the rows.
    refresh();
    Q_EMIT envChanged();
}

void KidsMyListModel::refresh()
{
    m_entries->setRows(m_env ? m_env->dubbedWatchlist().sortedSeries() : std::vector<DubbedSeries>{});
}

void KidsMyListModel::open(int row)
{
    const auto& rows = m_entries->rows();
    if (row < 0 || row >= int(rows.size())) return;
    Q_EMIT chosen(QVariant::fromValue(rows[std::size_t(row)]));
}

void KidsMyListModel::remove(int row)
{
    const auto& rows = m_entries->rows();
    // Removal needs an environment and a row in range; otherwise it does nothing.
    if (!m_env || row < 0 || row >= int(rows.size())) return;
    // A copy: the removal rewrites the rows it came from.
    const DubbedSeries entry = rows[std::size_t(row)];
    m_env->dubbedWatchlist().remove(entry);
}

} // namespace vezl

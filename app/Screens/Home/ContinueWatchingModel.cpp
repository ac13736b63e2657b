/*
 * Mirrors the progress store's continue-watching list as QML rows. The list is read at
 * construction and again on each entriesChanged, and refresh chooses the smallest change that
 * keeps views in step.
 */
#include "app/Screens/Home/ContinueWatchingModel.h"

#include <algorithm>
#include <cmath>

namespace vezl {

namespace {

QString keyOf(const ProgressEntry& e) { return progressKey(e.imdbId, e.tmdbId, e.season, e.episode); }

} // namespace

ContinueWatchingModel::ContinueWatchingModel(ProgressRepository& progress, QObject* parent)
    : QAbstractListModel(parent)
    , m_progress(progress)
    , m_entries(progress.continueWatching())
{
    // Without this connection the rail would keep the list it read at construction.
    connect(&m_progress, &ProgressRepository::entriesChanged, this, &ContinueWatchingModel::refresh);
}

int ContinueWatchingModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

const ProgressEntry* ContinueWatchingModel::at(int row) const
{
    return row >= 0 && row < int(m_entries.size()) ? &m_entries[std::size_t(row)] : nullptr;
}

double ContinueWatchingModel::fraction(const ProgressEntry& entry)
{
    // 1800 of 3600 s gives 0.5, 4000 of 3600 gives 1, and a NaN position or a length of 0 gives 0.
    if (!std::isfinite(entry.progress) || !(entry.duration > 0)) return 0;
    const double q = entry.progress / entry.duration;
    if (!(q > 0)) return 0;
    return std::min(q, 1.0);
}

QVariant ContinueWatchingModel::data(const QModelIndex& index, int role) const
{
    const ProgressEntry* e = index.isValid() ? at(index.row()) : nullptr;
    if (!e) return {};
    switch (role) {
    case KeyRole: return keyOf(*e);
    case TitleRole: return e->title.value_or(QString());
    // An empty background string is still chosen over the poster; only an absent one falls back.
    case ImageUrlRole: return e->background ? *e->background : e->poster.value_or(QString());
    case FractionRole: return fraction(*e);
    default: return {};
    }
}

QHash<int, QByteArray> ContinueWatchingModel::roleNames() const
{
    return {{KeyRole, "entryKey"}, {TitleRole, "title"}, {ImageUrlRole, "imageUrl"}, {FractionRole, "fraction"}};
}

void ContinueWatchingModel::refresh()
{
    auto entries = m_progress.continueWatching();
    // The same keys in the same order mean the same rows, so views keep their delegates and only
    // the values are refreshed.
    const bool sameRows = std::equal(entries.begin(), entries.end(), m_entries.begin(), m_entries.end(),
                                     [](const auto& a, const auto& b) { return keyOf(a) == keyOf(b); });
    if (sameRows) {
        // Identical entries need no signal at all.
        if (entries == m_entries) return;
        m_entries = std::move(entries);
        Q_EMIT dataChanged(index(0), index(count() - 1));
        return;
    }
    // Any other change resets the model; the count is taken first so countChanged fires only when
    // the length differs.
    const int before = count();
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
    if (before != count()) Q_EMIT countChanged();
}

} // namespace vezl

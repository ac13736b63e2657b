/*
 * Exposes a vector of ListItem as a flat QML list and formats rating, year and rank as
 * POSIX-locale text through Brand::posixFormat. setItems() compares identities first. The same ids
 * in the same order give one dataChanged over all rows, or nothing if the items are equal;
 * anything else resets the list. append() inserts at the end, and countChanged follows each change
 * of count.
 */
#include "app/UI/CatalogueItemsModel.h"

#include "app/UI/Brand.h"

#include <algorithm>
#include <iterator>

namespace vezl {

CatalogueItemsModel::CatalogueItemsModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int CatalogueItemsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant CatalogueItemsModel::data(const QModelIndex& index, int role) const
{
    const ListItem* item = index.isValid() ? at(index.row()) : nullptr;
    if (!item) return {};
    switch (role) {
    case ItemIdRole: return item->id();
    case TitleRole: return item->title;
    case OverviewRole: return item->overview.value_or(QString());
    case PosterUrlRole: return item->posterUrl.value_or(QString());
    case BackdropUrlRole: return item->backdropUrl.value_or(QString());
    case RatingTextRole:
        // A rating that is missing, 0 or below shows as empty text; 8.46 becomes "8.5".
        return item->rating && *item->rating > 0 ? Brand::posixFormat(QStringLiteral("%.1f"), *item->rating)
                                                 : QString();
    case YearTextRole:
        return item->releaseYear ? Brand::posixFormat(QStringLiteral("%d"), double(*item->releaseYear)) : QString();
    // The rank comes from the row, not the item, so row 0 reads "1" and appended rows continue the
    // numbering.
    case RankTextRole: return Brand::posixFormat(QStringLiteral("%d"), index.row() + 1);
    default: return {};
    }
}

QHash<int, QByteArray> CatalogueItemsModel::roleNames() const
{
    return {
        {ItemIdRole, "itemId"},
        {TitleRole, "title"},
        {OverviewRole, "overview"},
        {PosterUrlRole, "posterUrl"},
        {BackdropUrlRole, "backdropUrl"},
        {RatingTextRole, "ratingText"},
        {YearTextRole, "yearText"},
        {RankTextRole, "rankText"},
    };
}

const ListItem* CatalogueItemsModel::at(int row) const
{
    return row >= 0 && row < int(m_items.size()) ? &m_items[std::size_t(row)] : nullptr;
}

void CatalogueItemsModel::setItems(std::vector<ListItem> items)
{
    // std::equal over both ranges also compares lengths, so a list of another size never counts as
    // the same rows.
    const bool sameRows = std::equal(items.begin(), items.end(), m_items.begin(), m_items.end(),
                                     [](const ListItem& a, const ListItem& b) { return a.id() == b.id(); });
    if (sameRows) {
        if (items == m_items) return;
        m_items = std::move(items);
        // Two empty lists are equal and return above, so here count is at least 1 and index(count
        // - 1) is a real row.
        Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1));
        return;
    }
    const int before = count();
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
    if (count() != before) Q_EMIT countChanged();
}

void CatalogueItemsModel::append(std::vector<ListItem> items)
{
    if (items.empty()) return;
    const int first = count();
    // With 20 rows and 10 new ones this inserts rows 20 to 29; an empty vector returned above, so
    // the range is never inverted.
    beginInsertRows({}, first, first + int(items.size()) - 1);
    m_items.insert(m_items.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    endInsertRows();
    Q_EMIT countChanged();
}

} // namespace vezl

/*
 * Holds one row per home rail, each owning a CatalogueItemsModel filled from the rail's titles.
 * setRails compares the new feed with the rows already held and either appends at the end or
 * resets.
 */
#include "app/Screens/Home/HomeRailsModel.h"

namespace vezl {

HomeRailsModel::HomeRailsModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

HomeRailsModel::~HomeRailsModel() = default;

int HomeRailsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant HomeRailsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_rows.size())) return {};
    const Row& row = m_rows[std::size_t(index.row())];
    switch (role) {
    case TitleRole: return row.rail.title;
    case RankedRole: return row.rail.ranked;
    // The view gets a pointer to the row's own item model; the row keeps ownership of it.
    case ItemsRole: return QVariant::fromValue(row.items.get());
    default: return {};
    }
}

QHash<int, QByteArray> HomeRailsModel::roleNames() const
{
    return {{TitleRole, "title"}, {RankedRole, "ranked"}, {ItemsRole, "items"}};
}

void HomeRailsModel::setRails(const std::vector<HomeRail>& rails)
{
    auto makeRow = [this](const HomeRail& rail) {
        Row row{rail, std::make_unique<CatalogueItemsModel>()};
        row.items->setItems(rail.items);
        return row;
    };
    // The list grows when every held rail equals the new rail at the same place: [A, B] to [A, B,
    // C] inserts row 2, [A, C] resets, and an empty model always grows.
    const bool grows = rails.size() >= m_rows.size() &&
        std::equal(m_rows.begin(), m_rows.end(), rails.begin(), [](const Row& r, const HomeRail& h) { return r.rail == h; });
    if (grows) {
        // The same list again changes nothing.
        if (rails.size() == m_rows.size()) return;
        beginInsertRows({}, int(m_rows.size()), int(rails.size()) - 1);
        for (std::size_t i = m_rows.size(); i < rails.size(); ++i) m_rows.push_back(makeRow(rails[i]));
        endInsertRows();
        return;
    }
    beginResetModel();
    std::vector<Row> rows;
    for (const auto& rail : rails) rows.push_back(makeRow(rail));
    // After the swap, `rows` holds the old rows, which are handed to deleteLater below.
    m_rows.swap(rows);
    endResetModel();
    // The old rails' item models go only after the views have let go of them.
    for (auto& row : rows) row.items.release()->deleteLater();
}

} // namespace vezl

#pragma once
// CatalogueItemsModel: a list of catalogue titles for QML (a rail, a grid, the hero's titles),
// one row per ListItem, identified by ListItem::id(). Numbers come formatted in the POSIX locale
// (Western digits, "." as separator), so the views show them as they stand.
//
// setItems() with the same identities in the same order updates rows in place; any other
// change resets the list. append() inserts at the end. Main thread.
#include "app/Domain/ListItem.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace vezl {

class CatalogueItemsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens hand catalogue lists out.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        ItemIdRole = Qt::UserRole + 1, // "movie:603"
        TitleRole,
        OverviewRole,    // "" when absent
        PosterUrlRole,   // "" when absent
        BackdropUrlRole, // "" when absent
        RatingTextRole,  // "%.1f" of a rating above 0, else ""
        YearTextRole,    // "%d" of the release year, else ""
        RankTextRole,    // the 1-based position, "%d"
    };
    Q_ENUM(Role)

    explicit CatalogueItemsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_items.size()); }
    const std::vector<ListItem>& items() const { return m_items; }
    // The item of a row; nullptr outside the list.
    const ListItem* at(int row) const;
    void setItems(std::vector<ListItem> items);
    // Adds rows at the end (a grid's next page): the rows before stay, and so does a view's
    // scroll position, which a reset would lose.
    void append(std::vector<ListItem> items);

Q_SIGNALS:
    void countChanged();

private:
    std::vector<ListItem> m_items;
};

} // namespace vezl

#pragma once
// HomeRailsModel: the home feed's rails for QML, one row per rail identified by its title, each
// with its titles as a CatalogueItemsModel of its own. A list that only grows at its end inserts
// the new rows, so the rails already on screen stay as they are; any other change resets it.
// Main thread.
#include "app/Screens/Home/HomeRail.h"
#include "app/UI/CatalogueItemsModel.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

namespace vezl {

class HomeRailsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The home feed hands its rails out.")
public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        RankedRole,
        ItemsRole, // CatalogueItemsModel*
    };
    Q_ENUM(Role)

    explicit HomeRailsModel(QObject* parent = nullptr);
    ~HomeRailsModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRails(const std::vector<HomeRail>& rails);

private:
    struct Row {
        HomeRail rail;
        std::unique_ptr<CatalogueItemsModel> items;
    };
    std::vector<Row> m_rows;
};

} // namespace vezl

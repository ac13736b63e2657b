#pragma once
// RowListModel: a list for QML over a vector of values. Its roles are a table of named columns,
// each a function of the row; every row has a key, its identity in the list. Replacing the rows
// keeps identities: a row whose key is still there stays the same row (moved into its new place,
// dataChanged for exactly the roles whose values changed), the others are inserted or removed.
// Views therefore keep their delegates, their current item and their scroll position across a
// refresh, and never see a reset. Keys need not be unique; equal keys are matched in order.
//
// ListModelBase is what QML sees: the roles and a `count`. Main thread only.
#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace vezl {

class ListModelBase : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    using QAbstractListModel::QAbstractListModel;

    int count() const { return rowCount(); }
    // The value of `row` under the role named `role`; invalid out of range or for an unknown role.
    QVariant value(int row, const QByteArray& role) const;

Q_SIGNALS:
    void countChanged();
};

template <typename Row>
class RowListModel : public ListModelBase {
public:
    struct Role {
        QByteArray name;
        std::function<QVariant(const Row&)> value;
    };
    using KeyOf = std::function<QString(const Row&)>;

    RowListModel(std::vector<Role> roles, KeyOf keyOf, QObject* parent = nullptr)
        : ListModelBase(parent)
        , m_roles(std::move(roles))
        , m_keyOf(std::move(keyOf))
    {
    }

    const std::vector<Row>& rows() const { return m_rows; }

    void setRows(std::vector<Row> rows)
    {
        const int before = rowCount();
        for (std::size_t i = 0; i < rows.size(); ++i) placeRow(static_cast<int>(i), std::move(rows[i]));
        if (m_rows.size() > rows.size()) {
            beginRemoveRows({}, static_cast<int>(rows.size()), rowCount() - 1);
            m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(rows.size()), m_rows.end());
            endRemoveRows();
        }
        if (rowCount() != before) Q_EMIT countChanged();
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const int column = role - Qt::UserRole;
        if (!checkIndex(index, CheckIndexOption::IndexIsValid) || column < 0 ||
            column >= static_cast<int>(m_roles.size()))
            return {};
        return m_roles[static_cast<std::size_t>(column)].value(m_rows[static_cast<std::size_t>(index.row())]);
    }

    QHash<int, QByteArray> roleNames() const override
    {
        QHash<int, QByteArray> names;
        for (std::size_t i = 0; i < m_roles.size(); ++i) names.insert(Qt::UserRole + static_cast<int>(i), m_roles[i].name);
        return names;
    }

private:
    // Puts `row` at `at`: the row of the same key further down is moved up and updated, or a new
    // row is inserted. Rows above `at` are already in their final place.
    void placeRow(int at, Row row)
    {
        const QString key = m_keyOf(row);
        int found = -1;
        for (int j = at; j < rowCount() && found < 0; ++j) {
            if (m_keyOf(m_rows[static_cast<std::size_t>(j)]) == key) found = j;
        }
        if (found < 0) {
            beginInsertRows({}, at, at);
            m_rows.insert(m_rows.begin() + at, std::move(row));
            endInsertRows();
            return;
        }
        if (found != at) {
            beginMoveRows({}, found, found, {}, at);
            std::rotate(m_rows.begin() + at, m_rows.begin() + found, m_rows.begin() + found + 1);
            endMoveRows();
        }
        QList<int> changed;
        Row& current = m_rows[static_cast<std::size_t>(at)];
        for (std::size_t i = 0; i < m_roles.size(); ++i) {
            if (m_roles[i].value(current) != m_roles[i].value(row)) changed.append(Qt::UserRole + static_cast<int>(i));
        }
        current = std::move(row);
        if (!changed.isEmpty()) Q_EMIT dataChanged(index(at), index(at), changed);
    }

    std::vector<Role> m_roles;
    KeyOf m_keyOf;
    std::vector<Row> m_rows;
};

} // namespace vezl

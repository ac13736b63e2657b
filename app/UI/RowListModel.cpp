/*
 * Reads one cell by role name, giving an invalid QVariant for unknown roles or rows.
 */
#include "app/UI/RowListModel.h"

namespace vezl {

QVariant ListModelBase::value(int row, const QByteArray& role) const
{
    const int key = roleNames().key(role, -1);
    if (key < 0 || row < 0 || row >= rowCount()) return {};
    return data(index(row), key);
}

} // namespace vezl

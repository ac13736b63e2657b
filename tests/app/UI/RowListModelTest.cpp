/*
 * Tests the generic row list model. It is built from a list of named roles, each reading one
 * field, plus a key function giving each row's identity. setRows replaces all rows and must
 * express the change as moves, inserts, removals and dataChanged rather than a reset.
 * QAbstractItemModelTester checks each resulting signal sequence for consistency.
 */
#include "app/UI/RowListModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <memory>
#include <vector>

using vezl::RowListModel;

namespace {
struct Item {
    QString id;
    QString label;
};

// Two roles, itemId and label, with the id as the key. The tests read rows back through value by
// role name.
std::unique_ptr<RowListModel<Item>> makeModel()
{
    return std::make_unique<RowListModel<Item>>(
        std::vector<RowListModel<Item>::Role>{
            {"itemId", [](const Item& i) { return QVariant(i.id); }},
            {"label", [](const Item& i) { return QVariant(i.label); }},
        },
        [](const Item& i) { return i.id; });
}

// One item per character, labelled by its uppercase, so itemsOf("ab") gives rows a/A and b/B.
std::vector<Item> itemsOf(const QString& ids)
{
    std::vector<Item> items;
    for (const QChar c : ids) items.push_back({QString(c), QString(c).toUpper()});
    return items;
}

QString idsIn(const vezl::ListModelBase& model)
{
    QString ids;
    for (int r = 0; r < model.count(); ++r) ids += model.value(r, "itemId").toString();
    return ids;
}
} // namespace

// Each replacement keeps every surviving row's identity: a persistent index taken on it before
// still points at the same key afterwards, and the model never resets.
TEST(RowListModel, ReplacingRowsKeepsTheIdentityOfEveryRowThatStays)
{
    struct Case {
        const char* name;
        QString from;
        QString to;
    };
    const Case cases[] = {
        {"append", "ab", "abc"},
        {"prepend", "bc", "abc"},
        {"remove middle", "abc", "ac"},
        {"remove all", "abc", ""},
        {"from nothing", "", "abc"},
        {"reverse", "abcd", "dcba"},
        {"rotate", "abcd", "bcda"},
        {"swap and replace", "abcd", "dxba"},
        {"duplicate keys", "aab", "aba"},
    };
    for (const Case& c : cases) {
        auto model = makeModel();
        // Fatal mode aborts on the first inconsistent signal that setRows emits.
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        model->setRows(itemsOf(c.from));
        std::vector<std::pair<QString, QPersistentModelIndex>> kept;
        for (int r = 0; r < model->count(); ++r) {
            const QString id = model->value(r, "itemId").toString();
            // Only keys that appear once in the old rows and survive are tracked. A duplicated
            // key, as in aab, has no single row whose identity must follow it.
            if (c.to.contains(id) && c.from.count(id) == 1) kept.emplace_back(id, model->index(r));
        }
        QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy count(model.get(), &vezl::ListModelBase::countChanged);

        model->setRows(itemsOf(c.to));

        EXPECT_EQ(idsIn(*model), c.to) << c.name;
        EXPECT_EQ(reset.count(), 0) << c.name;
        // countChanged fires only when the row count changes. Equal-length cases such as reverse
        // or swap must emit none.
        EXPECT_EQ(count.count(), c.from.size() == c.to.size() ? 0 : 1) << c.name;
        for (const auto& [id, index] : kept) {
            ASSERT_TRUE(index.isValid()) << c.name << " " << id.toStdString();
            EXPECT_EQ(model->value(index.row(), "itemId").toString(), id) << c.name;
        }
    }
}

TEST(RowListModel, AChangedRowTellsExactlyTheRolesThatChanged)
{
    auto model = makeModel();
    model->setRows({{"a", "A"}, {"b", "B"}});
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);

    // Only b's label differs, so there must be exactly one dataChanged, for row 1, naming the
    // label role alone.
    model->setRows({{"a", "A"}, {"b", "B2"}});
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    const auto roles = changed[0][2].value<QList<int>>();
    ASSERT_EQ(roles.size(), 1);
    // The role number in the signal is mapped back to its name through roleNames.
    EXPECT_EQ(model->roleNames().value(roles[0]), "label");

    model->setRows({{"a", "A"}, {"b", "B2"}}); // the same rows: nothing to tell
    EXPECT_EQ(changed.count(), 1);
}

TEST(RowListModel, ValueRefusesUnknownRolesAndRowsOutOfRange)
{
    auto model = makeModel();
    model->setRows(itemsOf("a"));
    EXPECT_EQ(model->value(0, "label"), "A");
    // An unknown role name, a row past the end and a negative row each give an invalid QVariant.
    EXPECT_FALSE(model->value(0, "nope").isValid());
    EXPECT_FALSE(model->value(1, "label").isValid());
    EXPECT_FALSE(model->value(-1, "label").isValid());
}

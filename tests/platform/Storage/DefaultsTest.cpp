#include "platform/Storage/Defaults.h"

#include "tests/support/EventLoop.h"
#include "tests/support/ExpectedWarnings.h"
#include "tests/support/TestTools.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QPoint>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <thread>

using plat::Defaults;
using vezl::test::modeOf;

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Which typed getters see the value under `key`.
struct Seen {
    bool b, i, d, s, data, list, dict;
    bool operator==(const Seen&) const = default;
};

Seen seen(const Defaults& d, const QString& key)
{
    return {d.boolValue(key).has_value(), d.integer(key).has_value(), d.doubleValue(key).has_value(),
            d.string(key).has_value(),    d.data(key).has_value(),    d.stringList(key).has_value(),
            d.dictionary(key).has_value()};
}

} // namespace

TEST(Defaults, ValuesKeepTheirTypesAcrossARestart)
{
    QTemporaryDir dir;
    const QVariantMap nested{{"ar", QVariantMap{{"source", "opensubs"}, {"lang", "ar"}}}, {"count", qint64(3)}};
    {
        Defaults d(dir.path(), Defaults::Domain::standard);
        d.setBool("flag", false);
        d.setInteger("big", std::numeric_limits<qint64>::max());
        d.setInteger("odd", (qint64(1) << 53) + 1); // not representable as a double
        d.setDouble("scale", 1.25);
        d.setDouble("negzero", -0.0);
        d.setDouble("nan", std::nan(""));
        d.setDouble("inf", -std::numeric_limits<double>::infinity());
        d.setString("empty", "");
        d.setString("arabic", QString::fromUtf8("ڤيزل"));
        d.setData("bytes", QByteArray("\0\x01\xFF{\"", 5));
        d.setStringList("list", {"a", "", "c"});
        d.setStringList("nolist", {});
        ASSERT_TRUE(d.setDictionary("dict", nested));
        ASSERT_TRUE(d.flush());
    }
    Defaults d(dir.path(), Defaults::Domain::standard);
    EXPECT_EQ(d.boolValue("flag"), false);
    EXPECT_EQ(d.integer("big"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(d.integer("odd"), (qint64(1) << 53) + 1);
    EXPECT_EQ(d.doubleValue("scale"), 1.25);
    EXPECT_TRUE(std::signbit(*d.doubleValue("negzero")));
    EXPECT_TRUE(std::isnan(*d.doubleValue("nan")));
    EXPECT_EQ(d.doubleValue("inf"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(d.string("empty"), QString(""));
    EXPECT_EQ(d.string("arabic"), QString::fromUtf8("ڤيزل"));
    EXPECT_EQ(d.data("bytes"), QByteArray("\0\x01\xFF{\"", 5));
    EXPECT_EQ(d.stringList("list"), QStringList({"a", "", "c"}));
    EXPECT_EQ(d.stringList("nolist"), QStringList());
    EXPECT_EQ(d.dictionary("dict"), nested);
}

TEST(Defaults, AWrongTypedValueGivesNothingSoTheCallerDefaultApplies)
{
    QTemporaryDir dir;
    Defaults d(dir.path(), Defaults::Domain::standard);
    d.setString("subtitle_scale", "1.5");
    EXPECT_EQ(d.doubleValue("subtitle_scale").value_or(1.0), 1.0);

    d.setBool("b", true);
    d.setInteger("i", 7);
    d.setDouble("d", 7.5);
    d.setString("s", "7");
    d.setData("data", "7");
    d.setStringList("list", {"7"});
    d.setDictionary("dict", {{"k", "7"}});
    // Integers widen to doubles; nothing else converts, not even "7" or true.
    const struct {
        const char* key;
        Seen expected;
    } table[] = {
        {"b", {true, false, false, false, false, false, false}},
        {"i", {false, true, true, false, false, false, false}},
        {"d", {false, false, true, false, false, false, false}},
        {"s", {false, false, false, true, false, false, false}},
        {"data", {false, false, false, false, true, false, false}},
        {"list", {false, false, false, false, false, true, false}},
        {"dict", {false, false, false, false, false, false, true}},
        {"absent", {false, false, false, false, false, false, false}},
    };
    for (const auto& row : table) EXPECT_EQ(seen(d, row.key), row.expected) << row.key;
}

TEST(Defaults, WritesReachTheFileWithoutAFlushAndOnDestruction)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(Defaults::fileName(Defaults::Domain::standard));
    {
        Defaults d(dir.path(), Defaults::Domain::standard);
        d.setInteger("n", 1);
        d.setInteger("n", 2);
        ASSERT_TRUE(vezl::test::waitUntil([&] { return readFile(path).contains("\"2\""); }));
        d.setString("late", "x"); // not yet written when the store goes away
        d.remove("n");
    }
    Defaults reopened(dir.path(), Defaults::Domain::standard);
    EXPECT_EQ(reopened.string("late"), QString("x"));
    EXPECT_FALSE(reopened.contains("n"));
}

TEST(Defaults, FilesArePrivateAndNoTemporaryFileRemains)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("config/vezl");
    Defaults d(folder, Defaults::Domain::standard);
    d.setString("k", "v");
    ASSERT_TRUE(d.flush());
    d.setString("k", "w");
    ASSERT_TRUE(d.flush());
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(d.filePath()), 0600u);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"defaults.json"}));
}

TEST(Defaults, ACorruptFileIsKeptAsideBeforeItIsRewritten)
{
    vezl::test::ExpectedWarnings expected(
        {QStringLiteral("vezl.storage")}); // the store reports what it cannot read or write
    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.json");
    const QByteArray garbage[] = {"{\"k\": {\"string\": \"trunc", "[1,2,3]", "\xFF\xFE garbage"};
    int round = 0;
    for (const QByteArray& bytes : garbage) {
        ++round;
        writeFile(path, bytes);
        Defaults d(dir.path(), Defaults::Domain::standard);
        EXPECT_TRUE(d.keys().isEmpty());
        d.setString("fresh", "value");
        ASSERT_TRUE(d.flush());
        const QString aside = path + ".unreadable" + (round == 1 ? QString() : "." + QString::number(round));
        EXPECT_EQ(readFile(aside), bytes) << aside.toStdString();
        EXPECT_EQ(modeOf(aside), 0600u);
        Defaults reopened(dir.path(), Defaults::Domain::standard);
        EXPECT_EQ(reopened.string("fresh"), QString("value"));
    }
}

TEST(Defaults, AnUnreadableEntryIsKeptUnderItsKeyAsideAndTheRestLoads)
{
    vezl::test::ExpectedWarnings expected(
        {QStringLiteral("vezl.storage")}); // the store reports what it cannot read or write
    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.json");
    writeFile(path, R"({"a": {"int": "12x"}, "b": {"string": "ok"}, "c": {"mystery": 1},
                       "d": {"string": "x", "int": "1"}, "e": {"strings": ["x", 2]}, "f": {"data": "@@"}})");
    {
        Defaults d(dir.path(), Defaults::Domain::standard);
        EXPECT_EQ(d.string("b"), QString("ok"));
        for (const char* key : {"a", "c", "d", "e", "f"}) {
            EXPECT_FALSE(d.contains(key)) << key;
            const auto aside = d.data(QString(key) + ".unreadable");
            ASSERT_TRUE(aside.has_value()) << key;
            EXPECT_TRUE(QJsonDocument::fromJson(*aside).object().contains(key)) << key;
        }
        d.setInteger("a", 5);
        ASSERT_TRUE(d.flush());
    }
    Defaults reopened(dir.path(), Defaults::Domain::standard);
    EXPECT_EQ(reopened.integer("a"), 5);
    EXPECT_EQ(QJsonDocument::fromJson(*reopened.data("a.unreadable")).object()["a"].toObject()["int"].toString(),
              "12x");
}

TEST(Defaults, KeepAsideCopiesWithoutReplacingAnEarlierCopy)
{
    QTemporaryDir dir;
    Defaults d(dir.path(), Defaults::Domain::standard);
    EXPECT_FALSE(d.keepAside("bucket"));
    d.setData("bucket", "first");
    EXPECT_TRUE(d.keepAside("bucket"));
    d.setData("bucket", "second");
    EXPECT_TRUE(d.keepAside("bucket"));
    EXPECT_EQ(d.data("bucket.unreadable"), QByteArray("first"));
    EXPECT_EQ(d.data("bucket.unreadable.2"), QByteArray("second"));
}

TEST(Defaults, DictionariesWithUnsupportedValuesAreRefused)
{
    vezl::test::ExpectedWarnings expected(
        {QStringLiteral("vezl.storage")}); // the store reports what it cannot read or write
    QTemporaryDir dir;
    Defaults d(dir.path(), Defaults::Domain::standard);
    ASSERT_TRUE(d.setDictionary("m", {{"n", 1}, {"u", quint64(5)}, {"l", QVariantList{"a", "b"}}}));
    EXPECT_EQ(d.dictionary("m")->value("n").typeId(), QMetaType::LongLong);
    EXPECT_EQ(d.dictionary("m")->value("l").toStringList(), QStringList({"a", "b"}));

    const QVariantMap bad[] = {
        {{"when", QDate(2024, 1, 1)}},
        {{"huge", std::numeric_limits<quint64>::max()}},
        {{"mixed", QVariantList{"a", 1}}},
        {{"deep", QVariantMap{{"x", QVariant::fromValue(QPoint(1, 2))}}}},
    };
    for (const auto& value : bad) EXPECT_FALSE(d.setDictionary("m", value)) << value.firstKey().toStdString();
    EXPECT_EQ(d.dictionary("m")->size(), 3); // the stored value is untouched
}

TEST(Defaults, TheTwoDomainsAreSeparateFiles)
{
    vezl::test::ExpectedWarnings expected(
        {QStringLiteral("vezl.storage")}); // the store reports what it cannot read or write
    QTemporaryDir dir;
    Defaults standard(dir.path(), Defaults::Domain::standard);
    auto group = Defaults::openApplicationGroup(dir.path());
    ASSERT_NE(group, nullptr);
    standard.setString("vezl_active_profile", "standard");
    group->setString("vezl_active_profile", "group");
    ASSERT_TRUE(standard.flush());
    ASSERT_TRUE(group->flush());
    EXPECT_NE(standard.filePath(), group->filePath());
    EXPECT_EQ(Defaults(dir.path(), Defaults::Domain::applicationGroup).string("vezl_active_profile"), QString("group"));
    EXPECT_EQ(Defaults(dir.path(), Defaults::Domain::standard).string("vezl_active_profile"), QString("standard"));

    // A folder that cannot exist (its parent is a file) means the group cannot be opened.
    writeFile(dir.filePath("blocker"), "x");
    EXPECT_EQ(Defaults::openApplicationGroup(dir.filePath("blocker/group")), nullptr);
}

TEST(Defaults, WritersOnSeveralThreadsLoseNothing)
{
    QTemporaryDir dir;
    {
        Defaults d(dir.path(), Defaults::Domain::applicationGroup);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&d, t] {
                for (int i = 0; i < 200; ++i) {
                    d.setInteger(QString("t%1-%2").arg(t).arg(i), i);
                    (void)d.integer(QString("t%1-%2").arg(t).arg(i / 2));
                }
            });
        }
        for (int i = 0; i < 50; ++i) {
            d.flush();
            QCoreApplication::processEvents();
        }
        for (auto& th : threads) th.join();
    }
    Defaults reopened(dir.path(), Defaults::Domain::applicationGroup);
    EXPECT_EQ(reopened.keys().size(), 800);
    EXPECT_EQ(reopened.integer("t3-199"), 199);
}

TEST(Defaults, AFileThatCannotBeReadIsNeverReplaced)
{
    vezl::test::ExpectedWarnings expected(
        {QStringLiteral("vezl.storage")}); // the store reports what it cannot read or write
    QTemporaryDir dir;
    // A folder where the file should be cannot be read (not even as root) nor kept aside.
    ASSERT_TRUE(QDir(dir.path()).mkpath("defaults.json/inside"));
    Defaults d(dir.path(), Defaults::Domain::standard);
    d.setString("k", "v");
    EXPECT_EQ(d.string("k"), QString("v")); // still usable in memory
    EXPECT_FALSE(d.flush());
    EXPECT_TRUE(QFileInfo(dir.filePath("defaults.json/inside")).isDir());
}

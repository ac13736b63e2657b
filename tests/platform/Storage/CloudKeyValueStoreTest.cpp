#include "platform/Storage/FolderCloudStore.h"
#include "platform/Storage/MemoryCloudStore.h"
#include "platform/System/ConfigReader.h"

#include "tests/support/EventLoop.h"
#include "tests/support/TestTools.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <QThread>

#include <thread>

using plat::FolderCloudStore;
using plat::MemoryCloudStore;
using vezl::test::modeOf;

namespace {

// Every key reported by a spy so far, in order.
QStringList reported(const QSignalSpy& spy)
{
    QStringList keys;
    for (const auto& call : spy) keys += call.at(0).toStringList();
    return keys;
}

} // namespace

TEST(FolderCloudStore, AWriteSurvivesARestart)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("cloud");
    {
        FolderCloudStore store(folder);
        ASSERT_TRUE(store.setData("kv_vezl_profiles", "[{\"id\":\"you\"}]"));
        ASSERT_TRUE(store.setData("kv_vezl_progress_you", QByteArray("\0binary", 7)));
        ASSERT_TRUE(store.setData("gone", "x"));
        ASSERT_TRUE(store.remove("gone"));
        EXPECT_TRUE(store.remove("never-there"));
    }
    FolderCloudStore store(folder);
    EXPECT_EQ(store.data("kv_vezl_profiles"), QByteArray("[{\"id\":\"you\"}]"));
    EXPECT_EQ(store.data("kv_vezl_progress_you"), QByteArray("\0binary", 7));
    EXPECT_EQ(store.data("gone"), std::nullopt);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder + "/kv_vezl_profiles"), 0600u);
}

TEST(FolderCloudStore, TwoInstancesSeeEachOthersChangesAsExternalChanges)
{
    QTemporaryDir dir;
    FolderCloudStore a(dir.path());
    FolderCloudStore b(dir.path());
    QSignalSpy spyA(&a, &plat::CloudKeyValueStore::changedExternally);
    QSignalSpy spyB(&b, &plat::CloudKeyValueStore::changedExternally);

    ASSERT_TRUE(a.setData("kv_vezl_addons", "v1"));
    ASSERT_TRUE(vezl::test::waitUntil([&] { return reported(spyB).contains("kv_vezl_addons"); }));
    EXPECT_EQ(b.data("kv_vezl_addons"), QByteArray("v1"));

    ASSERT_TRUE(b.setData("kv_vezl_addons", "v2"));
    ASSERT_TRUE(vezl::test::waitUntil([&] { return reported(spyA).contains("kv_vezl_addons"); }));
    EXPECT_EQ(a.data("kv_vezl_addons"), QByteArray("v2"));

    ASSERT_TRUE(b.remove("kv_vezl_addons"));
    ASSERT_TRUE(vezl::test::waitUntil([&] { return reported(spyA).count("kv_vezl_addons") == 2; }));
    EXPECT_EQ(a.data("kv_vezl_addons"), std::nullopt);

    // A write from a worker thread is reported on the receiving store's thread.
    QThread* reportedOn = nullptr;
    QObject::connect(&b, &plat::CloudKeyValueStore::changedExternally, &b,
                     [&] { reportedOn = QThread::currentThread(); });
    std::thread([&a] { a.setData("kv_vezl_watchlist_you", "w"); }).join();
    ASSERT_TRUE(vezl::test::waitUntil([&] { return reported(spyB).contains("kv_vezl_watchlist_you"); }));
    EXPECT_EQ(reportedOn, b.thread());

    // A store's own writes are never reported back to it.
    vezl::test::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(reported(spyA).count("kv_vezl_addons"), 2);
    EXPECT_EQ(reported(spyB).count("kv_vezl_addons"), 1);
}

TEST(FolderCloudStore, FilesRewrittenInPlaceOrBySyncAreNoticed)
{
    QTemporaryDir dir;
    FolderCloudStore store(dir.path());
    ASSERT_TRUE(store.setData("k", "old"));
    QSignalSpy spy(&store, &plat::CloudKeyValueStore::changedExternally);

    QFile inPlace(dir.filePath("k"));
    ASSERT_TRUE(inPlace.open(QIODevice::WriteOnly | QIODevice::Truncate));
    inPlace.write("new");
    inPlace.close();
    ASSERT_TRUE(vezl::test::waitUntil([&] { return store.data("k") == QByteArray("new"); }));
    // A writer may be seen between truncation and write; only "k" can have been reported.
    EXPECT_EQ(reported(spy).filter("k").size(), reported(spy).size());
    EXPECT_FALSE(spy.isEmpty());
    spy.clear();

    // Touching a file without changing its bytes is not a change.
    ASSERT_TRUE(inPlace.open(QIODevice::ReadWrite));
    ASSERT_TRUE(inPlace.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    inPlace.close();
    QFile created(dir.filePath("other"));
    ASSERT_TRUE(created.open(QIODevice::WriteOnly));
    created.write("garbage \xFF\x00", 10);
    created.close();
    ASSERT_TRUE(vezl::test::waitUntil([&] { return reported(spy).contains("other"); }));
    EXPECT_EQ(reported(spy), QStringList({"other"}));
    EXPECT_EQ(store.data("other"), QByteArray("garbage \xFF\x00", 10));
}

TEST(FolderCloudStore, KeysAreEscapedIntoNamesInsideTheFolder)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("cloud");
    FolderCloudStore store(folder);
    const QString keys[] = {"kv_vezl_trakt_../../escape", "a/b", ".hidden", "..", "%41",
                            QString::fromUtf8("ملف"),     "a b"};
    for (const QString& key : keys) {
        const QString name = FolderCloudStore::fileNameForKey(key);
        EXPECT_FALSE(name.contains('/') || name.contains('.')) << name.toStdString();
        EXPECT_EQ(FolderCloudStore::keyForFileName(name), key);
        ASSERT_TRUE(store.setData(key, key.toUtf8()));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList({"cloud"}));
    FolderCloudStore reopened(folder);
    for (const QString& key : keys) EXPECT_EQ(reopened.data(key), key.toUtf8()) << key.toStdString();

    // Names this store would not write are not keys: temporary files, backups, odd escapes.
    for (const char* name : {"notes.txt", ".tmp-123", "k~", "%4", "%zz", "%61"})
        EXPECT_EQ(FolderCloudStore::keyForFileName(name), std::nullopt) << name;
}

TEST(FolderCloudStore, SynchronizeReportsChangesMadeWhileUnwatched)
{
    QTemporaryDir dir;
    FolderCloudStore store(dir.path());
    QSignalSpy spy(&store, &plat::CloudKeyValueStore::changedExternally);
    {
        FolderCloudStore other(dir.path());
        ASSERT_TRUE(other.setData("kv_vezl_profiles_deleted", "{}"));
    }
    EXPECT_TRUE(store.synchronize());
    ASSERT_TRUE(vezl::test::waitUntil([&] { return !spy.isEmpty(); }));
    EXPECT_EQ(reported(spy), QStringList({"kv_vezl_profiles_deleted"}));
}

TEST(FolderCloudStore, TheConfigurationNamesTheFolder)
{
    const auto named = plat::ConfigReader::fromText("CLOUD_STORE_FOLDER= /srv/sync/vezl \n");
    EXPECT_EQ(FolderCloudStore::configuredFolder(named), "/srv/sync/vezl");
    EXPECT_TRUE(FolderCloudStore::configuredFolder(plat::ConfigReader()).endsWith("/vezl/cloud"));
}

TEST(MemoryCloudStore, ExternalChangesArriveLaterOnTheStoreThread)
{
    MemoryCloudStore store;
    QSignalSpy spy(&store, &plat::CloudKeyValueStore::changedExternally);
    store.setData("mine", "1");
    store.simulateExternalChange("theirs", QByteArray("2"));
    store.simulateExternalChange("mine", std::nullopt);
    EXPECT_TRUE(spy.isEmpty()); // never inside the call
    EXPECT_EQ(store.data("theirs"), QByteArray("2"));
    EXPECT_EQ(store.data("mine"), std::nullopt);
    ASSERT_TRUE(vezl::test::waitUntil([&] { return spy.size() == 2; }));
    EXPECT_EQ(reported(spy), QStringList({"theirs", "mine"}));
    EXPECT_EQ(store.writeCount(), 1);
    store.synchronize();
    EXPECT_EQ(store.synchronizeCount(), 1);
}

/*
 * Tests ProfileStore on an in-memory Machine: seeding the two default profiles, creating, updating
 * and removing with hashed PINs, wiping a removed profile's progress, watchlist and cloud buckets,
 * keeping creation order across restarts, and merging with the cloud copy under tombstones between
 * two machines. Each test builds its stores through Stores, which hands ProfileStore the progress
 * and watchlist repositories that a removal must clear. State persists across Machine::reopen, so
 * a second Stores reads only what the first one saved. It also covers how unreadable stored lists
 * are loaded and how ProfileAvatar chooses colours.
 */
#include "app/Data/Persistence/CodeHash.h"
#include "app/Data/Persistence/ProfileAvatar.h"
#include "app/Data/Persistence/ProfileStore.h"
#include "app/Data/Persistence/ProfileSync.h"
#include "tests/app/Data/Persistence/StoreFixture.h"
#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSignalSpy>

#include <malloc.h>

using namespace vezl;
using namespace vezl::test;

namespace {

// One machine's stores, built in the container's order.
struct Stores {
    // Members are initialised in declaration order, and profiles takes references to progress and
    // watchlist, so these two must stay declared above it or ProfileStore would receive
    // unconstructed repositories.
    ProgressRepository progress;
    WatchlistRepository watchlist;
    ProfileStore profiles;
    explicit Stores(Machine& m)
        : progress(*m.standard, m.group.get(), m.cloud, m.clock)
        , watchlist(*m.standard, m.cloud, m.clock)
        , profiles(*m.standard, m.cloud, progress, watchlist, m.clock)
    {
    }
};

// Collects ids in list order, so a test can compare order as well as content with one QStringList.
QStringList ids(const std::vector<ProfileRecord>& list)
{
    QStringList out;
    for (const auto& r : list) out.append(r.id);
    return out;
}

// Records each id passed to wipeProfile, so a test can check that a removal reaches the Trakt hook
// once, with the removed id only.
struct RecordingTrakt : TraktProfileData {
    QStringList wiped;
    void wipeProfile(const QString& id) override { wiped.append(id); }
};

// Builds a plain record whose name is derived from the id (for "p_1" it is "n-p_1"), with no PIN
// and the given timestamp.
ProfileRecord record(const QString& id, std::int64_t updatedAt)
{
    return {id, "n-" + id, "star.fill", 0x123456, false, std::nullopt, updatedAt};
}

// Keys the records by id and encodes them the same way ProfileSync writes its cloud maps; an empty
// vector yields an encoded empty map.
QByteArray profileMap(const std::vector<ProfileRecord>& records)
{
    ProfileSync::Map<ProfileRecord> map;
    for (const auto& r : records) map.emplace(r.id, r);
    return ProfileSync::encode(map);
}

} // namespace

// With empty storage, the first construction seeds "you" and "kids" stamped with the current clock
// and saves them locally, but only synchronises the cloud and writes nothing to it.
TEST(ProfileStore, FirstUseSeedsTwoProfilesAndOnlySynchronisesTheCloud)
{
    Machine m;
    Stores s(m);
    const auto& list = s.profiles.profiles();
    ASSERT_EQ(ids(list), (QStringList{"you", "kids"}));
    EXPECT_EQ(list[0], (ProfileRecord{"you", "أنا", "person.fill", 0x386BC4, false, std::nullopt, m.nowMs()}));
    EXPECT_EQ(list[1], (ProfileRecord{"kids", "الأطفال", "teddybear.fill", 0xCA6B00, true, std::nullopt, m.nowMs()}));
    const auto stored = jsonOf(*m.standard->data("vezl_profiles"));
    ASSERT_TRUE(stored.is_array());
    EXPECT_EQ(stored.size(), 2u);
    // A record without a PIN is stored with no pin field at all.
    EXPECT_FALSE(stored[0].contains("pin"));
    // Seeding must not push to the cloud, or a new machine's fresh seeds would be written over
    // profiles that already exist there.
    EXPECT_EQ(m.cloud.writeCount(), 0);
    EXPECT_GE(m.cloud.synchronizeCount(), 1);
}

// Covers one session of edits, then a restart on the same Machine that must read back the same
// list and PIN.
TEST(ProfileStore, CreateUpdateDeleteAndARestart)
{
    Machine m;
    RecordingTrakt trakt;
    QString createdId;
    {
        Stores s(m);
        s.profiles.setTraktProfileData(&trakt);
        QSignalSpy changed(&s.profiles, &ProfileStore::profilesChanged);
        // The clock moves 10 ms so the created profile's stamp differs from the seeds' stamps.
        m.advanceMs(10);
        // The name has surrounding spaces and a newline that create must trim; the PIN "1234" must
        // be stored as a hash.
        const auto created = s.profiles.create("  سارة \n", "star.fill", 0x7541BB, false, QString("1234"));
        createdId = created.id;
        // Generated ids are "p_" followed by eight upper-case hex digits.
        EXPECT_TRUE(QRegularExpression("^p_[0-9A-F]{8}$").match(created.id).hasMatch()) << created.id.toStdString();
        EXPECT_EQ(created.name, "سارة");
        ASSERT_TRUE(created.pin);
        EXPECT_TRUE(CodeHash::isHash(*created.pin));
        // The plain PIN must appear in neither the local bytes nor the cloud bytes.
        EXPECT_FALSE(m.standard->data("vezl_profiles")->contains("1234"));
        EXPECT_FALSE(m.cloud.data("kv_vezl_profiles")->contains("1234"));
        EXPECT_TRUE(s.profiles.verifyPin(created.id, "1234"));
        EXPECT_FALSE(s.profiles.verifyPin(created.id, "4321"));
        // "you" has no PIN, so any code fails for it.
        EXPECT_FALSE(s.profiles.verifyPin("you", "1234"));
        EXPECT_EQ(changed.count(), 1);

        // Update keeps the position, trims the name, restamps; an unknown id stores nothing.
        m.advanceMs(10);
        auto edit = *s.profiles.profile("you");
        edit.name = "   ";
        // The caller's stamp of 1 is ignored; update restamps with the store's clock.
        edit.updatedAt = 1;
        s.profiles.update(edit);
        // A name of spaces only trims to empty and is replaced with a default name; for the kids
        // profile the fallback is its seed name instead (checked below).
        EXPECT_EQ(s.profiles.profiles()[0].name, "ملف");
        EXPECT_EQ(s.profiles.profiles()[0].updatedAt, m.nowMs());
        auto kidsEdit = *s.profiles.profile("kids");
        kidsEdit.name = "";
        s.profiles.update(kidsEdit);
        EXPECT_EQ(s.profiles.profile("kids")->name, "الأطفال");
        const int writes = m.cloud.writeCount();
        // An id not in the list produces no cloud write and is not inserted.
        s.profiles.update(record("p_unknown", 5));
        EXPECT_EQ(m.cloud.writeCount(), writes);
        EXPECT_FALSE(s.profiles.profile("p_unknown"));
        // Passing the stored hash back keeps it.
        const auto again = *s.profiles.profile(created.id);
        // The record comes back with its stored hash in pin, and update must keep it as it is
        // instead of hashing it a second time.
        s.profiles.update(again);
        EXPECT_EQ(s.profiles.profile(created.id)->pin, created.pin);

        // Removing keeps the remaining order, calls the Trakt hook, and writes a tombstone for the
        // id stamped with the current time.
        s.profiles.remove("kids");
        EXPECT_EQ(ids(s.profiles.profiles()), (QStringList{"you", createdId}));
        EXPECT_EQ(trakt.wiped, QStringList{"kids"});
        const auto tombstones = jsonOf(*m.cloud.data("kv_vezl_profiles_deleted"));
        EXPECT_EQ(tombstones["kids"], m.nowMs());
    }
    m.reopen();
    Stores s(m);
    // Start-up merges with the cloud copy; the edit made earlier moves nothing.
    EXPECT_EQ(ids(s.profiles.profiles()), (QStringList{"you", createdId}));
    EXPECT_TRUE(s.profiles.verifyPin(createdId, "1234"));
}

// Removing a profile must clear its progress and watchlist buckets both locally and in the cloud,
// and must refuse to remove the only profile left.
TEST(ProfileStore, DeleteWipesTheProfilesDataButNeverTheLastProfile)
{
    Machine m;
    Stores s(m);
    // Cloud sync is turned on for kids, so its buckets exist in the cloud too.
    s.progress.activate("kids", true);
    s.watchlist.activate("kids", true);
    ProgressEntry e;
    e.imdbId = "tt1";
    e.type = "movie";
    e.progress = 30;
    e.duration = 100;
    // A hundred queued saves mean the wipe has to run after them, or a late write would bring the
    // bucket back.
    for (int i = 0; i < 100; ++i) s.progress.save(e); // still queued when the profile goes
    WatchlistEntry w;
    w.imdbId = "tt1";
    w.type = "movie";
    s.watchlist.toggle(w);
    // The Trakt bucket is set directly, since only its removal is under test.
    m.cloud.setData("kv_vezl_trakt_kids", "{}");
    // The "you" watchlist key shows that the wipe touches only the removed profile's keys.
    m.standard->setData("vezl_watchlist_entries_you", "{}");

    s.profiles.remove("kids");
    // Queued progress writes are drained before the group defaults are checked.
    s.progress.drain();
    for (const char* key : {"vezl_progress_entries_kids"}) EXPECT_FALSE(m.group->contains(key));
    EXPECT_FALSE(m.standard->contains("vezl_watchlist_entries_kids"));
    EXPECT_TRUE(m.standard->contains("vezl_watchlist_entries_you"));
    for (const char* key : {"kv_vezl_progress_kids", "kv_vezl_watchlist_kids", "kv_vezl_trakt_kids"}) {
        EXPECT_FALSE(m.cloud.data(key)) << key;
    }

    const int writes = m.cloud.writeCount();
    // Removing the last remaining profile is refused: no cloud write and no tombstone.
    s.profiles.remove("you"); // the last one
    EXPECT_EQ(ids(s.profiles.profiles()), QStringList{"you"});
    EXPECT_EQ(m.cloud.writeCount(), writes);
    EXPECT_FALSE(jsonOf(*m.cloud.data("kv_vezl_profiles_deleted")).contains("you"));
}

TEST(ProfileStore, RemovingByTheIdOfARecordInTheListWipesAndTombstonesThatId)
{
    Machine m;
    Stores s(m);
    RecordingTrakt trakt;
    s.profiles.setTraktProfileData(&trakt);
    // Six records make a list the allocator scribbles over when it is freed (M_PERTURB), so a
    // read of the replaced list cannot pass by luck.
    while (s.profiles.profiles().size() < 6) s.profiles.create("ضيف", "globe", 0x445566, false, std::nullopt);
    // The id is copied before the removal so the assertions use a value that outlives the list.
    const QString last = s.profiles.profiles().back().id;

    mallopt(M_PERTURB, 0xA5);
    // The id is read straight from the store's own list, so remove must still wipe and tombstone
    // the right id after the list that held it is replaced.
    s.profiles.remove(s.profiles.profiles().back().id);
    mallopt(M_PERTURB, 0);

    EXPECT_EQ(s.profiles.profiles().size(), 5u);
    EXPECT_FALSE(s.profiles.profile(last));
    EXPECT_EQ(trakt.wiped, QStringList{last});
    EXPECT_TRUE(jsonOf(*m.cloud.data("kv_vezl_profiles_deleted")).contains(last.toStdString()));
}

// The list order must be creation order, and stay so over three restarts, whichever profiles had
// their updatedAt bumped by an edit.
TEST(ProfileStore, TheOrderIsCreationOrderAcrossRestartsWhateverWasEdited)
{
    struct Case {
        const char* name;
        QStringList edited; // in this order, a little apart, before the restarts
    };
    const Case cases[] = {
        {"nothing edited", {}},
        {"the first seed edited", {"you"}},
        {"both seeds edited, the second first", {"kids", "you"}},
        {"a made profile and a seed", {"first", "you"}},
    };
    // Each case starts from a fresh Machine so the cases cannot see one another's data.
    for (const auto& c : cases) {
        Machine m;
        QStringList expected{"you", "kids"};
        // Maps "first" and "second" to their generated ids; made.value(which, which) falls back to
        // the name itself, so the seed ids "you" and "kids" resolve directly.
        QMap<QString, QString> made;
        {
            Stores s(m);
            for (const char* name : {"first", "second"}) {
                // Creations are 10 ms apart, so their stamps are distinct.
                m.advanceMs(10);
                made[name] = s.profiles.create(name, "star.fill", 0x7541BB, false, std::nullopt).id;
                expected.append(made[name]);
            }
            for (const auto& which : c.edited) {
                m.advanceMs(10);
                auto edit = *s.profiles.profile(made.value(which, which));
                edit.name += "*";
                s.profiles.update(edit);
            }
            ASSERT_EQ(ids(s.profiles.profiles()), expected) << c.name;
        }
        // Each restart advances the clock, so an order that depended on stamps against the current
        // time would show up here.
        for (int restart = 1; restart <= 3; ++restart) {
            m.reopen();
            m.advanceMs(10);
            Stores s(m);
            EXPECT_EQ(ids(s.profiles.profiles()), expected) << c.name << ", restart " << restart;
        }
    }
}

// Two machines share profile lists through their clouds; the test checks newer-wins merging,
// tombstones, local-only saving of a merge, and merges that are refused.
TEST(ProfileStore, MergeAndTombstoneRulesAcrossTwoMachines)
{
    Machine a, b;
    Stores onA(a);
    a.advanceMs(1000);
    const auto shared = onA.profiles.create("مشترك", "globe", 0x1E5F8C, false, std::nullopt);
    const auto gone = onA.profiles.create("يحذف", "globe", 0x1E5F8C, false, std::nullopt);

    b.advanceMs(5000); // B starts later: its fresh seeds are newer than A's
    // A's cloud list is copied into B's cloud before B's stores exist, so B merges it at start-up.
    b.cloud.setData("kv_vezl_profiles", *a.cloud.data("kv_vezl_profiles"));
    Stores onB(b);
    // Four profiles: B's own two seeds plus A's two created ones; A's older seeds lose to B's on
    // their shared ids.
    EXPECT_EQ(onB.profiles.profiles().size(), 4u);
    EXPECT_EQ(onB.profiles.profile("you")->updatedAt, b.nowMs()) << "an older cloud seed does not replace it";
    // B's own profiles keep their places; the arrivals (made in one millisecond) follow.
    EXPECT_EQ(ids(onB.profiles.profiles()).mid(0, 2), (QStringList{"you", "kids"}));

    // A tombstone at the record's time removes it; a record 1 ms newer than its tombstone survives.
    nlohmann::json tombstones = nlohmann::json::object();
    // A tombstone equal to the record's updatedAt removes the record.
    tombstones[gone.id.toStdString()] = gone.updatedAt;
    // A tombstone 1 ms older than the record leaves it in place.
    tombstones[shared.id.toStdString()] = shared.updatedAt - 1;
    // The external change is delivered to B's observer as if it came from another device.
    b.cloud.simulateExternalChange("kv_vezl_profiles_deleted", bytesOf(tombstones));
    carry(a.cloud, b.cloud, "kv_vezl_profiles");
    // The merge runs through the event loop, so the test waits for it rather than checking at
    // once.
    ASSERT_TRUE(waitUntil([&] { return !onB.profiles.profile(gone.id); }));
    EXPECT_TRUE(onB.profiles.profile(shared.id));
    // The merge saves locally only.
    const auto stored = jsonOf(*b.standard->data("vezl_profiles"));
    // Three records: you, kids and shared; the gone record is no longer in the saved list.
    EXPECT_EQ(stored.size(), 3u);

    // A newer edit on A reaches B and leaves the profile where it was.
    a.advanceMs(10000);
    auto edit = *onA.profiles.profile(shared.id);
    edit.name = "معدل";
    onA.profiles.update(edit);
    carry(a.cloud, b.cloud, "kv_vezl_profiles");
    ASSERT_TRUE(waitUntil([&] { return onB.profiles.profile(shared.id)->name == "معدل"; }));
    // The edited profile keeps its place after B's two profiles, even though its stamp is now the
    // newest.
    EXPECT_EQ(ids(onB.profiles.profiles()), (QStringList{"you", "kids", shared.id}));

    // A merge that would leave nothing, or an unreadable cloud list, changes nothing.
    const auto before = onB.profiles.profiles();
    nlohmann::json all = nlohmann::json::object();
    // A tombstone at the largest int64 for every current id would remove them all.
    for (const auto& r : before) all[r.id.toStdString()] = std::numeric_limits<std::int64_t>::max();
    b.cloud.setData("kv_vezl_profiles", profileMap({}));
    b.cloud.simulateExternalChange("kv_vezl_profiles_deleted", bytesOf(all));
    // The event loop runs long enough to deliver the change; the list stays because the merge
    // would leave nothing.
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(onB.profiles.profiles(), before);
    // A record with only an id does not decode, so the whole cloud list is ignored.
    b.cloud.simulateExternalChange("kv_vezl_profiles", R"({"p_x":{"id":"p_x"}})");
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(onB.profiles.profiles(), before);
}

// A stored list that cannot be read is replaced by the seeds; only bytes that were really
// unreadable are kept under a ".unreadable" key.
TEST(ProfileStore, AnUnreadableStoredListIsKeptAsideBeforeTheSeedsReplaceIt)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        bool keptAside;
    };
    // An empty array decodes but holds nothing, so it is seeded over with nothing kept aside; bad
    // JSON and a negative colour are kept.
    const Case cases[] = {
        {"not JSON", "[{\"id\":", true},
        {"a record with a negative colour",
         R"([{"id":"you","name":"n","avatarSymbol":"s","colorHex":-1,"isKids":false,"updatedAt":1}])", true},
        {"an empty list", "[]", false},
    };
    for (const auto& c : cases) {
        Machine m;
        m.standard->setData("vezl_profiles", c.bytes);
        Stores s(m);
        EXPECT_EQ(ids(s.profiles.profiles()), (QStringList{"you", "kids"})) << c.what;
        EXPECT_EQ(m.standard->data("vezl_profiles.unreadable").has_value(), c.keptAside) << c.what;
        if (c.keptAside) {
            EXPECT_EQ(*m.standard->data("vezl_profiles.unreadable"), c.bytes) << c.what;
        }
    }

    // A code stored in the clear by an older version is hashed on load.
    Machine m;
    // A record with a plain-text PIN is read, the code still verifies, and the saved bytes no
    // longer hold it in quotes.
    m.standard->setData(
        "vezl_profiles",
        R"([{"id":"you","name":"n","avatarSymbol":"s","colorHex":1,"isKids":false,"pin":"4321","updatedAt":1}])");
    Stores s(m);
    EXPECT_TRUE(s.profiles.verifyPin("you", "4321"));
    EXPECT_FALSE(m.standard->data("vezl_profiles")->contains("\"4321\""));
}

// With every palette colour but the last in use, randomColor must return the last colour on each
// of 20 tries; with all of them in use it still returns a palette colour.
TEST(ProfileAvatar, RandomColourAvoidsUsedColours)
{
    const auto& palette = ProfileAvatar::colors();
    QSet<std::uint32_t> used(palette.begin(), palette.end() - 1);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(ProfileAvatar::randomColor(used), palette.back());
    used.insert(palette.back());
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(used.contains(ProfileAvatar::randomColor(used)));
    EXPECT_EQ(ProfileAvatar::symbols().size(), 16u);
    // Index 11 of the symbol list is the avatar symbol the kids seed uses.
    EXPECT_EQ(ProfileAvatar::symbols()[11], "teddybear.fill");
}

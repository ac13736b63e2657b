/*
 * Tests PrefsStore's list of stream add-ons. Upsert replaces an add-on by id in place and stamps
 * updatedAt from the clock. Remove records a tombstone time for the id, even one that is not
 * installed. Both lists are stored as JSON under installed_addons and removed_addons. Once the
 * mirror is activated, the store merges the records under kv_vezl_addons by comparing their times
 * with local entries and tombstones, then pushes its own map; two Machines linked by carry show
 * changes travelling both ways.
 */
#include "app/Data/Persistence/PrefsStore.h"
#include "tests/app/Data/Persistence/StoreFixture.h"
#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace vezl;
using namespace vezl::test;

namespace {

// Builds an enabled add-on whose name and manifest URL come from the id, with no updatedAt, so
// setInstalledAddons leaves it unstamped.
StreamAddon addon(const QString& id, StreamAddon::Kind kind = StreamAddon::Kind::stremio, bool enabled = true,
                  std::optional<QStringList> prefixes = std::nullopt)
{
    return {id, "name-" + id, "https://" + id + "/manifest.json", kind, enabled, prefixes, std::nullopt};
}

QStringList ids(const std::vector<StreamAddon>& list)
{
    QStringList out;
    for (const auto& a : list) out.append(a.id);
    return out;
}

// Shapes one mirror record: an addon object stamped with the same time, plus updatedAt; a record
// without addon is a tombstone.
nlohmann::json cloudRecord(const std::optional<StreamAddon>& a, std::int64_t updatedAt)
{
    nlohmann::json r = nlohmann::json::object();
    if (a) {
        StreamAddon stamped = *a;
        stamped.updatedAt = updatedAt;
        r["addon"] = stamped;
    }
    r["updatedAt"] = updatedAt;
    return r;
}

} // namespace

TEST(AddonList, InstallSwitchRemoveAndTombstones)
{
    Machine m;
    PrefsStore prefs(*m.standard, m.cloud, nullptr, m.clock);
    QSignalSpy changed(&prefs, &PrefsStore::installedAddonsChanged);

    prefs.upsertAddon(addon("a"));
    prefs.upsertAddon(addon("b", StreamAddon::Kind::m3u));
    // Upserting with no tombstone to drop for that id writes nothing under removed_addons, so the
    // key stays absent.
    EXPECT_FALSE(m.standard->contains("removed_addons")) << "no tombstone to drop, nothing written";
    m.advanceMs(10);
    auto replaced = addon("a");
    replaced.name = "renamed";
    // The replacement keeps position 0 and is restamped with the advanced clock.
    prefs.upsertAddon(replaced);
    EXPECT_EQ(ids(prefs.installedAddons()), (QStringList{"a", "b"}));
    EXPECT_EQ(prefs.installedAddons()[0].name, "renamed");
    EXPECT_EQ(prefs.installedAddons()[0].updatedAt, m.nowMs());

    prefs.removeAddon("ghost"); // not installed: still a tombstone
    EXPECT_EQ(prefs.removedAddons().at("ghost"), m.nowMs());
    EXPECT_TRUE(m.standard->contains("removed_addons"));
    prefs.removeAddon("a");
    EXPECT_EQ(ids(prefs.installedAddons()), QStringList{"b"});
    m.advanceMs(10);
    // Reinstalling a removed id drops its tombstone; the ghost tombstone, stamped 10 ms earlier,
    // is then the only entry.
    prefs.upsertAddon(addon("a"));
    EXPECT_FALSE(prefs.removedAddons().count("a"));
    EXPECT_EQ(jsonOf(*m.standard->data("removed_addons")),
              nlohmann::json::parse(R"({"ghost":)" + std::to_string(m.nowMs() - 10) + "}"));

    const int before = changed.count();
    // An unknown id changes nothing and emits no installedAddonsChanged.
    prefs.setAddonEnabled("nope", false);
    EXPECT_EQ(changed.count(), before);
    prefs.setAddonEnabled("b", false);
    EXPECT_FALSE(prefs.installedAddons()[0].enabled);
    EXPECT_EQ(m.cloud.writeCount(), 0) << "the mirror is off";

    // The stored list is the JSON array of the add-ons, in order.
    const auto stored = jsonOf(*m.standard->data("installed_addons"));
    // Removing and reinstalling a moved it to the end, so b is first.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]["id"], "b");
    EXPECT_EQ(stored[0]["kind"], "m3u");
}

TEST(AddonList, KindQueries)
{
    struct Case {
        const char* what;
        StreamAddon a;
        bool streaming;
        bool dubbed;
    };
    // A dubbed add-on needs an enabled stremio add-on with the exact, case-sensitive prefix
    // "atoons"; streaming needs any enabled stremio add-on.
    const Case cases[] = {
        {"enabled stremio with atoons", addon("d", StreamAddon::Kind::stremio, true, QStringList{"tt", "atoons"}), true,
         true},
        {"disabled", addon("d", StreamAddon::Kind::stremio, false, QStringList{"atoons"}), false, false},
        {"m3u", addon("d", StreamAddon::Kind::m3u, true, QStringList{"atoons"}), false, false},
        {"other case", addon("d", StreamAddon::Kind::stremio, true, QStringList{"Atoons"}), true, false},
        {"no prefixes", addon("d"), true, false},
    };
    for (const auto& c : cases) {
        Machine m;
        PrefsStore prefs(*m.standard, m.cloud, nullptr, m.clock);
        prefs.setInstalledAddons({c.a});
        EXPECT_EQ(prefs.hasStreamingAddon(), c.streaming) << c.what;
        EXPECT_EQ(prefs.hasDubbedAddon(), c.dubbed) << c.what;
    }
    Machine m;
    PrefsStore prefs(*m.standard, m.cloud, nullptr, m.clock);
    prefs.setInstalledAddons({addon("l1", StreamAddon::Kind::m3u), addon("s"),
                              addon("l2", StreamAddon::Kind::m3u, false), addon("l3", StreamAddon::Kind::m3u)});
    // Filters by kind and by enabled, keeping list order: l2 is disabled and s is stremio.
    EXPECT_EQ(ids(prefs.enabledAddons(StreamAddon::Kind::m3u)), (QStringList{"l1", "l3"}));
    // setInstalledAddons alone writes no tombstone map.
    EXPECT_EQ(m.standard->contains("removed_addons"), false);
}

TEST(AddonList, MirrorMergeRules)
{
    Machine m;
    PrefsStore prefs(*m.standard, m.cloud, nullptr, m.clock);
    const auto t = m.nowMs();
    prefs.setInstalledAddons({addon("old"), addon("kept"), addon("same")}); // "old" has no time: counts as 0
    prefs.upsertAddon(addon("same"));                                       // stamped t
    prefs.upsertAddon(addon("kept"));                                       // stamped t
    prefs.removeAddon("back");                                              // local tombstone at t

    // The cases by time: a cloud tombstone removes a local add-on only if it is newer, an equal
    // time keeps the local copy, and a cloud add-on newer than a local tombstone reinstates it.
    nlohmann::json cloud = nlohmann::json::object();
    cloud["old"] = cloudRecord(std::nullopt, 1);      // tombstone newer than 0: removes
    cloud["kept"] = cloudRecord(std::nullopt, t - 1); // older tombstone: ignored
    auto sameNewName = addon("same");
    sameNewName.name = "cloud name";
    cloud["same"] = cloudRecord(sameNewName, t);       // equal time: local stays
    cloud["back"] = cloudRecord(addon("back"), t + 1); // newer than the local tombstone
    cloud["new2"] = cloudRecord(addon("new2"), t + 20);
    cloud["new1"] = cloudRecord(addon("new1"), t + 10);
    m.cloud.setData("kv_vezl_addons", bytesOf(cloud));

    prefs.activateAddonSync(true);
    // old is removed, back is reinstated, and the arrivals follow the local entries.
    EXPECT_EQ(ids(prefs.installedAddons()), (QStringList{"kept", "same", "back", "new1", "new2"}));
    EXPECT_EQ(prefs.installedAddons()[1].name, "name-same");
    EXPECT_FALSE(prefs.removedAddons().count("back"));
    // The cloud tombstone time for old is adopted locally; kept gets no tombstone because the
    // older cloud one was ignored.
    EXPECT_EQ(prefs.removedAddons().at("old"), 1);
    EXPECT_EQ(prefs.removedAddons().count("kept"), 0u);
    // Activation pushes the local map: installed add-ons and tombstones.
    const auto pushed = jsonOf(*m.cloud.data("kv_vezl_addons"));
    // The pushed map writes old as a tombstone with no addon field, and kept with its local time
    // t.
    EXPECT_FALSE(pushed["old"].contains("addon"));
    EXPECT_EQ(pushed["kept"]["updatedAt"], t);

    // Off: nothing is written to the mirror.
    prefs.activateAddonSync(false);
    const int writes = m.cloud.writeCount();
    // After deactivation local changes still apply, but the cloud write count stays fixed.
    prefs.upsertAddon(addon("z"));
    EXPECT_EQ(m.cloud.writeCount(), writes);
}

TEST(AddonList, MirrorRecordsFiledUnderAnotherIdAreIgnored)
{
    Machine m;
    PrefsStore prefs(*m.standard, m.cloud, nullptr, m.clock);
    const auto t = m.nowMs();
    prefs.upsertAddon(addon("a"));
    prefs.upsertAddon(addon("b"));

    auto impostor = addon("a");
    impostor.name = "impostor";
    nlohmann::json cloud = nlohmann::json::object();
    // Records are checked against their key: b's record holds add-on a, so neither b nor a is
    // replaced, c is not added, and only d arrives.
    cloud["b"] = cloudRecord(impostor, t + 5); // newer, but holds add-on "a"
    cloud["c"] = cloudRecord(impostor, t + 6); // an arrival that is add-on "a" again
    cloud["d"] = cloudRecord(addon("d"), t + 7);
    m.cloud.setData("kv_vezl_addons", bytesOf(cloud));

    prefs.activateAddonSync(true);
    EXPECT_EQ(ids(prefs.installedAddons()), (QStringList{"a", "b", "d"}));
    for (const auto& a : prefs.installedAddons()) EXPECT_EQ(a.name, "name-" + a.id);
}

TEST(AddonList, TwoMachinesSeeEachOthersInstallsAndRemovals)
{
    Machine a, b;
    PrefsStore onA(*a.standard, a.cloud, nullptr, a.clock);
    PrefsStore onB(*b.standard, b.cloud, nullptr, b.clock);
    onA.activateAddonSync(true);
    onB.activateAddonSync(true);
    onA.activateAddonSync(true); // a second activation registers no second observer

    a.advanceMs(100);
    onA.upsertAddon(addon("x"));
    // carry copies the key from one fake cloud to the other; B's observer merges through the event
    // loop, so the test waits.
    carry(a.cloud, b.cloud, "kv_vezl_addons");
    ASSERT_TRUE(waitUntil([&] { return onB.installedAddons().size() == 1; }));

    b.advanceMs(500);
    // B's clock is 500 ms ahead, so its tombstone is newer than A's install and A removes x.
    onB.removeAddon("x");
    carry(b.cloud, a.cloud, "kv_vezl_addons");
    ASSERT_TRUE(waitUntil([&] { return onA.installedAddons().empty(); }));
    EXPECT_TRUE(onA.removedAddons().count("x"));

    // An unreadable cloud map changes nothing.
    onA.upsertAddon(addon("y"));
    // Unparseable mirror bytes leave the local list as it was; spinFor gives the observer time to
    // run.
    a.cloud.simulateExternalChange("kv_vezl_addons", "[garbage");
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(ids(onA.installedAddons()), QStringList{"y"});
}

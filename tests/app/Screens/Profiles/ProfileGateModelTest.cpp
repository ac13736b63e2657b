/*
 * Checks ProfileGateModel, the profile-picking screen, wired to a test app through setApp. A tile
 * click goes through activate(), which picks the profile, opens the editor, or first asks for the
 * profile's code. unlockSucceeded and cancelUnlock end that code step; editorCommitted and
 * editorClosed end the editor. The tile list follows the profile store, including changes made to
 * it elsewhere, and keeps the store's order.
 */
#include "app/Screens/Profiles/ProfileGateModel.h"
#include "tests/app/App/TestAppParts.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>

#include <QColor>
#include <QSignalSpy>
#include <QVariantMap>

using namespace vezl;

namespace {
struct GateFixture : ::testing::Test {
    test::TestAppParts parts;
    std::unique_ptr<VezlApp> app = parts.makeApp();
    ProfileStore& store = app->env()->profiles();
    ProfileGateModel gate;

    GateFixture() { gate.setApp(app.get()); }
    // Id of the app's active profile, or empty while none is picked.
    QString picked() const { return app->profile() ? app->profile()->id : QString(); }
};
} // namespace

TEST_F(GateFixture, ATileClickDependsOnManageModeAndTheProfileLock)
{
    struct Case {
        bool managing;
        bool locked;
        // Expected outcomes: the profile becomes active, the editor opens, or the code sheet asks
        // for this profile.
        bool picks, opensEditor, asksCode;
    };
    const Case cases[] = {
        {false, false, true, false, false},
        {false, true, false, false, true},
        {true, false, false, true, false},
        {true, true, false, false, true}, // its code first, then the editor
    };
    for (const Case& c : cases) {
        // Each case gets its own app, so no profile or mode leaks in from an earlier row.
        test::TestAppParts p;
        auto a = p.makeApp();
        ProfileGateModel g;
        g.setApp(a.get());
        const QString id =
            a->env()
                ->profiles()
                .create("ريم", "star.fill", 0x123456, false, c.locked ? std::optional<QString>("1234") : std::nullopt)
                .id;
        if (c.managing) g.toggleManaging();
        g.activate(id);
        const std::string what = std::string(c.managing ? "managing" : "picking") + (c.locked ? ", locked" : "");
        EXPECT_EQ(a->profile().has_value(), c.picks) << what;
        EXPECT_EQ(g.editing(), c.opensEditor) << what;
        EXPECT_EQ(g.unlocking() == id, c.asksCode) << what;
        if (c.asksCode) {
            EXPECT_EQ(g.unlockingName(), "ريم") << what;
        }
        if (c.opensEditor) {
            EXPECT_EQ(g.editingId(), id) << what;
        }

        g.unlockSucceeded(); // what the code sheet says after the right code
        EXPECT_TRUE(g.unlocking().isEmpty()) << what;
        // A locked profile in manage mode goes on to its editor after the code, without being
        // picked.
        if (c.asksCode && c.managing) {
            EXPECT_TRUE(g.editing()) << what;
            EXPECT_EQ(g.editingId(), id) << what;
            EXPECT_FALSE(a->profile()) << what;
        }
        if (c.asksCode && !c.managing) {
            ASSERT_TRUE(a->profile()) << what;
            EXPECT_EQ(a->profile()->id, id) << what;
        }
    }
}

TEST_F(GateFixture, PickingGoesHomeOnTheShellAndTurnsTheCloudMirrorOff)
{
    // Turned on first, so the test can see picking turn it off.
    app->env()->prefs().setICloudSyncEnabled(true);
    // A section other than home, so the test can see picking reset it.
    app->nav()->setSectionName("settings");
    gate.activate("you");
    EXPECT_EQ(picked(), "you");
    EXPECT_EQ(app->rootState(), VezlApp::RootState::shell);
    EXPECT_EQ(app->nav()->section(), Navigator::Section::home);
    EXPECT_FALSE(app->env()->prefs().iCloudSyncEnabled());
    EXPECT_EQ(app->env()->prefs().activeProfile(), "you");
}

TEST_F(GateFixture, CancellingTheCodeSheetPicksNothing)
{
    const QString id = store.create("مقفل", "star.fill", 0x123456, false, QString("4321")).id;
    gate.activate(id);
    ASSERT_EQ(gate.unlocking(), id);
    gate.cancelUnlock();
    EXPECT_TRUE(gate.unlocking().isEmpty());
    gate.unlockSucceeded(); // a late answer of a closed sheet does nothing
    EXPECT_FALSE(app->profile());
    EXPECT_FALSE(gate.editing());
}

TEST_F(GateFixture, TitlesFollowManageModeAndOnlyACommitEndsIt)
{
    QSignalSpy changed(&gate, &ProfileGateModel::managingChanged);
    EXPECT_EQ(gate.title(), "من يشاهد؟");
    EXPECT_EQ(gate.manageTitle(), "تعديل");
    gate.toggleManaging();
    EXPECT_EQ(gate.title(), "إدارة الملفات");
    EXPECT_EQ(gate.manageTitle(), "تم");

    gate.addProfile(); // the add tile opens a new profile in either mode
    EXPECT_TRUE(gate.editing());
    EXPECT_TRUE(gate.editingId().isEmpty());
    gate.editorClosed(); // closed without a change
    EXPECT_FALSE(gate.editing());
    EXPECT_TRUE(gate.managing());

    // In manage mode this opens the editor for "you". Only a commit followed by close ends manage
    // mode, so the spy counts one change on and one off.
    gate.activate("you");
    gate.editorCommitted();
    gate.editorClosed();
    EXPECT_FALSE(gate.managing());
    EXPECT_EQ(changed.size(), 2);
    gate.addProfile();
    EXPECT_TRUE(gate.editing());
}

TEST_F(GateFixture, TheAddTileShowsWhileAtMostFiveProfilesExist)
{
    QSignalSpy tiles(&gate, &ProfileGateModel::tilesChanged);
    EXPECT_TRUE(gate.showAddTile());
    // With the two seeded profiles, three more make five, and the add tile still shows.
    for (int i = 0; i < 3; ++i) store.create(QString("ملف %1").arg(i), "globe", 0x101010, false, std::nullopt);
    EXPECT_EQ(gate.tiles()->count(), 5);
    EXPECT_TRUE(gate.showAddTile());
    store.create("السادس", "globe", 0x101010, false, std::nullopt);
    EXPECT_EQ(gate.tiles()->count(), 6);
    EXPECT_FALSE(gate.showAddTile());
    store.remove(store.profiles().back().id); // a change made elsewhere shows at once
    EXPECT_TRUE(gate.showAddTile());
    // One tile change per store change: three creates, a fourth create, then one remove.
    EXPECT_EQ(tiles.size(), 5);
}

TEST_F(GateFixture, TilesCarryTheStoredOrderAColourWithoutTheTopByteAndTheLock)
{
    // This colour and the next differ only in the top byte, which the tile colour ignores, so both
    // tiles show the same colour.
    const QString a = store.create("أ", "star.fill", 0xFF3366CC, false, QString("1111")).id;
    const QString b = store.create("ب", "star.fill", 0x003366CC, false, QString()).id;
    const vezl::ListModelBase& tiles = *gate.tiles();
    // Fatal mode aborts on any model-consistency violation while rows change underneath.
    QAbstractItemModelTester tester(gate.tiles(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(tiles.count(), 4);
    QStringList ids;
    for (int i = 0; i < tiles.count(); ++i) ids << tiles.value(i, "profileId").toString();
    EXPECT_EQ(ids, (QStringList{"you", "kids", a, b}));
    EXPECT_EQ(tiles.value(2, "color").value<QColor>(), QColor(0x33, 0x66, 0xCC));
    EXPECT_EQ(tiles.value(2, "color"), tiles.value(3, "color"));
    EXPECT_TRUE(tiles.value(2, "locked").toBool());
    EXPECT_FALSE(tiles.value(3, "locked").toBool()); // an empty code is no lock
    EXPECT_EQ(tiles.value(2, "name").toString(), "أ");
    EXPECT_EQ(tiles.value(2, "symbol").toString(), "star.fill");

    // A tile stays the same tile while another profile is removed before it.
    const QPersistentModelIndex tileB = gate.tiles()->index(3);
    store.remove(a);
    ASSERT_TRUE(tileB.isValid());
    EXPECT_EQ(tiles.value(tileB.row(), "profileId").toString(), b);

    gate.activate(b); // picked on the first click
    EXPECT_EQ(picked(), b);
}

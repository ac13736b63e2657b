/*
 * Checks the settings screen's section list, its profile and sync-sheet actions, and the profile
 * card. The screen takes the whole app through setApp, because switching profile changes the app's
 * root state. The card takes only the environment and follows edits made in the profile store.
 */
#include "app/Screens/Settings/ProfileCardModel.h"
#include "app/Screens/Settings/SettingsScreenModel.h"
#include "tests/app/Screens/Settings/SettingsRig.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace vezl;
using namespace vezl::test;

TEST(SettingsScreenModel, TheTraktCardStandsBetweenAddonsAndSubtitlesOnlyWhenConfigured)
{
    // sectionOrder depends only on whether the sync client is configured, and the one difference
    // is "trakt" inserted right after "addons".
    EXPECT_EQ(SettingsScreenModel::sectionOrder(true),
              (QStringList{"profile", "addons", "trakt", "subtitles", "playback", "security", "data", "about"}));
    EXPECT_EQ(SettingsScreenModel::sectionOrder(false),
              (QStringList{"profile", "addons", "subtitles", "playback", "security", "data", "about"}));

    SettingsRig rig; // the test process configures the Trakt client
    SettingsScreenModel screen;
    screen.setApp(rig.app.get());
    EXPECT_TRUE(screen.traktShown());
    EXPECT_EQ(screen.sections(), SettingsScreenModel::sectionOrder(true));
}

TEST(SettingsScreenModel, EditOpensTheActiveProfileAndSwitchLeavesForTheGate)
{
    SettingsRig rig;
    ProfileStore& profiles = rig.env().profiles();
    const QString noor = profiles.create("نور", "star.fill", 0x8E44AD, false, std::nullopt).id;
    rig.app->activateProfile(noor);
    // A playback target is set here so the switch step can show that leaving for the gate also
    // drops playback.
    rig.app->setPlayback(PlaybackTarget::direct(QUrl("https://media.example/a.m3u8")));

    SettingsScreenModel screen;
    screen.setApp(rig.app.get());
    EXPECT_TRUE(screen.editingProfileId().isEmpty());
    // editProfile opens the editor on the active profile's id, and editorClosed clears it back to
    // empty.
    screen.editProfile();
    EXPECT_EQ(screen.editingProfileId(), noor);
    screen.editorClosed();
    EXPECT_TRUE(screen.editingProfileId().isEmpty());

    screen.openTrakt();
    EXPECT_TRUE(screen.showTrakt());
    screen.closeTrakt();
    EXPECT_FALSE(screen.showTrakt());

    // Switching profile sends the app to the gate and clears both playback and the active profile.
    screen.switchProfile();
    EXPECT_EQ(rig.app->rootState(), VezlApp::RootState::gate);
    EXPECT_FALSE(rig.app->playback());
    EXPECT_FALSE(rig.app->profile());
}

TEST(ProfileCardModel, ShowsTheActiveRecordAndFollowsEdits)
{
    SettingsRig rig;
    ProfileStore& profiles = rig.env().profiles();
    ProfileCardModel card;
    card.setEnv(&rig.env());
    QSignalSpy changed(&card, &ProfileCardModel::changed);

    const ProfileRecord kids = *profiles.profile("kids");
    rig.app->activateProfile(kids.id);
    // The check is at least one rather than exactly one, because activation may emit changed more
    // than once.
    EXPECT_GE(changed.size(), 1);
    EXPECT_EQ(card.name(), kids.name);
    EXPECT_EQ(card.symbol(), kids.avatarSymbol);
    EXPECT_TRUE(card.isKids());
    // Only the low 24 bits of colorHex become the RGB colour, so any bits stored above them are
    // dropped.
    EXPECT_EQ(card.color(), QColor::fromRgb(kids.colorHex & 0xFFFFFF));

    // An edit made in the editor sheet shows at once.
    ProfileRecord edited = kids;
    edited.name = "صغار";
    edited.colorHex = 0x123456;
    edited.avatarSymbol = "pawprint.fill";
    profiles.update(edited);
    EXPECT_EQ(card.name(), "صغار");
    EXPECT_EQ(card.symbol(), "pawprint.fill");
    EXPECT_EQ(card.color(), QColor(0x12, 0x34, 0x56));

    // Without a profile record: the grey-blue disc with a person and a dash.
    ProfileCardModel none;
    EXPECT_FALSE(none.hasProfile());
    EXPECT_EQ(none.name(), "—");
    EXPECT_EQ(none.symbol(), "person.fill");
    EXPECT_EQ(none.color(), QColor(0x37, 0x47, 0x4F));
    EXPECT_FALSE(none.isKids());
}

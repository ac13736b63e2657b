/*
 * Tests the two code sheets of the profile screens: one sets a four-digit lock code by asking for
 * it twice, the other unlocks a locked profile. Each takes a whole code through complete() and
 * reports through signals and error(). The unlock sheet is given an environment and a profile id,
 * checks codes against the profile store, and refuses a profile for a while after repeated misses,
 * timed by the test clock.
 */
#include "app/Screens/Profiles/ProfileMessages.h"
#include "app/Screens/Profiles/PinSetModel.h"
#include "app/Screens/Profiles/ProfileUnlockModel.h"
#include "tests/app/App/TestAppParts.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace vezl;

TEST(PinSetModel, TakesTheCodeTwiceAndStartsOverOnAMismatch)
{
    PinSetModel sheet;
    QSignalSpy set(&sheet, &PinSetModel::codeSet);
    EXPECT_FALSE(sheet.confirming());
    EXPECT_EQ(sheet.title(), "إنشاء رمز القفل");
    EXPECT_EQ(sheet.prompt(), "اختر رمزاً من 4 أرقام");

    // The first code is only remembered and moves the sheet to confirming. 1243 differs, so the
    // sheet starts over with the mismatch message and no codeSet.
    sheet.complete("1234");
    EXPECT_TRUE(sheet.confirming());
    EXPECT_EQ(sheet.title(), "تأكيد رمز القفل");
    EXPECT_EQ(sheet.prompt(), "أعد إدخال الرمز للتأكيد");
    sheet.complete("1243");
    EXPECT_FALSE(sheet.confirming());
    EXPECT_EQ(sheet.title(), "إنشاء رمز القفل");
    EXPECT_EQ(sheet.error(), CodeMessages::mismatch());
    EXPECT_TRUE(set.isEmpty());

    // On a fresh try the first complete clears the message, and the matching second one emits
    // codeSet with the code.
    sheet.complete("0070");
    EXPECT_TRUE(sheet.error().isEmpty()); // the first step of a new try clears the message
    sheet.complete("0070");
    ASSERT_EQ(set.size(), 1);
    EXPECT_EQ(set.at(0).at(0).toString(), "0070");

    PinSetModel other;
    other.complete("12a4"); // never four digits: refused, nothing remembered
    EXPECT_FALSE(other.confirming());
    EXPECT_FALSE(other.error().isEmpty());
}

namespace {
// Members initialise in declaration order: parts, then the app made from them, then the store
// taken from the app's environment.
struct UnlockFixture : ::testing::Test {
    test::TestAppParts parts;
    std::unique_ptr<VezlApp> app = parts.makeApp();
    ProfileStore& store = app->env()->profiles();

    QString lockedProfile(const QString& name, const QString& code)
    {
        // Creates a profile locked with code and returns its id.
        return store.create(name, "star.fill", 0x336699, false, code).id;
    }
};
} // namespace

TEST_F(UnlockFixture, TheRightCodeUnlocksAWrongOneKeepsTheSheetWithAMessage)
{
    const QString id = lockedProfile("سارة", "0420");
    ProfileUnlockModel sheet;
    sheet.setEnv(app->env());
    sheet.setProfileId(id);
    QSignalSpy unlocked(&sheet, &ProfileUnlockModel::unlocked);

    // A wrong code only sets the wrongCode message; the sheet stays usable, and the right code
    // emits unlocked once.
    sheet.complete("0421");
    EXPECT_EQ(sheet.error(), CodeMessages::wrongCode());
    sheet.complete("0042");
    EXPECT_EQ(sheet.error(), CodeMessages::wrongCode());
    EXPECT_TRUE(unlocked.isEmpty());
    sheet.complete("0420");
    EXPECT_EQ(unlocked.size(), 1);
}

TEST_F(UnlockFixture, FiveWrongCodesRefuseEntryForThirtySecondsOnThatProfileOnly)
{
    const QString id = lockedProfile("سارة", "2468");
    const QString other = lockedProfile("علي", "1357");
    ProfileUnlockModel sheet;
    sheet.setEnv(app->env());
    sheet.setProfileId(id);
    QSignalSpy unlocked(&sheet, &ProfileUnlockModel::unlocked);
    // Four misses each give wrongCode; the fifth switches the message to lockedOut.
    for (int i = 0; i < 4; ++i) {
        sheet.complete("1111");
        EXPECT_EQ(sheet.error(), CodeMessages::wrongCode()) << i;
    }
    sheet.complete("1111");
    EXPECT_EQ(sheet.error(), CodeMessages::lockedOut());
    sheet.complete("2468"); // the right code is refused while the lock holds
    EXPECT_EQ(sheet.error(), CodeMessages::lockedOut());
    EXPECT_TRUE(unlocked.isEmpty());

    // The lockout belongs to the failing profile: another profile's sheet unlocks at once.
    ProfileUnlockModel otherSheet;
    otherSheet.setEnv(app->env());
    otherSheet.setProfileId(other);
    QSignalSpy otherUnlocked(&otherSheet, &ProfileUnlockModel::unlocked);
    otherSheet.complete("1357");
    EXPECT_EQ(otherUnlocked.size(), 1);

    // The lock lasts 30 s of the test clock from the fifth miss. At 29 s the right code is still
    // refused; at 30 s it unlocks and clears the message.
    parts.clock.advance(std::chrono::seconds(29));
    sheet.complete("2468");
    EXPECT_TRUE(unlocked.isEmpty());
    parts.clock.advance(std::chrono::seconds(1));
    sheet.complete("2468");
    EXPECT_EQ(unlocked.size(), 1);
    EXPECT_TRUE(sheet.error().isEmpty());
}

/*
 * Drives LockModel against a test app whose clock the fixture controls. start() chooses between
 * setting a new code and asking for the stored one, and complete() acts on each code entered. Each
 * test reads the outcome from the lock's mode, title, prompt and error, from a spy on the unlocked
 * signal, and from the prefs that hold the code and the unlock deadline.
 */
#include "app/Data/Persistence/CodeHash.h"
#include "app/Screens/Profiles/ProfileMessages.h"
#include "app/Screens/Profiles/LockModel.h"
#include "tests/app/App/TestAppParts.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <chrono>

using namespace vezl;

namespace {
struct LockFixture : ::testing::Test {
    test::TestAppParts parts;
    std::unique_ptr<VezlApp> app = parts.makeApp();
    PrefsStore& prefs = app->env()->prefs();
    LockModel lock;
    // Declared after lock because members start in declaration order, so the lock already exists
    // when the spy attaches to it.
    QSignalSpy unlocked{&lock, &LockModel::unlocked};

    // Every test relies on the lock seeing this app's prefs and clock, so the environment is set
    // before any start().
    LockFixture() { lock.setEnv(app->env()); }
    // Seconds since the epoch, as a double, from the test clock. This is the unit of
    // unlockedUntil(), so a deadline twelve hours ahead is now() + 43200 (12 × 3600).
    double now() const { return std::chrono::duration<double>(parts.clock.wallNow().time_since_epoch()).count(); }
    void enter(std::initializer_list<const char*> codes)
    {
        // Each code goes to complete() in turn, as if typed one after another.
        for (const char* code : codes) lock.complete(QString::fromLatin1(code));
    }
};
} // namespace

TEST_F(LockFixture, WithoutACodeTheSameCodeTwiceStoresItsHashAndOpensForTwelveHours)
{
    lock.start();
    EXPECT_EQ(lock.mode(), LockModel::Mode::setNew);
    EXPECT_EQ(lock.title(), "إنشاء رمز دخول");
    EXPECT_EQ(lock.prompt(), "اختر رمزاً من 4 أرقام");

    enter({"1234", "4321"}); // two different codes: back to the first step with a message
    EXPECT_EQ(lock.mode(), LockModel::Mode::setNew);
    EXPECT_EQ(lock.error(), CodeMessages::mismatch());
    EXPECT_FALSE(prefs.hasPinCode());

    // A fresh first code after the mismatch moves on to the confirm step and clears the message.
    lock.complete("0907");
    EXPECT_EQ(lock.mode(), LockModel::Mode::confirmNew);
    EXPECT_EQ(lock.title(), "تأكيد رمز الدخول");
    EXPECT_TRUE(lock.error().isEmpty());
    lock.complete("0907");
    EXPECT_EQ(unlocked.size(), 1);
    ASSERT_TRUE(prefs.pinCode());
    EXPECT_TRUE(CodeHash::isHash(*prefs.pinCode()));
    // The stored value must not hold the code in plain text, only a hash that verify accepts.
    EXPECT_FALSE(prefs.pinCode()->contains("0907"));
    EXPECT_TRUE(CodeHash::verify("0907", *prefs.pinCode()));
    EXPECT_DOUBLE_EQ(prefs.unlockedUntil(), now() + 43200);
    // What is on disk is the hash as well.
    EXPECT_EQ(app->env()->standardDefaults().string("pin_code"), prefs.pinCode());
}

TEST_F(LockFixture, StartUpOpensAtOnceOnlyWhileTheUnlockTimeLiesAheadAndActsOnce)
{
    // A plain, unhashed stored code; later tests show the lock still accepts it when entered.
    prefs.setPinCode(QString("5555"));
    prefs.setUnlockedUntil(now()); // exactly now counts as locked
    lock.start();
    EXPECT_EQ(lock.mode(), LockModel::Mode::unlock);
    EXPECT_EQ(lock.title(), "أدخل رمز الدخول");
    EXPECT_TRUE(lock.prompt().isEmpty());
    EXPECT_TRUE(unlocked.isEmpty());

    // A second model, because the first has already run its start-up step. A deadline one second
    // ahead opens this one at once.
    LockModel ahead;
    ahead.setEnv(app->env());
    QSignalSpy aheadUnlocked(&ahead, &LockModel::unlocked);
    prefs.setUnlockedUntil(now() + 1);
    ahead.start();
    ahead.start(); // shown again: the start-up step does not run twice
    EXPECT_EQ(aheadUnlocked.size(), 1);
}

TEST_F(LockFixture, AWrongCodeKeepsTheModeAndTheRightOneOpens)
{
    prefs.setPinCode(QString("2580"));
    lock.start();
    lock.complete("2581");
    EXPECT_EQ(lock.mode(), LockModel::Mode::unlock);
    EXPECT_EQ(lock.error(), CodeMessages::wrongCode());
    EXPECT_TRUE(unlocked.isEmpty());
    lock.complete("2580");
    EXPECT_TRUE(lock.error().isEmpty());
    EXPECT_EQ(unlocked.size(), 1);
    EXPECT_DOUBLE_EQ(prefs.unlockedUntil(), now() + 43200);
    EXPECT_NE(app->rootState(), VezlApp::RootState::locked);
}

TEST_F(LockFixture, FiveWrongCodesRefuseEntryForThirtySecondsWithAMessageThatSaysSo)
{
    prefs.setPinCode(QString("2580"));
    lock.start();
    // Four wrong codes still give the plain wrong-code message; the fifth turns on the lockout.
    enter({"0000", "0001", "0002", "0003"});
    EXPECT_EQ(lock.error(), CodeMessages::wrongCode());
    lock.complete("0004");
    EXPECT_EQ(lock.error(), CodeMessages::lockedOut());
    // Even the right code is refused while the lockout lasts.
    lock.complete("2580");
    EXPECT_EQ(lock.error(), CodeMessages::lockedOut());
    EXPECT_TRUE(unlocked.isEmpty());
    // Moving the test clock 30 seconds ends the lockout without any real wait.
    parts.clock.advance(std::chrono::seconds(30));
    lock.complete("2580");
    EXPECT_EQ(unlocked.size(), 1);
}

TEST_F(LockFixture, ACodeRemovedAfterStartAnswersEveryCodeAsWrong)
{
    prefs.setPinCode(QString("2580"));
    lock.start();
    // The lock stays in unlock mode but has nothing left to compare against.
    prefs.setPinCode(std::nullopt);
    lock.complete("2580");
    EXPECT_EQ(lock.error(), CodeMessages::wrongCode());
    EXPECT_TRUE(unlocked.isEmpty());
}

/*
 * Tests how numeric lock codes are entered and guarded. CodeInput::parse accepts exactly four
 * digits from the ASCII, Arabic-Indic or Eastern Arabic-Indic ranges, turns them into ASCII, and
 * refuses anything else with one message. CodeLockout counts wrong entries per name against a fake
 * clock and locks a name for lockSpan after maxFailures in a row; while a name is locked, the
 * comparison is never called. The last two tests check that PrefsStore's app code and
 * ProfileStore's per-profile codes each lock this way, and that a missing code counts no failures.
 */
#include "app/Data/Persistence/CodeInput.h"
#include "app/Data/Persistence/CodeLockout.h"
#include "app/Data/Persistence/PrefsStore.h"
#include "app/Data/Persistence/ProfileStore.h"
#include "tests/app/Data/Persistence/StoreFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace vezl;
using namespace vezl::test;
using namespace std::chrono_literals;

TEST(CodeInput, TakesFourDigitsOfAnyArabicFormAndRefusesTheRest)
{
    struct Case {
        QString text;
        // The expected code in ASCII digits, or nullopt when parse must refuse.
        std::optional<QString> code;
    };
    // The edge rows: characters just outside either digit range, digits of other scripts, spaces
    // anywhere, and lengths of three or five are all refused, while digit forms may mix within one
    // code.
    const Case cases[] = {
        {"2580", QString("2580")},
        {"0000", QString("0000")},
        {QString::fromUtf8("٢٥٨٠"), QString("2580")}, // Arabic-Indic
        {QString::fromUtf8("۲۵۸۰"), QString("2580")}, // Eastern Arabic-Indic
        {QString::fromUtf8("١۲3٠"), QString("1230")}, // mixed forms
        {QString::fromUtf8("٩۹9٠"), QString("9990")}, // the last digit of each range
        {"258", std::nullopt},
        {"25801", std::nullopt},
        {"", std::nullopt},
        {" 2580", std::nullopt},
        {"2580 ", std::nullopt},
        {"25 8", std::nullopt},
        {"25a0", std::nullopt},
        {"-258", std::nullopt},
        {QString::fromUtf8("٢٥٨"), std::nullopt},
        {QString::fromUtf8("２５８０"), std::nullopt},  // fullwidth digits
        {QString::fromUtf8("२५८०"), std::nullopt},      // Devanagari digits
        {QString::fromUtf8("٢٥٨\u066B"), std::nullopt}, // Arabic decimal separator
        {QString::fromUtf8("\u06EF٥٨٠"), std::nullopt}, // just below the Persian digits
        {QString::fromUtf8("٥٨٠\u066A"), std::nullopt}, // just above the Arabic digits
    };
    for (const auto& c : cases) {
        const CodeInput input = CodeInput::parse(c.text);
        EXPECT_EQ(input.code, c.code) << c.text.toStdString();
        // A code and an error never come together: success leaves the error empty, and refusal
        // sets the fixed message.
        if (c.code) {
            EXPECT_TRUE(input.error.isEmpty()) << c.text.toStdString();
        } else {
            EXPECT_EQ(input.error, CodeInput::refusalMessage()) << c.text.toStdString();
        }
    }
    // Pins the refusal text, so changing the shown message breaks this test.
    EXPECT_EQ(CodeInput::refusalMessage(), QString::fromUtf8("أدخل رمزاً من 4 أرقام"));
}

TEST(CodeLockout, FiveWrongEntriesInARowLockTheCodeForThirtySeconds)
{
    // One step: wait `wait`, then enter a right or wrong code under `name`.
    struct Step {
        std::chrono::nanoseconds wait;
        const char* name;
        bool right;
        // accepted is what attempt returns; compared is whether the comparison callback ran.
        bool accepted;
        bool compared;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // wrong is an immediate wrong entry that is compared and refused; refused is a right code
    // rejected without comparing, which shows a lock is active.
    const Step wrong{0s, "app", false, false, true};
    const Step refused{0s, "app", true, false, false};
    // 29 s plus 999 ms is 1 ms short of the 30 s lock, so the right code is still not compared; at
    // exactly 30 s it is. When a lock ends the count starts again, so four more wrong entries do
    // not lock but five do. Failures never expire with time, as the 40 s gaps show.
    const Case cases[] = {
        {"four wrong entries leave the code open", {wrong, wrong, wrong, wrong, {0s, "app", true, true, true}}},
        {"the fifth wrong entry locks; during the lock nothing is compared, not even the right code",
         {wrong,
          wrong,
          wrong,
          wrong,
          wrong,
          refused,
          {29s, "app", false, false, false},
          {999ms, "app", true, false, false}}},
        {"the lock ends after thirty seconds", {wrong, wrong, wrong, wrong, wrong, {30s, "app", true, true, true}}},
        {"after a lock ends a wrong entry does not lock again at once",
         {wrong,
          wrong,
          wrong,
          wrong,
          wrong,
          {30s, "app", false, false, true},
          wrong,
          wrong,
          wrong,
          {0s, "app", true, true, true}}},
        {"after a lock ends five more wrong entries lock again",
         {wrong, wrong, wrong, wrong, wrong, {30s, "app", false, false, true}, wrong, wrong, wrong, wrong, refused}},
        {"a right entry starts the count again",
         {wrong,
          wrong,
          wrong,
          wrong,
          {0s, "app", true, true, true},
          wrong,
          wrong,
          wrong,
          wrong,
          {0s, "app", true, true, true}}},
        {"wrong entries spread over time still count in a row",
         {{0s, "app", false, false, true},
          {40s, "app", false, false, true},
          {40s, "app", false, false, true},
          {40s, "app", false, false, true},
          {40s, "app", false, false, true},
          refused}},
        {"each code is counted on its own",
         {wrong,
          wrong,
          wrong,
          wrong,
          {0s, "p_1", false, false, true},
          {0s, "p_1", false, false, true},
          wrong,
          {0s, "p_1", true, true, true},
          {0s, "p_2", true, true, true},
          refused}},
    };
    for (const auto& c : cases) {
        // A fresh clock and lockout for each case keep counts from carrying between cases.
        plat::FakeClock clock;
        CodeLockout lockout(clock);
        int index = 0;
        for (const auto& step : c.steps) {
            clock.advance(step.wait);
            bool compared = false;
            // The callback records that it ran; attempt decides whether to call it at all.
            const bool accepted = lockout.attempt(step.name, [&] {
                compared = true;
                return step.right;
            });
            EXPECT_EQ(accepted, step.accepted) << c.what << ", step " << index;
            EXPECT_EQ(compared, step.compared) << c.what << ", step " << index;
            ++index;
        }
    }
}

TEST(CodeLockout, ReportsTheLockAndForgetsACode)
{
    plat::FakeClock clock;
    CodeLockout lockout(clock);
    // Exactly maxFailures failures lock; before the last one the code is still open.
    for (int i = 0; i < CodeLockout::maxFailures; ++i) {
        EXPECT_FALSE(lockout.isLocked("p_1"));
        lockout.attempt("p_1", [] { return false; });
    }
    EXPECT_TRUE(lockout.isLocked("p_1"));
    EXPECT_FALSE(lockout.isLocked("p_2"));
    // 1 ms before lockSpan ends the lock still holds; forget clears it at once, so the next right
    // entry is accepted.
    clock.advance(CodeLockout::lockSpan - 1ms);
    EXPECT_TRUE(lockout.isLocked("p_1"));
    lockout.forget("p_1");
    EXPECT_FALSE(lockout.isLocked("p_1"));
    EXPECT_TRUE(lockout.attempt("p_1", [] { return true; }));
}

TEST(CodeLockout, TheApplicationCodeLocksAfterFiveWrongEntries)
{
    Machine m;
    PrefsStore prefs(*m.standard, m.cloud, nullptr, m.clock);
    // Without a code there is nothing to guess: no entry counts.
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(prefs.verifyPinCode("0000"));
    EXPECT_FALSE(prefs.isPinCodeLocked());

    prefs.setPinCode(QString("2580"));
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(prefs.verifyPinCode("1111"));
    EXPECT_TRUE(prefs.isPinCodeLocked());
    // While locked, even the right code fails.
    EXPECT_FALSE(prefs.verifyPinCode("2580"));
    m.clock.advance(30s);
    EXPECT_FALSE(prefs.isPinCodeLocked());
    EXPECT_TRUE(prefs.verifyPinCode("2580"));
}

TEST(CodeLockout, EachProfilesCodeLocksOnItsOwn)
{
    Machine m;
    ProgressRepository progress(*m.standard, m.group.get(), m.cloud, m.clock);
    WatchlistRepository watchlist(*m.standard, m.cloud, m.clock);
    ProfileStore profiles(*m.standard, m.cloud, progress, watchlist, m.clock);
    // Each profile has its own code, and their ids key separate lockout counts.
    const auto first = profiles.create("أ", "star.fill", 0x7541BB, false, QString("1234"));
    const auto second = profiles.create("ب", "star.fill", 0x7541BB, false, QString("5678"));

    for (int i = 0; i < 5; ++i) EXPECT_FALSE(profiles.verifyPin(first.id, "0000"));
    EXPECT_TRUE(profiles.isPinLocked(first.id));
    EXPECT_FALSE(profiles.verifyPin(first.id, "1234"));
    EXPECT_FALSE(profiles.isPinLocked(second.id));
    EXPECT_TRUE(profiles.verifyPin(second.id, "5678"));
    // A profile without a code counts nothing.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(profiles.verifyPin("you", "0000"));
    EXPECT_FALSE(profiles.isPinLocked("you"));

    // Thirty seconds end the first profile's lock.
    m.clock.advance(30s);
    EXPECT_TRUE(profiles.verifyPin(first.id, "1234"));
}

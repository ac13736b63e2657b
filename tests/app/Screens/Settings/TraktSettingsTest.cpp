/*
 * Checks linking a sync account through the device-code flow. The sheet asks a local HTTP server
 * for a code and polls the token endpoint until it gets tokens or a final status. It then fetches
 * the user name, and the card on the settings screen mirrors the link. TraktRigBase serves the
 * code and user endpoints, and each test scripts the token answers before opening the sheet. Copy
 * feedback runs on an injected FakeScheduler. Unlinking revokes the token and deletes the
 * profile's stored secret, which a second SecretStore over the same folder reads back.
 */
#include "app/Data/Trakt/TraktAuth.h"
#include "app/Screens/Settings/TraktCardModel.h"
#include "app/Screens/Settings/TraktSheetModel.h"
#include "tests/app/Screens/Settings/SettingsRig.h"

#include "platform/Dispatch/FakeScheduler.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QSignalSpy>

using namespace vezl;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

std::string deviceCode(int expiresIn)
{
    // Uses a one-second poll interval, while expiresIn sets how long the code lasts, so a value of
    // 1 lets the expiry case end quickly.
    return R"({"device_code":"DEV-1","user_code":"AB12CD34","verification_url":"https://elsewhere.example/activate","expires_in":)" +
        std::to_string(expiresIn) + R"(,"interval":1})";
}

HttpAnswer json(std::string body, int status = 200)
{
    // The status is 200 unless given. The tests use 400 for a code not yet approved, and 410 or
    // 418 for final answers.
    return HttpAnswer::bytes(std::move(body), "application/json").withStatus(status);
}

// Tokens issued now (the account link refreshes tokens near their end).
std::string tokens()
{
    // created_at uses the wall clock rather than the rig's fake clock, so the tokens look freshly
    // issued with 7776000 seconds (90 days) left.
    const long long now = QDateTime::currentSecsSinceEpoch();
    return R"({"access_token":"ACC","refresh_token":"REF","expires_in":7776000,"created_at":)" + std::to_string(now) +
        R"(,"token_type":"bearer","scope":"public"})";
}

// The settings screen over a Trakt stand-in that hands out device codes and answers polls as
// the test scripts them.
struct TraktRigBase : SettingsRig {
    TraktCardModel card;
    TraktSheetModel sheet;
    // The spy exists from construction, so it counts every done signal the sheet emits during a
    // test.
    QSignalSpy done{&sheet, &TraktSheetModel::done};

    explicit TraktRigBase(int expiresIn = 30)
    {
        trakt.serve("/oauth/device/code", json(deviceCode(expiresIn)));
        trakt.serve("/users/me", json(R"({"username":"sam_1"})"));
        card.setEnv(&env());
        sheet.setEnv(&env());
    }
    std::size_t codeRequests() const { return trakt.requests("/oauth/device/code").size(); }
    std::size_t polls() const { return trakt.requests("/oauth/device/token").size(); }
    void openUntilPending()
    {
        // appear starts a link, and the wait lasts until a code has arrived and polling has begun.
        sheet.appear();
        ASSERT_TRUE(waitUntil([&] { return sheet.state() == "pending"; }));
    }
    void link()
    {
        // Tokens are served on the first poll. The wait then covers both the linked state and the
        // sync a new link starts, so later sync requests are counted from a settled state.
        trakt.serve("/oauth/device/token", json(tokens()));
        openUntilPending();
        ASSERT_TRUE(waitUntil([&] { return sheet.state() == "linked"; }, 15s));
        ASSERT_TRUE(waitUntil([&] { return !card.syncing(); }, 15s)); // the sync a new link starts
    }
};

} // namespace

TEST(TraktSheetModel, OpeningStartsOneLinkThroughPendingToLinked)
{
    TraktRigBase rig;
    // enqueue answers the first poll once with 400, and serve answers every later poll with
    // tokens, so at least two polls must happen.
    rig.trakt.enqueue("/oauth/device/token", json("{}", 400)); // not yet approved
    rig.trakt.serve("/oauth/device/token", json(tokens()));
    EXPECT_EQ(rig.sheet.state(), "unlinked"); // the preparing view
    EXPECT_FALSE(rig.card.linked());
    EXPECT_EQ(rig.card.note(), "اربط حساب Trakt لتسجيل مشاهداتك ومزامنة قائمتك.");
    rig.openUntilPending();
    EXPECT_EQ(rig.sheet.userCode(), "AB12CD34");
    EXPECT_FALSE(rig.card.linked()); // a pending code is not linked
    EXPECT_EQ(rig.sheet.openTitle(), "فتح trakt.tv/activate");

    // Shown again while the code waits: the same code, no second link.
    TraktSheetModel again;
    again.setEnv(&rig.env());
    // A second sheet shown while the first code waits gets the same code, and the server still
    // sees only one code request.
    again.appear();
    EXPECT_EQ(again.userCode(), "AB12CD34");

    ASSERT_TRUE(waitUntil([&] { return rig.sheet.state() == "linked"; }, 15s));
    EXPECT_GE(rig.polls(), 2u);
    EXPECT_EQ(rig.codeRequests(), 1u);
    EXPECT_EQ(rig.sheet.username(), "sam_1");
    EXPECT_TRUE(rig.card.linked());
    EXPECT_EQ(rig.card.username(), "sam_1");
    EXPECT_EQ(rig.card.note(), "المشاهدات وقائمتي تُزامَن مع حسابك، ويُسجَّل ما تشاهده لحظياً.");
    EXPECT_TRUE(rig.done.isEmpty()); // the sheet stays open on the linked view
}

TEST(TraktSheetModel, ExpiryAndDenialReturnToThePreparingViewWithoutANewLink)
{
    const struct {
        const char* what;
        int expiresIn;
        int pollStatus;
    } cases[] = {
        {"expired", 1, 400},
        {"denied", 30, 418},
        {"gone", 30, 410},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TraktRigBase rig(c.expiresIn);
        // The expired case lets the one-second code run out under 400 answers, while 418 and 410
        // end polling at once. Each case returns to unlinked with the code cleared, and no new
        // code is requested within another 100 ms.
        rig.trakt.serve("/oauth/device/token", json("{}", c.pollStatus));
        rig.openUntilPending();
        ASSERT_TRUE(waitUntil([&] { return rig.sheet.state() == "unlinked"; }, 15s));
        EXPECT_TRUE(rig.sheet.userCode().isEmpty());
        spinFor(100ms);
        EXPECT_EQ(rig.codeRequests(), 1u);
        EXPECT_TRUE(rig.done.isEmpty());
        EXPECT_FALSE(rig.card.linked());
    }
}

TEST(TraktSheetModel, ClosingCancelsAPendingLink)
{
    TraktRigBase rig;
    rig.trakt.serve("/oauth/device/token", json("{}", 400));
    rig.openUntilPending();
    // close emits done once, returns to unlinked and stops polling, so no poll arrives in the next
    // 1.5 seconds, which is longer than the one-second interval.
    rig.sheet.close();
    EXPECT_EQ(rig.done.size(), 1);
    EXPECT_EQ(rig.sheet.state(), "unlinked");
    const std::size_t polled = rig.polls();
    spinFor(1500ms);
    EXPECT_EQ(rig.polls(), polled);
}

TEST(TraktSheetModel, CopyPutsTheCodeOnTheClipboardAndEachPressResetsTwoSecondsLater)
{
    TraktRigBase rig;
    plat::FakeScheduler scheduler;
    rig.sheet.setScheduler(scheduler);
    rig.trakt.serve("/oauth/device/token", json("{}", 400));
    rig.openUntilPending();
    // The clipboard is preset to other text, so reading the code back proves the copy wrote it.
    QGuiApplication::clipboard()->setText("something else");
    rig.sheet.copyCode();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "AB12CD34");
    EXPECT_TRUE(rig.sheet.copied());
    EXPECT_EQ(rig.sheet.copySymbol(), "checkmark");
    // The first press is at 0 and the second at 1 s. At 1.999 s copied still holds, and at 2 s,
    // two seconds after the first press, it resets, so the second press does not push the reset
    // back.
    scheduler.advance(1s);
    rig.sheet.copyCode(); // a second press a second later
    scheduler.advance(999ms);
    spinFor(20ms);
    EXPECT_TRUE(rig.sheet.copied());
    scheduler.advance(1ms); // two seconds after the first press
    EXPECT_TRUE(waitUntil([&] { return !rig.sheet.copied(); }));
    EXPECT_EQ(rig.sheet.copySymbol(), "doc.on.doc");

    // A sheet closed before its reset comes is never touched by it.
    auto closed = std::make_unique<TraktSheetModel>();
    closed->setEnv(&rig.env());
    closed->setScheduler(scheduler);
    closed->copyCode();
    closed.reset();
    scheduler.advance(3s);
    spinFor(20ms);
    rig.sheet.close();
}

TEST(TraktSheetModel, SyncNowAndUnlink)
{
    TraktRigBase rig;
    rig.link();
    EXPECT_TRUE(rig.sheet.lastSyncText().isEmpty() || rig.sheet.lastSyncText().startsWith("آخر مزامنة: "));
    EXPECT_EQ(rig.sheet.syncTitle(), "مزامنة الآن");
    // Counting last_activities requests first lets each sync now, from the card and then from the
    // sheet, show as exactly one more request.
    const std::size_t before = rig.trakt.requests("/sync/last_activities").size();
    rig.card.syncNow();
    ASSERT_TRUE(rig.trakt.waitForRequests("/sync/last_activities", before + 1, 10s));
    ASSERT_TRUE(waitUntil([&] { return !rig.sheet.syncing(); }, 15s));
    rig.sheet.syncNow();
    ASSERT_TRUE(rig.trakt.waitForRequests("/sync/last_activities", before + 2, 10s));
    ASSERT_TRUE(waitUntil([&] { return !rig.sheet.syncing(); }, 15s));

    // The profile id is read before unlinking, since it names the secret key that is checked
    // afterwards.
    const QString profile = rig.env().trakt().auth().profileID();
    rig.sheet.unlink();
    EXPECT_EQ(rig.done.size(), 1);
    EXPECT_EQ(rig.sheet.state(), "unlinked");
    EXPECT_FALSE(rig.card.linked());
    EXPECT_TRUE(rig.trakt.waitForRequests("/oauth/revoke", 1, 10s));
    // The profile's stored tokens are gone.
    plat::SecretStore::Options options;
    options.useKeyring = false;
    options.fallbackFolder = rig.folder.filePath(QStringLiteral("secrets"));
    plat::SecretStore reader(options);
    EXPECT_TRUE(waitUntil([&] {
        auto read = startCapture(reader.read(TraktAuth::secretKey(profile)));
        waitUntil([&] { return read->done; });
        return read->value && !*read->value;
    }));
    EXPECT_FALSE(profile.isEmpty());
}

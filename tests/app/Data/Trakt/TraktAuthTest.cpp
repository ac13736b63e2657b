/*
 * Checks TraktAuth: the device sign-in, with its polling pace and its endings; token refresh and
 * when it happens; and unlinking, revocation and storage kept per profile. DeviceLink extends
 * TraktRig, which supplies a loopback server, a manual scheduler, a secrets store and the auth
 * object. Polling only moves when a test advances the scheduler, and the tests then wait for the
 * server's request count. Several tests also capture the log and require that no token, code or
 * client secret appears in it.
 */
#include "app/Data/Trakt/TraktAuth.h"
#include "app/Data/Trakt/TraktError.h"
#include "tests/app/Data/Trakt/TraktTestKit.h"

#include <gtest/gtest.h>

using namespace vezl;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

// expires_in 30 with interval 2 lets exactly 15 polls fit before the deadline, which the
// never-approved case below relies on.
const std::string kDeviceCode =
    R"({"device_code":"DEVICE-SECRET-CODE","user_code":"USER-4321","verification_url":"https://trakt.tv/activate","expires_in":30,"interval":2})";
const QString kProfile = QStringLiteral("p1");

// Counts onLinked calls, serves the device code and the user, and activates profile p1 before any
// test starts a link.
struct DeviceLink : TraktRig {
    int linkedCalls = 0;
    DeviceLink()
    {
        auth->onLinked = [this] { ++linkedCalls; };
        server.serve("/oauth/device/code", jsonAnswer(kDeviceCode));
        server.serve("/users/me", jsonAnswer(R"({"username":"sam"})"));
        run(auth->activate(kProfile));
    }
    // Lets the next sleep end and waits for poll number `n`.
    bool pollNumber(std::size_t n, std::chrono::milliseconds interval)
    {
        // Advancing before the poll's sleep is scheduled would move the clock with nothing
        // waiting, and the poll would never fire.
        if (!waitUntil([&] { return scheduler.pendingCount() > 0; }, 5s)) return false;
        scheduler.advance(interval);
        // `n` is the total count of token requests so far, not the count since the last call.
        return server.waitForRequests("/oauth/device/token", n, 5s);
    }
    void startAndWaitForCode()
    {
        auth->startDeviceLink();
        ASSERT_TRUE(waitUntil([&] { return auth->state().isPending(); }));
    }
};

} // namespace

// Two queued answers, pending then slow-down, are used before the standing token answer.
TEST(TraktAuth, DeviceLinkThroughPendingAndSlowDown)
{
    LogCapture log;
    DeviceLink rig;
    rig.server.enqueue("/oauth/device/token", jsonAnswer("{}", 400));
    rig.server.enqueue("/oauth/device/token", jsonAnswer("{}", 429));
    rig.server.serve("/oauth/device/token",
                     jsonAnswer(tokenJson("ACCESS-SECRET", "REFRESH-SECRET", 7776000, 1'767'225'600)));

    rig.startAndWaitForCode();
    EXPECT_EQ(rig.auth->state().code->userCode, QStringLiteral("USER-4321"));
    ASSERT_TRUE(rig.pollNumber(1, 2s));
    ASSERT_TRUE(rig.pollNumber(2, 2s));
    // After the slow-down answer the pause is one second longer.
    ASSERT_TRUE(waitUntil([&] { return rig.scheduler.pendingCount() > 0; }));
    // After the slow-down the pause grows from 2 s to 3 s, so 2 s brings no third poll and 1 s
    // more does.
    rig.scheduler.advance(2s);
    spinFor(50ms);
    EXPECT_EQ(rig.server.requests("/oauth/device/token").size(), 2u);
    ASSERT_TRUE(rig.pollNumber(3, 1s));

    ASSERT_TRUE(waitUntil([&] { return rig.auth->state().isLinked(); }));
    EXPECT_EQ(rig.auth->state().username, QStringLiteral("sam"));
    EXPECT_EQ(rig.linkedCalls, 1);
    const auto stored = rig.stored(kProfile);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->accessToken, QStringLiteral("ACCESS-SECRET"));
    // The expiry is (created_at + expires_in) × 1000 ms, here (1 767 225 600 + 7 776 000) × 1000.
    EXPECT_EQ(stored->expiresAt, (1'767'225'600ll + 7776000) * 1000);
    EXPECT_EQ(rig.server.requests("/users/me").at(0).header("Authorization"), "Bearer ACCESS-SECRET");
    const auto body = nlohmann::json::parse(rig.server.requests("/oauth/device/token").at(0).body);
    EXPECT_EQ(body["code"], "DEVICE-SECRET-CODE");

    // The log must hold lines, so its lack of secrets is a real check and not an empty one.
    const QString lines = log.all();
    EXPECT_GT(log.count(), 0);
    for (const char* secret :
         {"ACCESS-SECRET", "REFRESH-SECRET", "DEVICE-SECRET-CODE", "USER-4321", TraktRig::clientSecret})
        EXPECT_FALSE(lines.contains(QLatin1String(secret))) << secret;
}

TEST(TraktAuth, DeviceLinkEndings)
{
    // Each of these statuses ends the link unlinked, with no onLinked call and nothing stored.
    for (int status : {418, 410, 404, 409}) {
        SCOPED_TRACE(status);
        DeviceLink rig;
        rig.server.serve("/oauth/device/token", jsonAnswer("{}", status));
        rig.startAndWaitForCode();
        ASSERT_TRUE(rig.pollNumber(1, 2s));
        EXPECT_TRUE(waitUntil([&] { return rig.auth->state().kind == TraktLinkState::Kind::unlinked; }));
        EXPECT_EQ(rig.linkedCalls, 0);
        EXPECT_FALSE(rig.stored(kProfile));
    }
    // Never approved: ends at the code's deadline; an odd answer on the way is ignored.
    DeviceLink rig;
    // The first poll's 500 is ignored, then every poll is pending; 15 polls at 2 s reach the 30 s
    // deadline and no sixteenth is sent.
    rig.server.enqueue("/oauth/device/token", jsonAnswer("{}", 500));
    rig.server.serve("/oauth/device/token", jsonAnswer("{}", 400));
    rig.startAndWaitForCode();
    for (std::size_t n = 1; n <= 15; ++n) ASSERT_TRUE(rig.pollNumber(n, 2s));
    EXPECT_TRUE(waitUntil([&] { return !rig.auth->state().isPending(); }));
    EXPECT_EQ(rig.server.requests("/oauth/device/token").size(), 15u);
    // A failed code request leaves the link unlinked.
    DeviceLink failing;
    // A failed code request changes the state once and leaves it unlinked.
    failing.server.serve("/oauth/device/code", jsonAnswer("{}", 503));
    int changes = 0;
    QObject::connect(failing.auth.get(), &TraktAuth::stateChanged, [&] { ++changes; });
    failing.auth->startDeviceLink();
    EXPECT_TRUE(waitUntil([&] { return changes == 1; }));
    EXPECT_EQ(failing.auth->state().kind, TraktLinkState::Kind::unlinked);
}

TEST(TraktAuth, CancelledSignInStopsPolling)
{
    DeviceLink rig;
    rig.server.serve("/oauth/device/token", jsonAnswer("{}", 400));
    rig.startAndWaitForCode();
    // Cancelling unlinks at once, and 10 s of clock later no poll has gone out.
    rig.auth->cancelDeviceLink();
    EXPECT_EQ(rig.auth->state().kind, TraktLinkState::Kind::unlinked);
    rig.scheduler.advance(10s);
    spinFor(50ms);
    EXPECT_TRUE(rig.server.requests("/oauth/device/token").empty());
}

TEST(TraktAuth, ApprovalFinishingAfterAProfileSwitchIsDropped)
{
    DeviceLink rig;
    auto gate = std::make_shared<HttpGate>();
    // The user lookup after approval stalls until the gate opens, and the profile switches to p2
    // meanwhile; its late answer must link neither profile.
    rig.server.serve("/users/me", jsonAnswer(R"({"username":"sam"})").stallBeforeHead(gate));
    rig.server.serve("/oauth/device/token", jsonAnswer(tokenJson("ACCESS-A", "REFRESH-A", 7776000, 1'767'225'600)));
    rig.startAndWaitForCode();
    ASSERT_TRUE(rig.pollNumber(1, 2s));
    ASSERT_TRUE(rig.server.waitForRequests("/users/me", 1));
    run(rig.auth->activate(QStringLiteral("p2")));
    gate->open();
    spinFor(100ms);
    EXPECT_FALSE(rig.auth->state().isLinked());
    EXPECT_EQ(rig.linkedCalls, 0);
    EXPECT_FALSE(rig.stored(QStringLiteral("p2")));
    EXPECT_FALSE(rig.stored(kProfile));
}

TEST(TraktAuth, TokenIsRefreshedWithinTheWindowOnce)
{
    LogCapture log;
    TraktRig rig;
    // One week in milliseconds; the token lives one millisecond longer.
    const std::int64_t week = 604'800'000;
    // Created a year ago, so half the life is longer than the week.
    auto blob = rig.blob(QStringLiteral("OLD"), week + 1);
    blob.updatedAt = rig.nowMs() - 365ll * 86'400'000;
    rig.link(kProfile, blob);
    // At the moment of linking the token is still served as stored; 1 ms later the same call
    // refreshes it.
    EXPECT_EQ(*run(rig.auth->validToken(false))->value, QStringLiteral("OLD"));

    rig.scheduler.advance(1ms);
    rig.server.serve("/oauth/token", jsonAnswer(tokenJson("NEW", "REFRESH-NEW", 7776000, 1'767'225'600)));
    // Two calls started together share one refresh request, and both get the new token.
    auto first = start(rig.auth->validToken(false));
    auto second = start(rig.auth->validToken(false));
    ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }));
    EXPECT_EQ(*first->value, QStringLiteral("NEW"));
    EXPECT_FALSE(second->error);
    EXPECT_TRUE(second->value.has_value());
    EXPECT_EQ(*second->value, QStringLiteral("NEW"));
    EXPECT_EQ(rig.server.requests("/oauth/token").size(), 1u);
    EXPECT_EQ(rig.stored(kProfile)->accessToken, QStringLiteral("NEW"));
    // A refresh keeps the stored username.
    EXPECT_EQ(rig.stored(kProfile)->username, QStringLiteral("sam"));
    const auto body = nlohmann::json::parse(rig.server.requests("/oauth/token").at(0).body);
    EXPECT_EQ(body["refresh_token"], "refresh-OLD");
    EXPECT_EQ(body["grant_type"], "refresh_token");

    // Forced: refreshes a token with a long life left, as a new request.
    const auto forced = run(rig.auth->validToken(true));
    // A forced call sends a second refresh request although the new token has a long life left.
    ASSERT_FALSE(forced->error) << forced->errorAs<std::exception>()->what();
    EXPECT_EQ(*forced->value, QStringLiteral("NEW"));
    EXPECT_EQ(rig.server.requests("/oauth/token").size(), 2u);
    for (const char* secret : {"refresh-OLD", "REFRESH-NEW", "\"NEW\"", TraktRig::clientSecret})
        EXPECT_FALSE(log.all().contains(QLatin1String(secret))) << secret;
}

TEST(TraktAuth, ShortLivedTokensAreNotRefreshedOnEveryCall)
{
    TraktRig rig;
    // A one-day token that is brand new is served without any request.
    rig.link(kProfile, rig.blob(QStringLiteral("DAY"), 86'400'000)); // a one-day token, just made
    EXPECT_EQ(*run(rig.auth->validToken(false))->value, QStringLiteral("DAY"));
    EXPECT_TRUE(rig.server.requests().empty());
}

TEST(TraktAuth, RefusedRefreshUnlinksAndOtherFailuresKeepTokens)
{
    TraktRig rig;
    rig.link(kProfile, rig.blob(QStringLiteral("OLD"), 1000));
    // One queued 503, then 401 for the rest: the transient failure keeps tokens and link, while
    // the refusal unlinks, deletes the stored blob and makes later calls unauthorized.
    rig.server.enqueue("/oauth/token", jsonAnswer("{}", 503));
    const auto transient = run(rig.auth->validToken(false));
    EXPECT_EQ(transient->errorAs<TraktError>()->kind(), TraktError::Kind::http);
    EXPECT_TRUE(rig.auth->state().isLinked());
    EXPECT_TRUE(rig.stored(kProfile));

    rig.server.serve("/oauth/token", jsonAnswer("{}", 401));
    const auto refused = run(rig.auth->validToken(false));
    EXPECT_EQ(refused->errorAs<TraktError>()->kind(), TraktError::Kind::unauthorized);
    EXPECT_EQ(rig.auth->state().kind, TraktLinkState::Kind::unlinked);
    EXPECT_FALSE(rig.stored(kProfile));
    EXPECT_EQ(run(rig.auth->validToken(false))->errorAs<TraktError>()->kind(), TraktError::Kind::unauthorized);
}

TEST(TraktAuth, UnlinkRevokesForgetsAndBeatsARefreshInFlight)
{
    TraktRig rig;
    rig.link(kProfile, rig.blob(QStringLiteral("OLD"), 1000));
    auto gate = std::make_shared<HttpGate>();
    // The refresh stalls at the gate while unlink runs; once the gate opens the refresh ends in an
    // error, revoke sends the old token, and nothing is stored again.
    rig.server.serve("/oauth/token", jsonAnswer(tokenJson("NEW", "R", 7776000, 1'767'225'600)).stallBeforeHead(gate));
    rig.server.serve("/oauth/revoke", jsonAnswer("{}"));
    auto pending = start(rig.auth->validToken(false));
    ASSERT_TRUE(rig.server.waitForRequests("/oauth/token", 1));

    rig.auth->unlink();
    EXPECT_EQ(rig.auth->state().kind, TraktLinkState::Kind::unlinked);
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return pending->done; }));
    EXPECT_TRUE(pending->error);
    ASSERT_TRUE(rig.server.waitForRequests("/oauth/revoke", 1));
    EXPECT_EQ(nlohmann::json::parse(rig.server.requests("/oauth/revoke").at(0).body)["token"], "OLD");
    // Gives any late write from the dropped refresh time to land before storage is checked.
    spinFor(50ms);
    EXPECT_FALSE(rig.stored(kProfile));
    EXPECT_FALSE(rig.auth->state().isLinked());

    // Unlinking without tokens sends nothing.
    rig.server.clearRequests();
    rig.auth->unlink();
    spinFor(50ms);
    EXPECT_TRUE(rig.server.requests().empty());
}

TEST(TraktAuth, ProfilesKeepTheirOwnTokensAndAWipeRemovesThem)
{
    TraktRig rig;
    rig.server.serve("/oauth/revoke", jsonAnswer("{}"));
    rig.link(QStringLiteral("a"), rig.blob(QStringLiteral("TOKEN-A")));
    // Profile b's blob holds only an access token, so activating b reads as unlinked while a stays
    // linked.
    run(rig.secrets->write(TraktAuth::secretKey(QStringLiteral("b")), QByteArray("{\"accessToken\":\"x\"}")));
    run(rig.auth->activate(QStringLiteral("b")));
    EXPECT_EQ(rig.auth->state().kind, TraktLinkState::Kind::unlinked); // unreadable blob
    run(rig.auth->activate(QStringLiteral("a")));
    EXPECT_TRUE(rig.auth->state().isLinked());

    // Wiping a profile deletes its blob, unlinks it and sends a revoke.
    run(rig.auth->wipeProfile(QStringLiteral("a")));
    EXPECT_FALSE(rig.stored(QStringLiteral("a")));
    EXPECT_FALSE(rig.auth->state().isLinked());
    EXPECT_TRUE(rig.server.waitForRequests("/oauth/revoke", 1));
}

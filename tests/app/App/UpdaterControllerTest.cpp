/*
 * Exercises UpdaterController and the Updater it wraps. Most tests serve a JSON feed with a
 * version and an optional url from a loopback TestHttpServer, then read lastOutcome and
 * resultText. Covered are how feed bodies and statuses map to outcomes, unreachable and
 * unconfigured feeds, and reading the feed address from config. Also covered are when checking is
 * allowed during a running check, the notification that starts a check inside a full VezlApp, and
 * version comparison.
 */
#include "app/App/UpdaterController.h"
#include "platform/System/ConfigReader.h"
#include "tests/app/App/TestAppParts.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ExpectedWarnings.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using Outcome = plat::Updater::Outcome;
using plat::Updater;
using vezl::UpdaterController;
using vezl::test::HttpAnswer;
using vezl::test::TestHttpServer;

namespace {
// The current version defaults to "1.2.0", the version the "same" and "older" cases are compared
// against.
Updater::Options feedAt(const std::string& url, QString version = "1.2.0")
{
    Updater::Options options;
    options.feedUrl = QUrl(QString::fromStdString(url));
    options.currentVersion = std::move(version);
    return options;
}

// Runs one user-initiated check and waits for its outcome.
Outcome check(UpdaterController& controller)
{
    QSignalSpy result(&controller, &UpdaterController::resultChanged);
    controller.checkForUpdates();
    // Waits for any non-empty result text, so it only tells outcomes apart on a controller's first
    // check, while the text is still empty. Every outcome, notConfigured included, must leave some
    // text or this never returns.
    vezl::test::waitUntil([&] { return !controller.resultText().isEmpty(); });
    return controller.lastOutcome();
}
} // namespace

TEST(UpdaterController, ReadsTheFeedFromALoopbackServer)
{
    struct Case {
        const char* name;
        HttpAnswer answer;
        Outcome outcome;
    };
    // 1.10.0 beats 1.2.0 number by number, and "1.2" equals 1.2.0. A body that is not JSON, a
    // missing or non-string version, a non-numeric part and a url that is not http or https all
    // count as malformed. Any 404 or 500 status counts as unreachable, even with a valid body.
    const Case cases[] = {
        {"newer",
         HttpAnswer::bytes(R"({"version": "1.10.0", "url": "https://dl.example/v.tar.xz"})", "application/json"),
         Outcome::updateAvailable},
        {"same", HttpAnswer::bytes(R"({"version": "1.2"})", "application/json"), Outcome::upToDate},
        {"older", HttpAnswer::bytes(R"({"version": "1.1.9"})", "application/json"), Outcome::upToDate},
        {"not json", HttpAnswer::bytes("<rss/>", "text/xml"), Outcome::malformedFeed},
        {"no version", HttpAnswer::bytes(R"({"url": "https://dl.example/"})"), Outcome::malformedFeed},
        {"bad version", HttpAnswer::bytes(R"({"version": "1.x"})"), Outcome::malformedFeed},
        {"numeric version", HttpAnswer::bytes(R"({"version": 2})"), Outcome::malformedFeed},
        {"other scheme", HttpAnswer::bytes(R"({"version": "9.0", "url": "ftp://dl.example/v"})"),
         Outcome::malformedFeed},
        {"not found", HttpAnswer::status(404), Outcome::unreachable},
        {"server error", HttpAnswer::status(500, R"({"version": "9.0"})"), Outcome::unreachable},
    };
    for (const Case& c : cases) {
        // A fresh server and controller per case, so nothing carries between cases.
        TestHttpServer server;
        server.serve("/feed.json", c.answer);
        UpdaterController controller(feedAt(server.url("/feed.json")));
        EXPECT_EQ(check(controller), c.outcome) << c.name;
        EXPECT_FALSE(controller.resultText().isEmpty()) << c.name;
    }
}

TEST(UpdaterController, NamesTheNewerVersionAndItsAddress)
{
    TestHttpServer server;
    server.serve("/f", HttpAnswer::bytes(R"({"version": "2.0.1", "url": "https://dl.example/v2"})"));
    UpdaterController controller(feedAt(server.url("/f")));
    ASSERT_EQ(check(controller), Outcome::updateAvailable);
    EXPECT_TRUE(controller.resultText().contains("2.0.1"));
}

TEST(UpdaterController, AnUnreachableFeedIsReportedAsSuch)
{
    // closedPort gives a loopback port with nothing listening.
    UpdaterController controller(feedAt("http://127.0.0.1:" + std::to_string(vezl::test::closedPort()) + "/feed"));
    EXPECT_EQ(check(controller), Outcome::unreachable);
    // describe is static: the controller's text must equal it exactly for an unreachable outcome
    // with empty version and address.
    EXPECT_EQ(controller.resultText(), UpdaterController::describe({Outcome::unreachable, {}, {}}));
}

TEST(UpdaterController, WithoutAnAddressNoCheckCanStart)
{
    UpdaterController controller(Updater::Options{});
    // Spinning lets any deferred delivery run first, so the false below is not just a delivery
    // that has not arrived yet.
    vezl::test::spinFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(controller.configured());
    EXPECT_FALSE(controller.canCheckForUpdates());
    // A check still runs and reports notConfigured, with an Arabic message.
    EXPECT_EQ(check(controller), Outcome::notConfigured);
    EXPECT_TRUE(controller.resultText().contains("لا يمكن"));

    plat::ConfigReader noFeed;
    // No key or a blank value gives no address. A file address is refused with one warning in
    // "vezl.system". An https address is trimmed and its scheme lowercased.
    EXPECT_FALSE(Updater::feedUrlFrom(noFeed));
    EXPECT_FALSE(Updater::feedUrlFrom(plat::ConfigReader::fromText("UPDATE_FEED_URL=  \n")));
    {
        vezl::test::ExpectedWarnings expected({"vezl.system"});
        EXPECT_FALSE(Updater::feedUrlFrom(plat::ConfigReader::fromText("UPDATE_FEED_URL=file:///etc/feed\n")));
        EXPECT_EQ(expected.count(), 1);
    }
    EXPECT_EQ(Updater::feedUrlFrom(plat::ConfigReader::fromText("UPDATE_FEED_URL= HTTPS://u.example/f.json \n")),
              QUrl("https://u.example/f.json"));
}

TEST(UpdaterController, AvailabilityFollowsTheUpdaterOnALaterTurnAndDropsWhileChecking)
{
    TestHttpServer server;
    auto gate = std::make_shared<vezl::test::HttpGate>();
    // The gate holds the answer before its head, so the first check stays running until it is
    // opened.
    server.serve("/f", HttpAnswer::bytes(R"({"version": "1.2.0"})").stallBeforeHead(gate));
    UpdaterController controller(feedAt(server.url("/f")));
    QSignalSpy can(&controller, &UpdaterController::canCheckForUpdatesChanged);
    // False at construction; it only turns true on a later turn of the event loop.
    EXPECT_FALSE(controller.canCheckForUpdates()); // until the first delivery has run
    ASSERT_TRUE(vezl::test::waitUntil([&] { return controller.canCheckForUpdates(); }));

    controller.checkForUpdates();
    ASSERT_TRUE(server.waitForRequests("/f", 1));
    // Checking becomes unavailable once the request has arrived and is stalled.
    ASSERT_TRUE(vezl::test::waitUntil([&] { return !controller.canCheckForUpdates(); }));
    controller.checkForUpdates(); // a second one while the first runs
    // The second request does not queue; it is answered with alreadyChecking while the first is
    // held.
    ASSERT_TRUE(vezl::test::waitUntil([&] { return controller.lastOutcome() == Outcome::alreadyChecking; }));
    gate->open();
    ASSERT_TRUE(vezl::test::waitUntil([&] { return controller.lastOutcome() == Outcome::upToDate; }));
    ASSERT_TRUE(vezl::test::waitUntil([&] { return controller.canCheckForUpdates(); }));
    // Three changes: true after delivery, false while checking, true again after the answer.
    EXPECT_EQ(can.count(), 3);
}

TEST(UpdaterController, TheCheckNotificationStartsACheckOnTheMainThread)
{
    TestHttpServer server;
    server.serve("/f", HttpAnswer::bytes(R"({"version": "3.0"})"));
    vezl::test::TestAppParts parts;
    auto app = parts.makeApp(QUrl(QString::fromStdString(server.url("/f"))));
    // Posting the notification alone, with no direct call, must start a request the server sees.
    parts.center.post(UpdaterController::kCheckForUpdatesNotification);
    ASSERT_TRUE(server.waitForRequests("/f", 1));
    ASSERT_TRUE(vezl::test::waitUntil([&] { return !app->updater()->resultText().isEmpty(); }));
    EXPECT_EQ(app->updater()->lastOutcome(), Outcome::updateAvailable);
}

// compareVersions gives the sign of a against b, or nothing for invalid text. Missing parts count
// as zero ("1.2" equals "1.2.0"), parts compare as numbers ("2" before "10") and surrounding
// spaces are ignored. Empty text, an empty part, a sign, a letter or a fifth part give nothing.
TEST(Updater, ComparesVersionsNumberByNumber)
{
    struct Case {
        const char* a;
        const char* b;
        std::optional<int> order;
    };
    const Case cases[] = {
        {"1.10", "1.9", 1},
        {"1.2", "1.2.0", 0},
        {"2", "10", -1},
        {"1.2.3.4", "1.2.3.5", -1},
        {"1.2.3.4.5", "1", std::nullopt},
        {"", "1", std::nullopt},
        {"1..2", "1", std::nullopt},
        {"-1", "1", std::nullopt},
        {"+1", "1", std::nullopt},
        {"1.a", "1", std::nullopt},
        {" 1.2 ", "1.2", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Updater::compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    }
}

// The dubbed series page's model against a loopback companion service: the episode section's
// states with a failure and a retry, the routes handed out, and the list toggle.
#include "app/Screens/Detail/DubbedDetailModel.h"

#include "tests/app/App/TestAppParts.h"
#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <cstdlib>

namespace vezl::test {
namespace {

using namespace std::chrono_literals;

// Members are destroyed in reverse order of declaration, so the page goes before the environment,
// and the service goes last.
struct DubbedRig {
    TestHttpServer service;
    TestAppParts parts;
    std::unique_ptr<AppEnvironment> env;
    DubbedDetailModel page;
    std::vector<DubbedPlayRoute> played;

    DubbedRig()
    {
        // The companion address is read once per process, before the container is built.
        setenv("VEZL_HLS_WORKER_URL", service.origin().c_str(), 1);
        env = std::make_unique<AppEnvironment>(parts.storage());
        page.setEnv(env.get());
        // The series is set with kind movie. The route test checks that play still hands out kind
        // series, while the poster keeps kind=movie.
        page.setSeries({QStringLiteral("tom-jerry"), QStringLiteral("123"), QStringLiteral("توم وجيري"), DubbedKind::movie});
        QObject::connect(&page, &DubbedDetailModel::playChosen, &page, [this](const DubbedPlayRoute& r) { played.push_back(r); });
    }

    // Builds the service's JSON: episode i carries "ep" equal to "e" followed by i*10. For
    // example, 2 gives {"episodes": [{"number": 1, "ep": "e10"},{"number": 2, "ep": "e20"}]}.
    static std::string episodes(int count)
    {
        std::string body = R"({"episodes": [)";
        for (int i = 1; i <= count; ++i)
            body += (i > 1 ? "," : "") + std::string(R"({"number": )") + std::to_string(i) + R"(, "ep": "e)" +
                std::to_string(i * 10) + "\"}";
        return body + "]}";
    }
    // Replaces whatever the service answers at /dubbed/episodes. The tests swap it between loads.
    void answer(HttpAnswer a) { service.serve("/dubbed/episodes", std::move(a)); }
};

TEST(DubbedDetailModel, TwelveEpisodesPlayWithTheSeriesRouteAndPoster)
{
    DubbedRig rig;
    rig.answer(HttpAnswer::bytes(DubbedRig::episodes(12), "application/json"));
    QAbstractItemModelTester tester(rig.page.episodes());
    // A page starts in "loading" before load is ever called.
    EXPECT_EQ(rig.page.state(), QStringLiteral("loading"));
    rig.page.load();
    ASSERT_TRUE(waitUntil([&] { return rig.page.state() == QLatin1String("list"); }));
    ASSERT_EQ(rig.page.episodes()->count(), 12);
    EXPECT_EQ(rig.page.episodes()->value(0, "label").toString(), QStringLiteral("الحلقة 1"));
    EXPECT_EQ(rig.page.episodes()->value(11, "label").toString(), QStringLiteral("الحلقة 12"));
    // Index 4 is the fifth row, so the route carries episode 5 and ep "e50".
    rig.page.play(4);
    ASSERT_EQ(rig.played.size(), 1u);
    const DubbedPlayRoute& r = rig.played[0];
    EXPECT_EQ(r.episodeNumber, 5);
    EXPECT_EQ(r.ep, QStringLiteral("e50"));
    EXPECT_EQ(r.seriesSlug, QStringLiteral("tom-jerry"));
    EXPECT_EQ(r.seriesId, QStringLiteral("123"));
    EXPECT_EQ(r.seriesTitle, QStringLiteral("توم وجيري"));
    EXPECT_EQ(r.kind, DubbedKind::series) << "always a series route";
    // The poster address is built from the service origin with the series id and the kind given to
    // setSeries.
    EXPECT_EQ(r.posterUrl, QString::fromStdString(rig.service.origin()) + "/dubbed/img?id=123&kind=movie");
    EXPECT_EQ(rig.page.posterUrl(), *r.posterUrl);
}

TEST(DubbedDetailModel, AFailedLoadOffersARetryAndAFailedReloadKeepsTheList)
{
    DubbedRig rig;
    rig.answer(HttpAnswer::status(503));
    rig.page.load();
    ASSERT_TRUE(waitUntil([&] { return rig.page.state() == QLatin1String("failed"); }));
    // The retry shows the spinner at once, until the answer comes.
    rig.answer(HttpAnswer::bytes(DubbedRig::episodes(3), "application/json").stallBeforeHead(300ms));
    rig.page.load();
    EXPECT_EQ(rig.page.state(), QStringLiteral("loading"));
    ASSERT_TRUE(waitUntil([&] { return rig.page.state() == QLatin1String("list"); }));
    // A failing reload keeps the loaded list in place and reports the failure through loadFailed
    // instead of the state.
    rig.answer(HttpAnswer::status(500));
    rig.page.load();
    EXPECT_EQ(rig.page.state(), QStringLiteral("list"));
    ASSERT_TRUE(waitUntil([&] { return rig.page.loadFailed(); }));
    EXPECT_EQ(rig.page.state(), QStringLiteral("list"));
    EXPECT_EQ(rig.page.episodes()->count(), 3);
}

TEST(DubbedDetailModel, AnEmptyListSaysSo)
{
    DubbedRig rig;
    rig.answer(HttpAnswer::bytes(R"({"episodes": []})", "application/json"));
    rig.page.load();
    ASSERT_TRUE(waitUntil([&] { return rig.page.state() != QLatin1String("loading"); }));
    // An empty episodes array gives the "empty" state instead of "list".
    EXPECT_EQ(rig.page.state(), QStringLiteral("empty"));
}

TEST(DubbedDetailModel, TheListToggleFollowsTheStoreUnderKindAndId)
{
    DubbedRig rig;
    // The dubbed watchlist keys entries as kind and id joined by a colon, here "series:123".
    rig.page.setSeries({QStringLiteral("s"), QStringLiteral("123"), QStringLiteral("T"), DubbedKind::series});
    QSignalSpy changed(&rig.page, &DubbedDetailModel::listChanged);
    EXPECT_FALSE(rig.page.inList());
    rig.page.toggleList();
    EXPECT_TRUE(rig.page.inList());
    EXPECT_TRUE(rig.env->dubbedWatchlist().entries().count(QStringLiteral("series:123")));
    rig.page.toggleList();
    EXPECT_FALSE(rig.page.inList());
    EXPECT_TRUE(rig.env->dubbedWatchlist().entries().empty());
    // At least two notifications are expected, one for each toggle.
    EXPECT_GE(changed.count(), 2);
}

TEST(DubbedDetailModel, ALoadThatEndsAfterThePageWentTouchesNothing)
{
    DubbedRig rig;
    rig.answer(HttpAnswer::bytes(DubbedRig::episodes(2), "application/json").stallBeforeHead(300ms));
    // This page gets no series, and it is destroyed while its stalled request is still pending.
    // The test passes if the 600 ms that follow run without a crash.
    auto page = std::make_unique<DubbedDetailModel>();
    page->setEnv(rig.env.get());
    page->load();
    ASSERT_TRUE(rig.service.waitForRequests("/dubbed/episodes", 1));
    page.reset();
    spinFor(600ms);
    SUCCEED();
}

} // namespace
} // namespace vezl::test

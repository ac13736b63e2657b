// The live-TV model over a real repository and a loopback playlist server: when a load asks the
// repository and when it does not, what a failed or empty load leaves, and the channel search's
// debounce on a fake scheduler.
#include "app/Screens/LiveTV/LiveTVModel.h"

#include "tests/app/Data/LiveTV/LiveTVTestKit.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TaskOutcome.h"
#include "tests/support/TestHttpServer.h"

#include "platform/Dispatch/FakeScheduler.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>
#include <string>
#include <vector>

namespace vezl::test {
namespace {

using namespace std::chrono_literals;

// Channels "<stem> 1" ... in one group, each with an https stream address of its own.
std::string channelList(const std::string& stem, int count, const char* scheme = "https")
{
    std::string out = "#EXTM3U\n";
    for (int i = 1; i <= count; ++i) {
        out += "#EXTINF:-1 tvg-id=\"" + stem + std::to_string(i) + ".ae\" group-title=\"News\"," + stem + " " +
               std::to_string(i) + "\n";
        out += std::string(scheme) + "://cdn.example/" + stem + "/" + std::to_string(i) + ".m3u8\n";
    }
    return out;
}

HttpAnswer m3u(std::string body) { return HttpAnswer::bytes(std::move(body), "audio/x-mpegurl"); }

struct ModelRig {
    TestHttpServer server;
    plat::FakeScheduler scheduler; // the repository's retry pauses and the search debounce
    std::unique_ptr<IPTVRepository> repository;
    std::unique_ptr<LiveTVModel> model;

    ModelRig()
    {
        IPTVRepository::Environment environment;
        environment.scheduler = &scheduler;
        repository = std::make_unique<IPTVRepository>(environment);
        repository->setUserSources({QString::fromStdString(server.url("/list.m3u"))});
        model = std::make_unique<LiveTVModel>(*repository, scheduler);
    }

    std::size_t downloads() const { return server.requests("/list.m3u").size(); }

    // Runs a load to its end, waiting out the repository's retry pauses on the fake clock.
    void load(bool force)
    {
        auto outcome = std::make_shared<Outcome<Unit>>();
        auto runner = captureInto(model->load(force), outcome);
        while (!outcome->done) {
            ASSERT_TRUE(waitUntil([&] { return outcome->done || scheduler.pendingCount() > 0; }, 20s));
            if (!outcome->done) scheduler.advance(600ms);
        }
        ASSERT_FALSE(outcome->error);
    }

    std::vector<QString> firstRailNames() const
    {
        if (!model->rails() || model->rails()->empty()) return {};
        return namesOf(model->rails()->front().channels);
    }
};

} // namespace

// Without force a model that holds rails answers from them: the repository is not asked, not
// even for its own cache. With force the playlist is downloaded again.
TEST(LiveTVModel, ALoadedModelIsNotReloadedUnlessForced)
{
    ModelRig rig;
    rig.server.serve("/list.m3u", m3u(channelList("Alpha", 3)));
    EXPECT_FALSE(rig.model->rails().has_value());
    rig.load(false);
    ASSERT_EQ(rig.firstRailNames(), (std::vector<QString>{"Alpha 1", "Alpha 2", "Alpha 3"}));
    EXPECT_FALSE(rig.model->loadFailed());
    EXPECT_EQ(rig.downloads(), 1u);

    rig.server.serve("/list.m3u", m3u(channelList("Beta", 2)));
    QSignalSpy railsSpy(rig.model.get(), &LiveTVModel::railsChanged);
    rig.load(false);
    EXPECT_EQ(rig.downloads(), 1u);
    EXPECT_EQ(railsSpy.count(), 0);
    EXPECT_EQ(rig.firstRailNames()[0], "Alpha 1");

    rig.load(true);
    EXPECT_EQ(rig.downloads(), 2u);
    EXPECT_EQ(rig.firstRailNames(), (std::vector<QString>{"Beta 1", "Beta 2"}));
}

// A failed load keeps the rails of the last good one and reports the failure; the retry (a
// forced load) downloads again although the repository still holds its curated rails, and
// clears the failure at once while it runs.
TEST(LiveTVModel, AFailedLoadKeepsTheOldRailsAndAForcedRetryDownloadsAgain)
{
    ModelRig rig;
    rig.server.serve("/list.m3u", m3u(channelList("Alpha", 2)));
    rig.load(false);
    ASSERT_EQ(rig.firstRailNames().size(), 2u);

    rig.server.serve("/list.m3u", HttpAnswer::status(500));
    rig.load(true);
    EXPECT_TRUE(rig.model->loadFailed());
    EXPECT_EQ(rig.firstRailNames(), (std::vector<QString>{"Alpha 1", "Alpha 2"}));
    EXPECT_EQ(rig.downloads(), 3u) << "two attempts at the one address";
    ASSERT_NE(rig.repository->cachedRails(), nullptr);

    rig.server.serve("/list.m3u", m3u(channelList("Gamma", 1)));
    auto outcome = std::make_shared<Outcome<Unit>>();
    auto runner = captureInto(rig.model->load(true), outcome);
    EXPECT_FALSE(rig.model->loadFailed()) << "the retry shows the loading state at once";
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }, 20s));
    EXPECT_FALSE(rig.model->loadFailed());
    EXPECT_EQ(rig.firstRailNames(), (std::vector<QString>{"Gamma 1"}));
    EXPECT_EQ(rig.downloads(), 4u);
}

// A playlist whose entries are all unusable (plain http streams are dropped) gives no rails:
// an empty list, reported as a failure.
TEST(LiveTVModel, APlaylistWithoutUsableChannelsIsAFailure)
{
    ModelRig rig;
    rig.server.serve("/list.m3u", m3u(channelList("Plain", 4, "http")));
    rig.load(false);
    ASSERT_TRUE(rig.model->rails().has_value());
    EXPECT_TRUE(rig.model->rails()->empty());
    EXPECT_TRUE(rig.model->loadFailed());
    // An empty list is no cache: the next load asks again.
    rig.load(false);
    EXPECT_EQ(rig.downloads(), 2u);
}

// The search waits 300 ms of quiet on the injected clock, starts from two user-perceived
// characters of the trimmed query, and stores only the answer for the newest query.
TEST(LiveTVModel, SearchDebouncesAndNeedsTwoCharacters)
{
    ModelRig rig;
    std::string list = channelList("Alpha", 3) + channelList("Alps", 2).substr(8) + channelList("Beta", 2).substr(8);
    rig.server.serve("/list.m3u", m3u(list));
    rig.load(false);
    LiveTVModel& model = *rig.model;
    QSignalSpy stored(&model, &LiveTVModel::searchResultsChanged);

    struct Step {
        const char* typed;
        std::chrono::milliseconds wait; // on the fake clock, after typing
        bool searching;                 // just after the wait
        std::vector<QString> results;   // just after the wait (and the repository's answer)
    };
    const std::vector<Step> steps = {
        {"a", 1000ms, false, {}},                         // one letter: nothing starts
        {" b\t", 1000ms, false, {}},                      // one letter inside blanks
        {"al", 100ms, true, {}},                          // waiting
        {"alp", 299ms, true, {}},                         // restarted: "al" never ran
        {"alp", 0ms, true, {}},                           // same text again: restarts too
        {"alph", 300ms, false, {"Alpha 1", "Alpha 2", "Alpha 3"}},
        {"ال", 300ms, false, {}},                          // two Arabic letters search (no match)
        {"e\u0301", 300ms, false, {}},                    // one character in two code points
    };
    int searchesStored = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.typed);
        model.setQuery(QString::fromUtf8(step.typed));
        test::spinFor(20ms);
        rig.scheduler.advance(step.wait);
        const bool answered = !step.searching && LiveTVModel::isSearchable(QString::fromUtf8(step.typed));
        if (answered) {
            ASSERT_TRUE(waitUntil([&] { return !model.searching(); }));
        }
        test::spinFor(20ms);
        EXPECT_EQ(model.searching(), step.searching);
        EXPECT_EQ(namesOf(model.searchResults()), step.results);
        searchesStored += answered && !step.results.empty();
    }
    EXPECT_FALSE(LiveTVModel::isSearchable(QString::fromUtf8("e\u0301")));
    EXPECT_TRUE(LiveTVModel::isSearchable(QString::fromUtf8("ال")));
    EXPECT_EQ(searchesStored, 1);
    EXPECT_EQ(stored.count(), 2) << "the alph results, then their clearing by the Arabic search";
}

// Clearing the query while a search is answered: the results go and `searching` drops at once,
// and the late answer is dropped.
TEST(LiveTVModel, ClearingTheQueryDropsTheSearchInFlight)
{
    ModelRig rig;
    rig.server.serve("/list.m3u", m3u(channelList("Alpha", 3)));
    rig.load(false);
    LiveTVModel& model = *rig.model;
    model.setQuery("alpha");
    test::spinFor(20ms);
    rig.scheduler.advance(300ms);
    ASSERT_TRUE(waitUntil([&] { return !model.searchResults().empty(); }));

    model.setQuery("alpha 1");
    test::spinFor(20ms);
    rig.scheduler.advance(300ms); // the search for "alpha 1" is now with the repository
    model.setQuery("");
    EXPECT_FALSE(model.searching());
    EXPECT_TRUE(model.searchResults().empty());
    test::spinFor(200ms);
    EXPECT_TRUE(model.searchResults().empty()) << "a late answer came through";
    EXPECT_FALSE(model.searching());
}

} // namespace vezl::test

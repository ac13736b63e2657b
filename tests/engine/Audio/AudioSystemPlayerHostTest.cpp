// EngineLog first: its emit() would otherwise meet Qt's `emit` keyword macro.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Audio/AudioSystemPlayerHost.h"
#include "platform/Media/FakePlayerBackend.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/EventLoop.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <cmath>
#include <mutex>

using namespace std::chrono_literals;
using brisen::AudioSystemPlayerHost;
using vezl::test::waitUntil;

namespace {

struct HostRig {
    HostRig()
    {
        auto fake = std::make_unique<plat::FakePlayerBackend>();
        backend = fake.get();
        host = std::make_unique<AudioSystemPlayerHost>(std::make_unique<plat::SystemPlayer>(std::move(fake)));
        subs.push_back(host->failureMessage.sink([this](const auto& m) {
            if (m) failures.push_back(*m);
        }));
        subs.push_back(
            host->duration.sink([this](double d) { order.push_back("duration=" + std::to_string(int(d))); }));
        subs.push_back(host->isReady.sink([this](bool r) {
            if (r) order.push_back("ready");
        }));
    }
    void load(std::string url = "http://127.0.0.1/a.m4a", std::optional<double> start = std::nullopt,
              std::map<std::string, std::string> headers = {})
    {
        QCoro::waitFor(host->load(std::move(url), start, std::move(headers)));
    }
    plat::FakePlayerBackend* backend;
    std::unique_ptr<AudioSystemPlayerHost> host;
    std::vector<plat::Subscription> subs;
    std::vector<std::string> failures;
    std::vector<std::string> order;
};

} // namespace

TEST(AudioSystemPlayerHost, LoadResetsStateLogsAndPassesHeaderFields)
{
    struct Case {
        std::optional<double> start;
        std::map<std::string, std::string> headers;
        const char* logTail;
        std::optional<double> pending;
        double time;
    };
    const Case cases[] = {
        {std::nullopt, {}, "startPos=nil headers=none", std::nullopt, 0},
        {0.0, {{"User-Agent", "UA"}, {"Referer", "https://r.example/"}}, "startPos=0.00s headers=2", std::nullopt, 0},
        {-3.0, {}, "startPos=-3.00s headers=none", std::nullopt, 0},
        {12.5, {{"User-Agent", "UA"}}, "startPos=12.50s headers=1", 12.5, 12.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logTail);
        vezl::test::EngineLogCapture log;
        HostRig rig;
        rig.host->didReachEnd = true;
        rig.host->failureMessage = std::string("old");
        rig.load("https://user:pw@cdn.example/x/track.m4a?token=secret", c.start, c.headers);
        EXPECT_FALSE(rig.host->didReachEnd.value());
        EXPECT_FALSE(rig.host->failureMessage.value().has_value());
        EXPECT_FALSE(rig.host->isReady.value());
        EXPECT_EQ(rig.host->pendingSeek(), c.pending);
        EXPECT_DOUBLE_EQ(rig.host->currentTime.value(), c.time);
        ASSERT_EQ(rig.backend->loads.size(), 1u);
        EXPECT_EQ(rig.backend->loads[0].headerFields, plat::HttpHeaderFields(c.headers.begin(), c.headers.end()));
        const auto line = log.last("[AudioSystemPlayerHost] load url=");
        EXPECT_TRUE(line.ends_with(c.logTail)) << line;
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("pw"), std::string::npos) << line;
    }
}

TEST(AudioSystemPlayerHost, ReadyPublishesDurationThenReadyAndSeeksToTheStartOnce)
{
    for (const std::optional<double> d : {std::optional<double>(42.0), std::optional<double>()}) {
        SCOPED_TRACE(d.has_value());
        HostRig rig;
        rig.backend->fakePosition = 0.0; // the player's time while the item opens
        rig.load("http://127.0.0.1/a.m4a", 7.0);
        // Until the item is ready and the seek to the start is made, the position ticks leave
        // the position at the start (a resumed playback must not report, and save, the 0).
        vezl::test::spinFor(400ms);
        EXPECT_DOUBLE_EQ(rig.host->currentTime.value(), 7.0);
        rig.order.clear();
        rig.backend->fakeDuration = d;
        rig.backend->prerolled();
        EXPECT_EQ(rig.order, (std::vector<std::string>{"duration=" + std::to_string(d ? 42 : 0), "ready"}));
        ASSERT_EQ(rig.backend->seeks.size(), 1u);
        EXPECT_DOUBLE_EQ(rig.backend->seeks[0].seconds, 7.0);
        EXPECT_EQ(rig.backend->seeks[0].tolerance, plat::SeekTolerance::exact);
        EXPECT_FALSE(rig.host->pendingSeek().has_value());
        vezl::test::spinFor(20ms);
        EXPECT_EQ(rig.backend->seeks.size(), 1u);
    }
}

TEST(AudioSystemPlayerHost, DurationLearnedAfterReadyIsPublished)
{
    HostRig rig;
    rig.load();
    rig.backend->prerolled(); // no duration yet: a stream whose length comes later
    ASSERT_TRUE(rig.host->isReady.value());
    EXPECT_DOUBLE_EQ(rig.host->duration.value(), 0.0);

    rig.backend->durationChanged(180.0);
    EXPECT_DOUBLE_EQ(rig.host->duration.value(), 180.0);
    rig.backend->durationChanged(std::nullopt); // an unknown length keeps the one learned
    EXPECT_DOUBLE_EQ(rig.host->duration.value(), 180.0);

    rig.load("http://127.0.0.1/b.m4a");
    rig.backend->durationChanged(60.0); // before ready: the ready steps publish it
    EXPECT_DOUBLE_EQ(rig.host->duration.value(), 0.0);
    rig.backend->prerolled();
    EXPECT_DOUBLE_EQ(rig.host->duration.value(), 60.0);
    rig.host->stop();
    rig.backend->durationChanged(90.0); // the stopped item says nothing
    EXPECT_DOUBLE_EQ(rig.host->duration.value(), 60.0);
}

TEST(AudioSystemPlayerHost, RateGivenWhilePausedIsRememberedAcrossStopAndLoad)
{
    HostRig rig;
    rig.load();
    rig.backend->prerolled();
    rig.host->pause();
    rig.host->setRate(1.5f);
    EXPECT_EQ(rig.host->rate.value(), 1.5f);
    EXPECT_EQ(rig.host->systemPlayer().rate(), 0.0f); // still paused
    EXPECT_TRUE(rig.backend->rates.empty());
    rig.host->play();
    EXPECT_EQ(rig.host->systemPlayer().rate(), 1.5f);
    EXPECT_EQ(rig.host->rate.value(), 1.5f);
    EXPECT_EQ(rig.host->timeControlStatus.value(), plat::TimeControlStatus::playing);
    rig.host->pause();
    EXPECT_EQ(rig.host->rate.value(), 0.0f);

    rig.host->stop();
    rig.load("http://127.0.0.1/b.m4a");
    rig.backend->prerolled();
    rig.host->play();
    EXPECT_EQ(rig.host->systemPlayer().rate(), 1.5f);
    rig.host->setVolume(0.25f);
    EXPECT_FLOAT_EQ(rig.host->volume(), 0.25f);
    EXPECT_DOUBLE_EQ(rig.backend->volume, 0.25);
}

TEST(AudioSystemPlayerHost, SeekPublishesTheTargetAlsoWhenAbandoned)
{
    HostRig rig;
    rig.load();
    rig.backend->prerolled();
    auto first = rig.host->seek(3.0);
    auto second = rig.host->seek(9.0); // abandons the first
    // The pipeline settles the first seek, which it still moved to; only then is it sent the
    // newest, and settles that.
    rig.backend->seekDone();
    QCoro::waitFor(std::move(first));
    ASSERT_FALSE(rig.backend->seeks.empty());
    EXPECT_EQ(rig.backend->seeks.back().seconds, 9.0);
    rig.backend->seekDone();
    QCoro::waitFor(std::move(second));
    EXPECT_DOUBLE_EQ(rig.host->currentTime.value(), 9.0);
    rig.host->stop();
    QCoro::waitFor(rig.host->seek(4.0)); // no item: the player abandons it at once
    EXPECT_DOUBLE_EQ(rig.host->currentTime.value(), 4.0);
}

TEST(AudioSystemPlayerHost, EndAndFailuresArePublishedWithTheirTexts)
{
    HostRig rig;
    rig.load();
    rig.backend->prerolled();
    rig.host->play();
    rig.backend->endOfStream();
    EXPECT_TRUE(rig.host->didReachEnd.value());
    rig.load();
    EXPECT_FALSE(rig.host->didReachEnd.value());

    rig.backend->error({"resource", 3, "", {}}); // no text before ready
    ASSERT_FALSE(rig.failures.empty());
    EXPECT_EQ(rig.failures.back(), "system player item failed (no description)");

    rig.load();
    rig.backend->prerolled();
    rig.backend->error({"resource", 3, "network error: connection lost", {}}); // after ready
    EXPECT_EQ(rig.failures.back(), "network error: connection lost");
    EXPECT_EQ(rig.host->failureMessage.value(), std::optional<std::string>("network error: connection lost"));
}

// After a run of flushing seeks the pipeline can post an end of stream with much of the item
// left (a FLAC went to "ended" at 128 s of 150 s): a seek never ends an item that has time left.
// The host plays on from where the seek left it, and its seeks are in the log as the other
// roads' are.
TEST(AudioSystemPlayerHost, AnEndRightAfterASeekWithTimeLeftIsNoEnd)
{
    struct Case {
        const char* name;
        double seekTo;
        bool settled; // the seek settled before the end came
        bool ends;
    } cases[] = {
        {"an end far before the duration", 100.0, true, false},
        {"an end while the seek is under way", 100.0, false, false},
        {"an end after a seek close to the end", 149.0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vezl::test::EngineLogCapture log;
        HostRig rig;
        rig.load("http://127.0.0.1/a.flac");
        rig.backend->fakeDuration = 150.0;
        rig.backend->prerolled();
        rig.host->play();
        auto seek = rig.host->seek(c.seekTo);
        const auto seeks = rig.backend->seeks.size();
        if (c.settled) rig.backend->seekDone();
        rig.backend->endOfStream();
        EXPECT_EQ(rig.host->didReachEnd.value(), c.ends);
        EXPECT_EQ(rig.host->systemPlayer().rate(), c.ends ? 0.0f : 1.0f) << "the player paused";
        if (!c.settled) rig.backend->seekDone();
        QCoro::waitFor(std::move(seek));
        if (c.ends) continue;
        if (c.settled) {
            // Sent back to where the seek left playback, and playing on from there.
            ASSERT_EQ(rig.backend->seeks.size(), seeks + 1);
            EXPECT_NEAR(rig.backend->seeks.back().seconds, c.seekTo, 0.5);
            rig.backend->seekDone();
        }
        EXPECT_EQ(rig.host->timeControlStatus.value(), plat::TimeControlStatus::playing);
        EXPECT_DOUBLE_EQ(rig.host->currentTime.value(), c.seekTo);
        EXPECT_EQ(log.matching("[AudioSystemPlayerHost] seek to 100.00s").size(), 2u);
        EXPECT_TRUE(log.has("[AudioSystemPlayerHost] seek to 100.00s landed at 100.00s"));
        if (c.settled) {
            // Played past once, a second early end before any new seek is the end after all.
            rig.backend->endOfStream();
            EXPECT_TRUE(rig.host->didReachEnd.value());
        }
    }
}

TEST(AudioSystemPlayerHost, StopEmptiesThePlayerAndSilencesTheOldItem)
{
    HostRig rig;
    rig.load();
    rig.backend->fakePosition = 2.0;
    rig.backend->prerolled();
    rig.host->play();
    ASSERT_TRUE(waitUntil([&] { return rig.host->currentTime.value() == 2.0; }, 2s));
    rig.host->stop();
    EXPECT_FALSE(rig.host->isReady.value());
    EXPECT_EQ(rig.host->playerItem(), nullptr);
    EXPECT_EQ(rig.host->systemPlayer().currentItem(), nullptr);
    EXPECT_EQ(rig.backend->unloads, 1);
    rig.backend->fakePosition = 5.0;
    vezl::test::spinFor(400ms);
    EXPECT_DOUBLE_EQ(rig.host->currentTime.value(), 2.0); // kept until the next load
    EXPECT_DOUBLE_EQ(rig.host->duration.value(), 0.0);
}

TEST(AudioSystemPlayerHost, PlaysRealAudioOverLoopbackToTheEnd)
{
    for (const std::string name : {"aac.m4a", "mp3.mp3", "flac.flac"}) {
        SCOPED_TRACE(name);
        vezl::test::TestHttpServer server;
        server.serve("/" + name, vezl::test::HttpAnswer::fromFile(vezl::test::mediaFixture(name)));
        AudioSystemPlayerHost host(std::make_unique<plat::SystemPlayer>(
            plat::SystemPlayer::Options{plat::SystemPlayer::AudioOutput::null, 20000}));
        QCoro::waitFor(host.load(server.url("/" + name), 1.0, {{"User-Agent", "VezlAudio/1"}}));
        ASSERT_TRUE(waitUntil([&] { return host.isReady.value(); }, 10s));
        EXPECT_NEAR(host.duration.value(), 3.0, 0.15);
        host.play();
        ASSERT_TRUE(waitUntil([&] { return host.didReachEnd.value() || host.failureMessage.value(); }, 10s));
        EXPECT_TRUE(host.didReachEnd.value());
        EXPECT_NEAR(host.currentTime.value(), 3.0, 0.3);
        const auto requests = server.requests("/" + name);
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests[0].header("User-Agent").value_or(""), "VezlAudio/1");
        host.stop();
    }
}

// The own audio-only host on real MP3, FLAC and Opus files, playing into a null sink that keeps
// real time: the clock follows what is heard, seeks reposition it, pauses hold it.
#include "engine/Audio/AudioOutput.h"
#include "engine/Audio/AudioPlaybackHost.h"
#include "engine/Demuxer/Demuxer.h"
#include "engine/Diagnostics/PacketBalanceTracker.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Dispatch/Scheduler.h"
#include "platform/Media/NullAudioSink.h"
#include "tests/support/EventLoop.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TaskOutcome.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using namespace std::chrono_literals;
using brisen::AudioPlaybackHost;
using vezl::test::mediaFixture;
using vezl::test::spinFor;
using vezl::test::waitUntil;

namespace {

void finish(QCoro::Task<> task)
{
    auto outcome = vezl::test::startCapture(std::move(task));
    if (!waitUntil([&] { return outcome->done; }, 30s)) throw std::runtime_error("the task did not finish");
    if (outcome->error) std::rethrow_exception(outcome->error);
}

std::shared_ptr<AudioPlaybackHost> makeHost()
{
    brisen::PlaybackHostEnvironment environment;
    environment.makeSink = [](plat::Clock& clock) { return std::make_unique<plat::NullAudioSink>(clock); };
    environment.clock = &plat::Clock::system();
    environment.scheduler = &plat::Scheduler::system();
    return std::make_shared<AudioPlaybackHost>(environment);
}

std::shared_ptr<brisen::Demuxer> opened(const std::string& url)
{
    auto demuxer = std::make_shared<brisen::Demuxer>();
    demuxer->open(url);
    return demuxer;
}

double heard(const AudioPlaybackHost& host)
{
    return host.audioOutput()->synchronizer.currentTime() - host.timelineOffset();
}

class AudioPlaybackHostTest : public ::testing::Test {
protected:
    void SetUp() override { packetsBefore_ = brisen::PacketBalanceTracker::outstanding(); }
    void TearDown() override
    {
        EXPECT_EQ(brisen::PacketBalanceTracker::outstanding(), packetsBefore_) << "packets leaked";
    }

private:
    int64_t packetsBefore_ = 0;
};

class AudioPlaybackHostPlays : public AudioPlaybackHostTest, public ::testing::WithParamInterface<const char*> { };

} // namespace

TEST_P(AudioPlaybackHostPlays, TheWholeFileInRealTimeAndReportsTheEndOnce)
{
    auto host = makeHost();
    host->setVolume(0.5f);
    finish(host->load(opened(mediaFixture(GetParam()).string()), std::nullopt, std::nullopt));
    ASSERT_TRUE(host->isReady());
    EXPECT_NEAR(host->duration(), 3.0, 0.1);
    EXPECT_FLOAT_EQ(host->volume(), 0.5f) << "the volume set before the load reaches the output";
    int ends = 0;
    auto watch = host->didReachEnd.sink([&](bool ended) { ends += ended ? 1 : 0; });

    QElapsedTimer wall;
    wall.start();
    host->play();
    EXPECT_FLOAT_EQ(host->rate(), 1.0f);
    ASSERT_TRUE(waitUntil([&] { return host->currentTime() > 1.0; }, 5s));
    ASSERT_TRUE(waitUntil([&] { return host->didReachEnd(); }, 10s));
    EXPECT_GE(wall.elapsed(), 2500) << "played at real speed";
    EXPECT_GT(heard(*host), 2.6) << "the clock is what was heard, near the end";
    EXPECT_FALSE(host->failureMessage().has_value());
    spinFor(300ms);
    EXPECT_EQ(ends, 1);
    host->stop();
    EXPECT_FALSE(host->isReady());
    EXPECT_TRUE(waitUntil([&] { return host->loopFinished(); }, 1s));
}

INSTANTIATE_TEST_SUITE_P(Files, AudioPlaybackHostPlays, ::testing::Values("mp3.mp3", "flac.flac", "opus.opus"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

TEST_F(AudioPlaybackHostTest, SeeksFromPlayingAndFromPauseAndARateSetWhilePausedIsOnlyRemembered)
{
    auto host = makeHost();
    finish(host->load(opened(mediaFixture("aac-60s.m4a").string()), 12.5, std::nullopt));
    EXPECT_DOUBLE_EQ(host->currentTime(), 12.5);
    host->play();
    ASSERT_TRUE(waitUntil([&] { return host->currentTime() > 12.7; }, 5s)) << "starts at the start position";
    EXPECT_LT(host->currentTime(), 14.0);

    finish(host->seek(40.0));
    EXPECT_DOUBLE_EQ(host->currentTime(), 40.0);
    ASSERT_TRUE(waitUntil([&] { return host->currentTime() > 40.2; }, 5s)) << "plays on from the target";

    host->pause();
    finish(host->seek(20.0));
    host->setRate(2.0f);
    EXPECT_FLOAT_EQ(host->rate(), 2.0f);
    spinFor(500ms);
    EXPECT_NEAR(heard(*host), 20.0, 0.001) << "paused at the target; the new rate does not run the clock";
    EXPECT_NEAR(host->currentTime(), 20.0, 0.001);

    host->play();
    QElapsedTimer wall;
    wall.start();
    const double from = heard(*host);
    spinFor(1000ms);
    EXPECT_NEAR((heard(*host) - from) / (wall.elapsed() / 1000.0), 2.0, 0.25) << "resumes at the remembered rate";
    EXPECT_FALSE(host->didReachEnd());
}

TEST_F(AudioPlaybackHostTest, AnIndexThatIsNotAudioAndASourceWithoutAudioAreRefused)
{
    struct Case {
        const char* fixture;
        std::optional<int32_t> index;
    };
    for (const Case c : {Case{"vp9-opus.webm", 0}, Case{"h264-sparse-keys.mkv", std::nullopt}, Case{"flac.flac", 7}}) {
        SCOPED_TRACE(c.fixture);
        auto host = makeHost();
        try {
            finish(host->load(opened(mediaFixture(c.fixture).string()), std::nullopt, c.index));
            ADD_FAILURE() << "loaded";
        } catch (const AudioPlaybackHost::HostError& error) {
            EXPECT_EQ(error.kind(), AudioPlaybackHost::HostError::Kind::noAudioStream);
            EXPECT_STREQ(error.what(), "Source has no audio stream");
        }
        EXPECT_EQ(host->audioOutput(), nullptr);
        host->stop();
    }
}

// The own audio-only host on real MP3, FLAC and Opus files, playing into a null sink that keeps
// real time: the clock follows what is heard, seeks reposition it, pauses hold it.
#include "engine/Audio/AudioOutput.h"
#include "engine/Audio/AudioPlaybackHost.h"
#include "engine/Demuxer/Demuxer.h"
#include "engine/Diagnostics/PacketBalanceTracker.h"
#include "engine/IO/IOReader.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Dispatch/Scheduler.h"
#include "platform/Media/NullAudioSink.h"
#include "tests/support/EventLoop.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/SoundTallySink.h"
#include "tests/support/TaskOutcome.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>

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

double heard(const AudioPlaybackHost& host) { return host.audioOutput()->synchronizer.currentTime(); }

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
    // The clock stops with the source: once the position has caught up with it (it is published
    // every 0.25 s), it stands still.
    spinFor(300ms);
    const double atEnd = host->currentTime();
    spinFor(600ms);
    EXPECT_LT(host->currentTime() - atEnd, 0.1) << "the clock ran on past the end";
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

// After a seek while playing, sound (not only the clock) follows at the target: the loop must
// stop holding back for audio queued before the seek, which the seek threw away. Backward seeks
// over more than the lead limit and forward ones, in turn, on a 30 s Opus file.
TEST_F(AudioPlaybackHostTest, SoundFollowsEverySeekWhilePlaying)
{
    auto tally = std::make_shared<vezl::test::SoundTally>();
    brisen::PlaybackHostEnvironment environment;
    environment.makeSink = [tally](plat::Clock& clock) {
        return std::make_unique<vezl::test::SoundTallySink>(clock, tally);
    };
    environment.clock = &plat::Clock::system();
    environment.scheduler = &plat::Scheduler::system();
    auto host = std::make_shared<AudioPlaybackHost>(environment);
    finish(host->load(opened(mediaFixture("opus-30s.opus").string()), std::nullopt, std::nullopt));
    host->play();
    // A quarter of a second of the 48 kHz tone.
    constexpr std::int64_t kHeard = 12'000;
    ASSERT_TRUE(waitUntil([&] { return tally->soundFrames > kHeard; }, 5s)) << "sound from the start";
    spinFor(500ms); // the loop reads up to its lead limit ahead

    for (const double target : {20.0, 4.0, 26.0, 1.0, 14.0, 3.0}) {
        SCOPED_TRACE(target);
        finish(host->seek(target));
        const std::int64_t before = tally->soundFrames;
        EXPECT_TRUE(waitUntil([&] { return tally->soundFrames - before > kHeard; }, 2s)) << "silent after the seek";
        EXPECT_GE(heard(*host), target) << "the clock follows the seek";
        EXPECT_LT(heard(*host), target + 1.5) << "the clock follows the seek";
        spinFor(400ms);
    }
    EXPECT_FALSE(host->didReachEnd());
    EXPECT_FALSE(host->failureMessage().has_value());
    host->stop();
    EXPECT_TRUE(waitUntil([&] { return host->loopFinished(); }, 1s));
}

// A refused load keeps nothing (the demuxer it was handed is closed): play, seek, pause, rate and
// stop after it act on nothing. Before, play() started the demux loop with no decoder, which
// crashed once the source's packets ran out.
TEST_F(AudioPlaybackHostTest, AnIndexThatIsNotAudioAndASourceWithoutAudioAreRefusedAndLeaveNothing)
{
    struct Case {
        const char* fixture;
        std::optional<int32_t> index;
    };
    for (const Case c : {Case{"vp9-opus.webm", 0}, Case{"h264-sparse-keys.mkv", std::nullopt},
                         Case{"subtitles-only.mkv", std::nullopt}, Case{"flac.flac", 7}}) {
        SCOPED_TRACE(c.fixture);
        auto host = makeHost();
        auto demuxer = opened(mediaFixture(c.fixture).string());
        try {
            finish(host->load(demuxer, std::nullopt, c.index));
            ADD_FAILURE() << "loaded";
        } catch (const AudioPlaybackHost::HostError& error) {
            EXPECT_EQ(error.kind(), AudioPlaybackHost::HostError::Kind::noAudioStream);
            EXPECT_STREQ(error.what(), "Source has no audio stream");
        }
        EXPECT_EQ(host->audioOutput(), nullptr);
        EXPECT_EQ(demuxer->formatContext(), nullptr) << "the refused demuxer is closed";
        EXPECT_FALSE(host->isReady());
        EXPECT_DOUBLE_EQ(host->duration(), 0.0);

        host->play();
        finish(host->seek(1.0));
        host->pause();
        host->setRate(2.0f);
        host->play();
        spinFor(300ms); // a loop, had one started, would have read the short file to its end
        EXPECT_TRUE(host->loopFinished());
        EXPECT_FALSE(host->failureMessage().has_value());
        EXPECT_FALSE(host->didReachEnd());
        host->stop();
    }
}

namespace {

// The bytes of a file; once told to hold back, only the first `available` can be read and a
// read past them waits until the reader is cancelled or closed, like a source gone quiet.
class StallingReader final : public brisen::IOReader {
public:
    explicit StallingReader(std::string bytes)
        : bytes_(std::move(bytes))
        , available_(bytes_.size())
    {
    }

    void holdBackFrom(std::size_t available)
    {
        std::lock_guard lock(mutex_);
        available_ = available;
    }

    int32_t read(uint8_t* buffer, int32_t size) override
    {
        std::unique_lock lock(mutex_);
        if (position_ >= available_) woken_.wait(lock, [this] { return cancelled_; });
        if (cancelled_) return -1;
        const auto count = std::min<std::size_t>(std::size_t(size), available_ - position_);
        std::memcpy(buffer, bytes_.data() + position_, count);
        position_ += count;
        return int32_t(count);
    }

    int64_t seek(int64_t offset, int32_t whence) override
    {
        std::lock_guard lock(mutex_);
        const auto size = int64_t(bytes_.size());
        if (whence == kSeekSize) return size;
        const int64_t base = whence == kSeekSet ? 0 : whence == kSeekCur ? int64_t(position_) : size;
        if ((whence != kSeekSet && whence != kSeekCur && whence != kSeekEnd) || base + offset < 0) return -1;
        position_ = std::size_t(base + offset);
        return base + offset;
    }

    void close() override { cancel(); }
    void cancel() override
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        woken_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    const std::string bytes_;
    std::size_t available_;
    std::size_t position_ = 0;
    bool cancelled_ = false;
};

} // namespace

// stop() lets go of the demuxer and closes it on the main thread while the demux loop may be
// inside a read on its own thread: the stop must wake that read at once, the loop's hold must
// keep the demuxer alive until it has unwound, and the last holder frees it. Under
// AddressSanitizer this also shows a loop reading through a demuxer already freed.
TEST_F(AudioPlaybackHostTest, AStopWhileTheLoopReadsWakesTheReadAndFreesTheDemuxerOnceTheLoopHasLetGo)
{
    const std::string wav = vezl::test::fileContents(mediaFixture("pcm-s16le.wav"));
    struct Case {
        const char* name;
        // Of the file's three seconds; the loop reads up to its lead limit at once, so with
        // less than all of it the loop ends up inside a read that waits.
        std::size_t available;
        std::chrono::milliseconds playFor;
        bool pauseFirst;
    };
    const Case cases[] = {
        {"a read waiting for a source gone quiet", wav.size() / 2, 300ms, false},
        {"right after play", wav.size(), 0ms, false},
        {"a paused loop", wav.size(), 200ms, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = makeHost();
        std::weak_ptr<brisen::Demuxer> watched;
        {
            auto demuxer = std::make_shared<brisen::Demuxer>();
            brisen::DemuxerOpenProfile quickOpen;
            quickOpen.probesize = 8'000;
            quickOpen.maxAnalyzeDuration = 300'000;
            auto reader = std::make_shared<StallingReader>(wav);
            demuxer->open(reader, "wav", quickOpen);
            reader->holdBackFrom(c.available);
            watched = demuxer;
            finish(host->load(std::move(demuxer), std::nullopt, std::nullopt));
        }
        host->play();
        spinFor(c.playFor);
        if (c.pauseFirst) host->pause();
        QElapsedTimer timer;
        timer.start();
        host->stop();
        EXPECT_LT(timer.elapsed(), 1000) << "the stop does not wait for the source";
        EXPECT_FALSE(host->isReady());
        EXPECT_EQ(host->audioOutput(), nullptr);
        ASSERT_TRUE(waitUntil([&] { return host->loopFinished(); }, 1s)) << "the read woke and the loop ended";
        EXPECT_TRUE(waitUntil([&] { return watched.expired(); }, 1s)) << "freed once the loop has let go";
        spinFor(50ms);
        EXPECT_FALSE(host->failureMessage().has_value()) << "a stop is not a read failure";
        EXPECT_FALSE(host->didReachEnd());
    }
}

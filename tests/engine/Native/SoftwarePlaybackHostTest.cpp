// The software playback host on real media the system player cannot take, headless: pictures
// decoded and shown on the frame hub, audio played by a null sink that keeps real time, and the
// two held together by the audio clock.
#include "engine/Decoder/SoftwareVideoDecoder.h"
#include "engine/Decoder/VideoDecodingPipeline.h"
#include "engine/Diagnostics/PacketBalanceTracker.h"
#include "engine/Renderer/SampleBufferRenderer.h"
#include "platform/Dispatch/FakeScheduler.h"
#include "tests/engine/Native/SoftwareHostRig.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace std::chrono_literals;
using brisen::PacketBalanceTracker;
using brisen::SoftwarePlaybackHost;
using vezl::test::EngineLogCapture;
using vezl::test::HttpAnswer;
using vezl::test::mediaFixture;
using vezl::test::SoftwareHostRig;
using vezl::test::spinFor;
using vezl::test::TestHttpServer;
using vezl::test::waitUntil;

namespace {

std::string fixtureURL(const std::string& name) { return mediaFixture(name).string(); }

// A transport stream has no index: its seek lands on a keyframe near the target, at most one
// group of pictures (12 frames, 0.48 s) away; pictures before the target are never shown.
constexpr double kOneGroupOfPictures = 0.5;

// Every packet allocated while the test ran was freed by its end.
class SoftwarePlaybackHostTest : public ::testing::Test {
protected:
    void SetUp() override { packetsBefore_ = PacketBalanceTracker::outstanding(); }
    void TearDown() override { EXPECT_EQ(PacketBalanceTracker::outstanding(), packetsBefore_) << "packets leaked"; }

private:
    int64_t packetsBefore_ = 0;
};

struct PlayCase {
    const char* fixture;
    AVCodecID audioCodec; // named in the session line
    int pictures;         // in the source (2 s at 25 fps)
    bool serialFrames;    // the decoder holds one frame in flight (AV1 up to 1080p)
};

class SoftwarePlaybackHostPlays : public SoftwarePlaybackHostTest, public ::testing::WithParamInterface<PlayCase> { };

} // namespace

TEST_P(SoftwarePlaybackHostPlays, FromStartToEndWithPicturesOnTheAudioClock)
{
    const PlayCase& c = GetParam();
    EngineLogCapture log;
    {
        SoftwareHostRig rig;
        rig.load(fixtureURL(c.fixture));
        ASSERT_TRUE(rig.host->isReady());
        const auto* software = dynamic_cast<const brisen::SoftwareVideoDecoder*>(&rig.host->videoDecoder());
        ASSERT_NE(software, nullptr);
        EXPECT_EQ(software->decodesFramesSerially(), c.serialFrames);
        const double duration = rig.host->duration();
        EXPECT_GT(duration, 1.5);
        EXPECT_NE(log.last("[SWHost] session start:").find("audioCodecID=" + std::to_string(int(c.audioCodec))),
                  std::string::npos)
            << log.last("[SWHost] session start:");

        QElapsedTimer wall;
        wall.start();
        rig.host->play();
        ASSERT_TRUE(waitUntil([&] { return rig.host->didReachEnd(); }, 20s)) << rig.shown.size() << " pictures";
        EXPECT_FALSE(rig.host->failureMessage().has_value());
        // Every picture of the source was decoded and handed to the display, once. How many of
        // them reached the sink depends on the machine: the display passes over a picture whose
        // successor is due as well when its tick comes late, and the hub keeps only the newest
        // picture until the main thread takes it, which a loaded machine delays by tens of ms.
        EXPECT_EQ(int(rig.host->renderer().enqueueCount()), c.pictures);
        EXPECT_FALSE(log.matching("[SWHost] first video frame enqueued:").empty());

        // The audio clock ran at real speed from the start to the end of the source.
        ASSERT_TRUE(waitUntil([&] { return rig.clock() - rig.host->timelineOffset() >= duration - 0.3; }, 5s));
        EXPECT_GE(wall.elapsed() / 1000.0, duration - 0.5) << "played in real time, not faster";
        ASSERT_FALSE(rig.shown.empty());
        EXPECT_LE(rig.shown.front().pts - rig.host->timelineOffset(), 0.1) << "the first picture is the start";
        EXPECT_GE(rig.shown.back().pts - rig.host->timelineOffset(), duration - 0.2) << "the last picture is the end";
        EXPECT_LT(rig.worstSyncError(), 0.040) << "pictures shown within 40 ms of the audio";
        ASSERT_TRUE(waitUntil([&] { return rig.host->currentTime() >= duration - 0.35; }, 2s));
        EXPECT_LE(rig.host->currentTime(), duration + 0.1) << "positions on the duration's timeline";
        // The clock stops with the source: once the position has caught up with it (it is
        // published every 0.25 s), it stands still.
        spinFor(600ms);
        const double atEnd = rig.host->currentTime();
        spinFor(600ms);
        EXPECT_LT(rig.host->currentTime() - atEnd, 0.1) << "the clock ran on past the end";

        rig.host->stop();
        EXPECT_FALSE(rig.host->isReady());
        EXPECT_TRUE(waitUntil([&] { return rig.sink.lastWasEmpty(); }, 1s)) << "stop clears the picture";
        EXPECT_TRUE(waitUntil([&] { return rig.host->loopsFinished(); }, 1s));
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SoftwarePlaybackHostPlays,
                         ::testing::Values(PlayCase{"vp9-opus.webm", AV_CODEC_ID_OPUS, 50, false},
                                           PlayCase{"av1-opus.mkv", AV_CODEC_ID_OPUS, 50, true},
                                           PlayCase{"mpeg2-interlaced.ts", AV_CODEC_ID_MP2, 50, false},
                                           PlayCase{"mpeg2-interlaced.vob", AV_CODEC_ID_AC3, 50, false}),
                         [](const auto& info) {
                             std::string name = info.param.fixture;
                             for (auto& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST_F(SoftwarePlaybackHostTest, TenHourTimestampsShowPositionsFromZeroAndSeekOnThatTimeline)
{
    SoftwareHostRig rig;
    rig.load(fixtureURL("mpeg2-offset-10h.ts"));
    EXPECT_EQ(rig.host->timelineOffset(), 0.0) << "the demuxer's timeline starts at the source's start";
    rig.host->play();
    ASSERT_TRUE(waitUntil([&] { return rig.host->currentTime() > 0.5; }, 5s));
    EXPECT_LT(rig.host->currentTime(), 2.0) << "not ten hours";

    struct Target {
        double seconds;
        bool fromPause;
    };
    for (const Target target : {Target{5.0, false}, Target{2.2, true}, Target{7.1, false}, Target{0.0, true}}) {
        SCOPED_TRACE(target.seconds);
        if (target.fromPause) rig.host->pause();
        vezl::test::finish(rig.host->seek(target.seconds));
        // A picture handed to the hub just before the seek may still be on its way to the sink.
        QCoreApplication::sendPostedEvents(&rig.host->displaySurface());
        const std::size_t before = rig.shown.size();
        EXPECT_NEAR(rig.host->currentTime(), target.seconds, 1e-6);
        if (target.fromPause) {
            // Paused at the target: the clock stands there until play().
            spinFor(300ms);
            EXPECT_DOUBLE_EQ(rig.host->rate(), 0.0f);
            EXPECT_NEAR(rig.clock() - rig.host->timelineOffset(), target.seconds, 0.001);
            EXPECT_NEAR(rig.host->currentTime(), target.seconds, 1e-6);
            rig.host->play();
        }
        ASSERT_TRUE(waitUntil([&] { return rig.shown.size() > before + 5; }, 5s));
        const double first = rig.shown[before].pts - rig.host->timelineOffset();
        EXPECT_GE(first, target.seconds - 0.001) << "no picture from before the target";
        EXPECT_LT(first, target.seconds + kOneGroupOfPictures) << "the first picture near the target";
        EXPECT_LT(rig.worstSyncError(before), 0.040);
        ASSERT_TRUE(waitUntil([&] { return rig.host->currentTime() > target.seconds + 0.2; }, 3s))
            << "plays on from the target";
    }
}

TEST_F(SoftwarePlaybackHostTest, RateScalesTheClockAndARateSetWhilePausedIsOnlyRemembered)
{
    SoftwareHostRig rig;
    rig.load(fixtureURL("mpeg2-offset-10h.ts"));
    rig.host->play();
    ASSERT_TRUE(waitUntil([&] { return rig.host->currentTime() > 0.3; }, 5s));

    rig.host->pause();
    const double pausedAt = rig.clock();
    rig.host->setRate(2.0f);
    EXPECT_FLOAT_EQ(rig.host->rate(), 2.0f);
    spinFor(400ms);
    EXPECT_DOUBLE_EQ(rig.clock(), pausedAt) << "the clock does not run while paused";

    rig.host->play();
    QElapsedTimer wall;
    wall.start();
    spinFor(1000ms);
    const double played = rig.clock() - pausedAt;
    EXPECT_NEAR(played / (wall.elapsed() / 1000.0), 2.0, 0.25) << "twice as fast";
    EXPECT_LT(rig.worstSyncError(rig.shown.size() / 2), 0.060);
}

TEST_F(SoftwarePlaybackHostTest, AnIndexThatIsNotAudioPlaysVideoOnlyWithTheClockStartedByVideo)
{
    EngineLogCapture log;
    SoftwareHostRig rig;
    rig.host->setVolume(0.25f);
    rig.load(fixtureURL("vp9-opus.webm"), std::nullopt, false, std::nullopt, /* the video stream */ 0);
    EXPECT_EQ(rig.host->audioStreamIndex(), -1);
    EXPECT_NE(log.last("[SWHost] session start:").find("audioCodecID=none"), std::string::npos);
    EXPECT_FLOAT_EQ(rig.host->volume(), 0.25f) << "a volume set before the load is kept";
    rig.host->play();
    ASSERT_TRUE(waitUntil([&] { return rig.host->didReachEnd(); }, 10s));
    EXPECT_GE(rig.sink.frameCount(), 40u);
    EXPECT_LT(rig.worstSyncError(), 0.040);
}

TEST_F(SoftwarePlaybackHostTest, AStartPositionSkipsToItAndASourceWithoutVideoIsRefused)
{
    {
        SoftwareHostRig rig;
        rig.load(fixtureURL("mpeg2-offset-10h.ts"), 4.0);
        EXPECT_DOUBLE_EQ(rig.host->currentTime(), 4.0);
        rig.host->play();
        ASSERT_TRUE(waitUntil([&] { return !rig.shown.empty(); }, 5s));
        EXPECT_GE(rig.shown.front().pts - rig.host->timelineOffset(), 4.0 - 0.001);
        EXPECT_LT(rig.shown.front().pts - rig.host->timelineOffset(), 4.0 + kOneGroupOfPictures);
    }
    // A refused load keeps nothing (the demuxer it was handed is closed): every call after it
    // acts on nothing.
    SoftwareHostRig rig;
    auto demuxer = vezl::test::openDemuxer(fixtureURL("opus.opus"));
    try {
        vezl::test::finish(rig.host->load(demuxer, std::nullopt, std::nullopt, false, std::nullopt));
        FAIL() << "loaded an audio-only source";
    } catch (const SoftwarePlaybackHost::HostError& error) {
        EXPECT_EQ(error.kind(), SoftwarePlaybackHost::HostError::Kind::noVideoStream);
        EXPECT_STREQ(error.what(), "Source has no video stream");
    }
    EXPECT_EQ(demuxer->formatContext(), nullptr) << "the refused demuxer is closed";
    EXPECT_EQ(rig.host->audioOutput(), nullptr);
    EXPECT_DOUBLE_EQ(rig.host->duration(), 0.0);
    rig.host->play();
    vezl::test::finish(rig.host->seek(1.0));
    rig.host->pause();
    rig.host->play();
    spinFor(300ms);
    EXPECT_TRUE(rig.host->loopsFinished()) << "no loop runs over a refused source";
    EXPECT_FALSE(rig.host->failureMessage().has_value());
    rig.host->stop();
}

TEST_F(SoftwarePlaybackHostTest, ALiveSourceWithoutAWindowStartsAtItsFirstPacketAndShowsSessionTime)
{
    TestHttpServer server;
    server.serve("/live.ts", HttpAnswer::fromFile(mediaFixture("mpeg2-offset-10h.ts")).unsized().ignoringRange());
    SoftwareHostRig rig;
    rig.load(server.url("/live.ts"), std::nullopt, /* isLive */ true);
    QElapsedTimer wall;
    wall.start();
    rig.host->play();
    ASSERT_TRUE(waitUntil([&] { return !rig.shown.empty(); }, 5s));
    EXPECT_LT(wall.elapsed(), 2000) << "the first picture comes at once, not ten hours later";
    ASSERT_TRUE(waitUntil([&] { return rig.host->currentTime() > 1.0; }, 5s));
    EXPECT_LT(rig.host->currentTime(), 3.0) << "session time, from the first packet";
    EXPECT_GT(rig.host->bufferedSessionTime(), rig.host->currentTime());
    EXPECT_LT(rig.worstSyncError(), 0.040);
}

TEST_F(SoftwarePlaybackHostTest, StopWhileAReadIsBlockedOnAStalledServerReturnsAtOnceAndLeavesNothing)
{
    TestHttpServer server;
    auto gate = std::make_shared<vezl::test::HttpGate>();
    const auto size = std::filesystem::file_size(mediaFixture("mpeg2-offset-10h.ts"));
    // A live stream whose server stops sending a third of the way in, keeping the connection.
    server.serve(
        "/stall.ts",
        HttpAnswer::fromFile(mediaFixture("mpeg2-offset-10h.ts")).unsized().ignoringRange().stallAfter(size / 3, gate));
    {
        SoftwareHostRig rig;
        // Analysis reads only the first second, well before the stall.
        brisen::DemuxerOpenProfile quickOpen;
        quickOpen.probesize = 200'000;
        quickOpen.maxAnalyzeDuration = 1'000'000;
        rig.load(server.url("/stall.ts"), std::nullopt, /* isLive */ true, std::nullopt, std::nullopt, quickOpen);
        rig.host->play();
        ASSERT_TRUE(waitUntil([&] { return rig.sink.frameCount() > 5; }, 5s));
        // Past what arrived (a third of 8 s): the loop is now inside a read that waits for the server.
        ASSERT_TRUE(waitUntil([&] { return rig.host->currentTime() > 2.4; }, 8s));
        const auto shownBefore = rig.sink.frameCount();
        spinFor(300ms);
        EXPECT_EQ(rig.sink.frameCount(), shownBefore) << "no more pictures: the read is blocked";
        QElapsedTimer timer;
        timer.start();
        rig.host->stop();
        EXPECT_LT(timer.elapsed(), 1000);
        EXPECT_TRUE(waitUntil([&] { return rig.host->loopsFinished(); }, 1s));
        EXPECT_FALSE(rig.host->failureMessage().has_value()) << "a stop is not a failure";
        timer.restart();
        rig.host.reset();
        EXPECT_LT(timer.elapsed(), 1000) << "the host's threads end with it";
    }
    gate->open();
}

TEST_F(SoftwarePlaybackHostTest, ARecordingWindowKeepsTheLastSecondsSeeksInsideAndReturnsToTheEdge)
{
    // The whole stream arrives at once and the source stays open: a live source ahead of playback.
    std::ifstream file(mediaFixture("mpeg2-offset-10h.ts"), std::ios::binary);
    auto source = std::make_shared<vezl::test::HeldOpenLiveReader>(
        std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    plat::FakeScheduler ticks;
    EngineLogCapture log;
    SoftwareHostRig rig({}, ticks);
    std::vector<double> edges;
    rig.host->onLiveEdge = [&](double edge) { edges.push_back(edge); };
    rig.loadLive(source, /* window */ 3.0);
    ASSERT_TRUE(rig.host->hasRecordingWindow());
    EXPECT_FALSE(log.matching("[SWHost] DVR ring armed window=3s scratch=dvr-").empty());

    // A moment of playing starts the reader; then everything is recorded while paused.
    rig.host->play();
    rig.host->pause();
    ASSERT_TRUE(waitUntil([&] { return rig.host->bufferedSessionTime() > 7.5; }, 10s)) << "everything recorded";
    ticks.advance(250ms);
    ASSERT_FALSE(edges.empty());
    EXPECT_NEAR(edges.back(), rig.host->bufferedSessionTime(), 0.05) << "the edge in session seconds";
    // The live demuxer's timeline starts where the source's did when it was opened, at ten
    // hours; session time counts from the first recorded packet on it.
    const double start = rig.host->timelineOffset();
    EXPECT_NEAR(start, 0.0, 2.0) << "session time counts from the first recorded packet";

    // Resuming after the window moved past the cursor goes on at the oldest packet still held.
    const std::size_t beforeResume = rig.shown.size();
    rig.host->play();
    ASSERT_TRUE(waitUntil([&] { return rig.shown.size() > beforeResume + 12; }, 5s));
    EXPECT_FALSE(log.matching("[SWHost] feeder cursor ").empty());
    for (std::size_t i = beforeResume; i < rig.shown.size(); ++i)
        EXPECT_FALSE(rig.shown[i].pts - start > 1.0 && rig.shown[i].pts - start < 7.9 - 3.0 - 0.6)
            << "an evicted picture at " << rig.shown[i].pts - start;

    // Session time 0 has left the window: the seek lands on the first keyframe still held.
    {
        const std::size_t before = rig.shown.size();
        vezl::test::finish(rig.host->seek(0.0));
        // The clock starts there too, not at the target, from which it would run through the
        // missing seconds in silence before the first picture.
        EXPECT_GT(rig.clock() - start, 7.9 - 3.0 - 0.6);
        EXPECT_GT(rig.host->currentTime(), 7.9 - 3.0 - 0.6);
        ASSERT_TRUE(waitUntil([&] { return rig.shown.size() > before + 3; }, 5s));
        EXPECT_GT(rig.shown[before].pts - start, 7.9 - 3.0 - 0.6);
        EXPECT_LT(rig.shown[before].pts - start, 7.9 - 3.0 + 0.1);
    }
    for (double target : {5.5, 7.0}) {
        SCOPED_TRACE(target);
        const std::size_t before = rig.shown.size();
        vezl::test::finish(rig.host->seek(target));
        EXPECT_NE(log.last("[SWHost] DVR rewind: targetSession=").find("-> cursor seq="), std::string::npos);
        ASSERT_TRUE(waitUntil([&] { return rig.shown.size() > before + 3; }, 5s));
        EXPECT_GE(rig.shown[before].pts - start, target - 0.001);
        EXPECT_LT(rig.shown[before].pts - start, target + kOneGroupOfPictures);
        ticks.advance(250ms);
        EXPECT_GE(rig.host->currentTime(), target) << "session time";
    }
    source->release(); // the source ends: what is recorded plays out, then the end
    ASSERT_TRUE(waitUntil([&] { return rig.host->didReachEnd(); }, 10s));
    EXPECT_TRUE(waitUntil([&] { return rig.shown.back().pts - start >= 7.8; }, 2s)) << "played to the end";
    const auto scratch = rig.recordingRoot.path().toStdString();
    rig.host->stop();
    std::size_t left = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch)) ++left;
    EXPECT_EQ(left, 0u) << "the window's packet files are removed";
}

TEST_F(SoftwarePlaybackHostTest, AResumeAfterTheWindowPassedARunningClockGoesOnAtTheOldestPacketAtOnce)
{
    // Unlike the paused start above, the clock ran before the pause: on resuming it stands
    // seconds behind the oldest packet still held.
    std::ifstream file(mediaFixture("mpeg2-offset-10h.ts"), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::size_t firstHalf = bytes.size() / 2 / 188 * 188; // whole transport packets
    auto source = std::make_shared<vezl::test::HeldOpenLiveReader>(std::move(bytes), firstHalf);
    plat::FakeScheduler ticks;
    EngineLogCapture log;
    SoftwareHostRig rig({}, ticks);
    rig.loadLive(source, /* window */ 3.0);
    rig.host->play();
    ASSERT_TRUE(waitUntil([&] { return rig.shown.size() > 3; }, 10s));
    rig.host->pause();
    const double start = rig.host->timelineOffset();
    ASSERT_LT(rig.clock() - start, 1.5);

    source->letRestThrough();
    ASSERT_TRUE(waitUntil([&] { return rig.host->bufferedSessionTime() > 7.5; }, 10s)) << "everything recorded";
    const std::size_t beforeResume = rig.shown.size();
    rig.host->play();
    // The clock moves to the oldest packet held (about 7.9 - 3 s) rather than running there.
    EXPECT_TRUE(waitUntil([&] { return rig.clock() - start > 7.9 - 3.0 - 0.6; }, 2s)) << rig.clock() - start;
    // Pictures decoded before the pause may still pass first; then the window's follow.
    EXPECT_TRUE(waitUntil([&] { return rig.shown.size() > beforeResume && rig.shown.back().pts - start > 7.9 - 3.0 - 0.6; }, 5s));
    EXPECT_FALSE(log.matching("[SWHost] feeder cursor ").empty());
    source->release();
}

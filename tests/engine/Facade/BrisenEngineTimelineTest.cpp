// One timeline from zero on every road: sources whose timestamps do not start at zero (a TV
// recording starting at an hour, one whose 33-bit timestamps wrap, a Blu-ray clip and a disc
// title starting near ten minutes), an MP4 whose first frame decodes before it is shown, and
// recordings joined end to end whose clock goes back at the join (H.264 from a loopback server,
// MPEG-2 from a file and from the server), played on the native remux road, the engine's own
// decoders and both audio-only roads, all on GStreamer. The clock starts at zero, the duration
// is the file's, skips of 10 s move along it, a seek to the middle lands there and one near the
// end plays to it; a playback resumed at a saved position starts there; a live recording's
// window starts at zero too. Joins that samples of the file miss (a later recording far lighter
// than the first, a clock that goes back by less than the samples lie apart) are found as well.
#include "tests/engine/Facade/FacadeRig.h"

#include "engine/IO/FileIOReader.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "tests/support/ExpectedWarnings.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <QElapsedTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

using brisen::PlaybackBackend;
using brisen::PlaybackState;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

enum class Road { native, ownDecoders, ownAudio, systemAudio };

struct Source {
    std::string name;
    std::filesystem::path (*path)();
    bool disc = false;
    bool transportStream = false;
    bool overHttp = false;       // from a loopback server the test starts, with its length and ranges
    bool videoRoadsOnly = false; // joined recordings: the audio-only roads are not given them
    bool ownCodec = false;       // a codec only the engine's own decoders take
};

struct TimelineCase {
    Road road;
    Source source;
};

std::string roadName(Road road)
{
    switch (road) {
    case Road::native: return "native";
    case Road::ownDecoders: return "ownDecoders";
    case Road::ownAudio: return "ownAudio";
    case Road::systemAudio: return "systemAudio";
    }
    return "?";
}

constexpr double kDuration = 30.0;
constexpr double kKeyframeDistance = 1.0; // the recordings' closed GOPs

const Source kSources[] = {
    {"tvRecordingAtOneHour", [] { return mediaFixture("h264-aac-offset-30s.ts"); }, false, true},
    {"wrappedTimestamps", [] { return mediaFixture("h264-aac-wrap-30s.ts"); }, false, true},
    {"bluRayClipNearTenMinutes", [] { return mediaFixture("h264-aac-600s.m2ts"); }, false, true},
    {"bFrameMp4", [] { return mediaFixture("h264-bframes-aac-30s.mp4"); }},
    {"bluRayTitleNearTenMinutes", bluRayImageStartingNearTenMinutes, true},
    {"joinedRecordingsOverHttp", [] { return mediaFixture("h264-aac-joined-30s.ts"); }, false, true, true, true},
    {"joinedMpeg2Recordings", [] { return mediaFixture("mpeg2-joined-30s.ts"); }, false, true, false, true, true},
    {"joinedMpeg2RecordingsOverHttp", [] { return mediaFixture("mpeg2-joined-30s.ts"); }, false, true, true, true,
     true},
};

std::vector<TimelineCase> cases()
{
    std::vector<TimelineCase> all;
    for (Road road : {Road::native, Road::ownDecoders, Road::ownAudio, Road::systemAudio})
        for (const Source& source : kSources) {
            // The audio roads take files and byte sources, not disc images.
            const bool videoRoad = road == Road::native || road == Road::ownDecoders;
            if ((source.disc || source.videoRoadsOnly) && !videoRoad) continue;
            if (source.ownCodec && road != Road::ownDecoders) continue;
            all.push_back({road, source});
        }
    return all;
}

// Where the engine loads a source from: its file, or the loopback server made for it.
std::string linkTo(const Source& source, const std::filesystem::path& path, std::unique_ptr<TestHttpServer>& server)
{
    if (!source.overHttp) return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString().toStdString();
    server = std::make_unique<TestHttpServer>();
    server->serve("/recordings/" + path.filename().string(), HttpAnswer::fromFile(path, "video/mp2t"));
    return server->url("/recordings/" + path.filename().string());
}

// Every video source takes the engine's own decoders while it lives.
struct ForcedOwnDecoders {
    explicit ForcedOwnDecoders(bool on) { brisen::BrisenEngine::setForceSoftwarePathForTesting(on); }
    ~ForcedOwnDecoders() { brisen::BrisenEngine::setForceSoftwarePathForTesting(false); }
};

std::string listed(const std::vector<double>& values)
{
    std::ostringstream text;
    for (double v : values) text << v << " ";
    return text.str();
}

// The rig's scheduler, which times the own hosts' position ticks and the facade's watchers,
// kept at the pace of real time while the event loop runs.
struct RealPace {
    explicit RealPace(plat::FakeScheduler& scheduler)
        : scheduler(scheduler)
    {
        wall.start();
    }
    void keepUp()
    {
        const qint64 now = wall.elapsed();
        scheduler.advance(std::chrono::milliseconds(now - advanced));
        advanced = now;
    }
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        return vezl::test::waitUntil(
            [&] {
                keepUp();
                return done();
            },
            limit);
    }
    void spinFor(std::chrono::milliseconds span)
    {
        waitUntil([] { return false; }, span);
    }
    plat::FakeScheduler& scheduler;
    QElapsedTimer wall;
    qint64 advanced = 0;
};

void PrintTo(const TimelineCase& c, std::ostream* out) { *out << roadName(c.road) << " " << c.source.name; }
void PrintTo(const Source& s, std::ostream* out) { *out << s.name; }

class Timeline : public ::testing::TestWithParam<TimelineCase> { };

TEST_P(Timeline, StartsAtZeroAndSeeksAlongIt)
{
    const TimelineCase& c = GetParam();
    // The engine's own hosts play on the machine's default audio device; without one (CI) Qt
    // says so once before the null output takes over.
    ExpectedWarnings warnings({"PulseAudioService"});
    EngineLogCapture logs;
    const ForcedOwnDecoders forced(c.road == Road::ownDecoders);
    FacadeRig rig(FacadeRig::Player::gstreamer);
    RealPace pace(rig.scheduler);
    auto& e = *rig.engine;
    // Each published position, with how long the load had returned when it came (0 before).
    std::vector<double> published;
    std::vector<double> sinceLoad;
    QElapsedTimer loaded;
    auto clockSub = e.clock().currentTime.sink([&](double t) {
        published.push_back(t);
        sinceLoad.push_back(loaded.isValid() ? loaded.elapsed() / 1000.0 : 0.0);
    });

    const std::filesystem::path path = c.source.path();
    std::unique_ptr<TestHttpServer> server;
    brisen::LoadOptions options;
    options.audioOnly = c.road == Road::ownAudio || c.road == Road::systemAudio;
    const auto outcome = c.road == Road::ownAudio
        ? rig.load(brisen::MediaSource::custom(brisen::FileIOReader::open(path.string())), options)
        : rig.load(linkTo(c.source, path, server), options);
    ASSERT_TRUE(pace.waitUntil([&] { return outcome->done; }, 30s));
    loaded.start();
    ASSERT_FALSE(outcome->error) << describeError(outcome->error);
    const PlaybackBackend expected = c.road == Road::native ? PlaybackBackend::native
        : c.road == Road::ownDecoders                       ? PlaybackBackend::software
                                                            : PlaybackBackend::audio;
    ASSERT_EQ(e.playbackBackend().value(), expected);
    if (c.road == Road::systemAudio) {
        // GStreamer's transport stream demuxer starts a recording's timeline at its first PCR and
        // cannot seek past a wrap of its timestamps: a transport stream's sound plays through
        // FFmpeg instead.
        const auto line = logs.last("[BrisenEngine] audio dispatch: codec=");
        EXPECT_TRUE(line.ends_with(c.source.transportStream ? "(MPEG-TS) -> FFmpeg" : "-> GStreamer")) << line;
    }
    ASSERT_TRUE(pace.waitUntil(
        [&] { return e.state().value() == PlaybackState::playing() && e.clock().currentTime.value() > 0.3; }, 20s))
        << e.state().value().toString() << " at " << e.clock().currentTime.value();

    // Just after the load the clock reads where the picture and sound are: from zero on, never
    // the source's own timestamps and never before the first frame. (A host may first report
    // its position some time after the load returned, and playback ran meanwhile.)
    const auto firstMoving = std::find_if(published.begin(), published.end(), [](double t) { return t > 0; });
    ASSERT_NE(firstMoving, published.end());
    EXPECT_LE(*firstMoving, 0.5 + sinceLoad[size_t(firstMoving - published.begin())]) << listed(published);
    EXPECT_GE(*std::min_element(published.begin(), published.end()), 0.0) << listed(published);
    EXPECT_NEAR(e.duration().value(), kDuration, 0.5);

    // After a move the clock runs on from the target: what the hosts publish over a second of
    // playback stays within a keyframe distance of it.
    auto landsAt = [&](double target) {
        ASSERT_EQ(e.state().value(), PlaybackState::playing())
            << "target " << target << ": " << e.state().value().toString();
        published.clear();
        pace.spinFor(1000ms);
        ASSERT_GE(published.size(), 2u) << "target " << target;
        const auto [low, high] = std::minmax_element(published.begin(), published.end());
        EXPECT_GE(*low, target - kKeyframeDistance) << "target " << target << ": " << listed(published);
        EXPECT_LE(*high, target + kKeyframeDistance + 1.5) << "target " << target << ": " << listed(published);
        EXPECT_GT(published.back(), published.front()) << "plays on from " << target;
    };

    // Two skips of 10 s (a 30 s source holds both), then the middle.
    for (int skip = 0; skip < 2; ++skip) {
        const double target = e.clock().currentTime.value() + 10.0;
        const auto seek = startCapture(e.seek(target));
        ASSERT_TRUE(pace.waitUntil([&] { return seek->done; }, 20s));
        landsAt(target);
    }
    const auto middle = startCapture(e.seek(kDuration / 2));
    ASSERT_TRUE(pace.waitUntil([&] { return middle->done; }, 20s));
    landsAt(kDuration / 2);

    if (c.source.disc) {
        const auto chapters = e.discChapters().value();
        ASSERT_EQ(chapters.size(), 2u);
        EXPECT_NEAR(chapters[1].startSeconds, 10.0, 0.01);
        e.selectChapter(chapters[1].id);
        ASSERT_TRUE(
            pace.waitUntil([&] { return !e.isSeeking().value() && std::abs(e.currentTime() - 10.0) < 1.0; }, 10s))
            << e.currentTime();
        landsAt(10.0);
    }

    // Near the end it plays on to the end, and the item ends there.
    const auto nearEnd = startCapture(e.seek(kDuration - 3));
    ASSERT_TRUE(pace.waitUntil([&] { return nearEnd->done; }, 20s));
    ASSERT_TRUE(pace.waitUntil([&] { return e.state().value() == PlaybackState::ended(); }, 15s))
        << e.state().value().toString() << " at " << e.clock().currentTime.value();
    EXPECT_NEAR(e.clock().currentTime.value(), kDuration, 1.0);
}

INSTANTIATE_TEST_SUITE_P(RoadsAndSources, Timeline, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return roadName(info.param.road) + "_" + info.param.source.name; });

// A playback resumed where it was left (the saved progress) starts there on the same timeline.
class Resume : public ::testing::TestWithParam<TimelineCase> { };

TEST_P(Resume, StartsAtTheSavedPosition)
{
    const TimelineCase& c = GetParam();
    ExpectedWarnings warnings({"PulseAudioService"});
    const ForcedOwnDecoders forced(c.road == Road::ownDecoders);
    FacadeRig rig(FacadeRig::Player::gstreamer);
    RealPace pace(rig.scheduler);
    auto& e = *rig.engine;
    constexpr double saved = 12.0;
    const std::filesystem::path path = c.source.path();
    std::unique_ptr<TestHttpServer> server;
    brisen::LoadOptions options;
    options.audioOnly = c.road == Road::ownAudio || c.road == Road::systemAudio;
    const auto outcome = c.road == Road::ownAudio
        ? rig.load(brisen::MediaSource::custom(brisen::FileIOReader::open(path.string())), options, saved)
        : rig.load(linkTo(c.source, path, server), options, saved);
    ASSERT_TRUE(pace.waitUntil([&] { return outcome->done; }, 30s));
    ASSERT_FALSE(outcome->error) << describeError(outcome->error);
    std::vector<double> published;
    auto clockSub = e.clock().currentTime.sink([&](double t) { published.push_back(t); });
    pace.spinFor(1500ms);
    ASSERT_EQ(e.state().value(), PlaybackState::playing()) << e.state().value().toString();
    const auto [low, high] = std::minmax_element(published.begin(), published.end());
    EXPECT_GE(*low, saved - kKeyframeDistance) << listed(published);
    EXPECT_LE(*high, saved + kKeyframeDistance + 1.5) << listed(published);
    EXPECT_GT(published.back(), saved - 0.5) << listed(published);
}

INSTANTIATE_TEST_SUITE_P(RoadsAndSources, Resume, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return roadName(info.param.road) + "_" + info.param.source.name; });

// Recordings joined end to end whose joins samples of the file miss: a later recording a seventh
// of the first's bytes over the same times (its head's pace says the file lasts about FFmpeg's
// duration), and clocks that go back at the join by 40 s or by 5 s (less than the samples lie
// apart). H.264 on the native road, MPEG-2 on the engine's own decoders, from a file and from a
// loopback server: the whole length is published, a seek into the later recording lands there,
// and it plays to its end and ends.
struct JoinCase {
    const char* name;
    const char* fixture;
    Road road;
    bool overHttp;
    double length;         // seconds of media in both recordings
    bool slowLink = false; // over http at 4 Mbit/s with 50 ms before each answer
};

std::vector<JoinCase> joinCases()
{
    struct Shape {
        const char* name;
        const char* h264;
        const char* mpeg2;
        double length;
    };
    const Shape shapes[] = {
        {"lighterLaterRecording", "h264-aac-joined-lighter-40s.ts", "mpeg2-joined-lighter-40s.ts", 40.0},
        {"clockBack40s", "h264-aac-joined-step-480s.ts", "mpeg2-joined-step-480s.ts", 480.0},
        {"clockBack5s", "h264-aac-joined-step5-320s.ts", "mpeg2-joined-step5-320s.ts", 320.0},
    };
    std::vector<JoinCase> all;
    for (const Shape& shape : shapes)
        for (Road road : {Road::native, Road::ownDecoders})
            for (bool overHttp : {false, true})
                all.push_back(
                    {shape.name, road == Road::native ? shape.h264 : shape.mpeg2, road, overHttp, shape.length});
    // 14 MB that a 4 Mbit/s link cannot bring whole within the join scan's bound.
    for (Road road : {Road::native, Road::ownDecoders})
        all.push_back({"clockBack100sOverASlowLink",
                       road == Road::native ? "h264-aac-joined-14mb.ts" : "mpeg2-joined-14mb.ts", road, true, 60.0,
                       true});
    return all;
}

void PrintTo(const JoinCase& c, std::ostream* out)
{
    *out << roadName(c.road) << " " << c.name << (c.overHttp ? " over http" : "");
}

class Joins : public ::testing::TestWithParam<JoinCase> { };

TEST_P(Joins, TheWholeLengthIsPublishedAndTheLaterRecordingPlaysToItsEnd)
{
    const JoinCase& c = GetParam();
    ExpectedWarnings warnings({"PulseAudioService"});
    const ForcedOwnDecoders forced(c.road == Road::ownDecoders);
    FacadeRig rig(FacadeRig::Player::gstreamer);
    RealPace pace(rig.scheduler);
    auto& e = *rig.engine;
    const std::filesystem::path path = mediaFixture(c.fixture);
    std::unique_ptr<TestHttpServer> server;
    const Source source{c.name, nullptr, false, true, c.overHttp, true};
    std::string link = linkTo(source, path, server);
    if (c.slowLink)
        server->serve("/recordings/" + path.filename().string(),
                      HttpAnswer::fromFile(path, "video/mp2t").stallBeforeHead(50ms).throttled(500'000));
    const auto outcome = rig.load(link);
    ASSERT_TRUE(pace.waitUntil([&] { return outcome->done; }, 30s));
    ASSERT_FALSE(outcome->error) << describeError(outcome->error);
    ASSERT_EQ(e.playbackBackend().value(),
              c.road == Road::native ? PlaybackBackend::native : PlaybackBackend::software);
    ASSERT_TRUE(pace.waitUntil(
        [&] { return e.state().value() == PlaybackState::playing() && e.clock().currentTime.value() > 0.3; }, 20s))
        << e.state().value().toString() << " at " << e.clock().currentTime.value();
    EXPECT_NEAR(e.duration().value(), c.length, 0.5);

    // Over the slow link, a jump to the join as soon as it plays (three presses of a skip key):
    // the session cuts from the start at the link's pace and would reach the join's segment only
    // after the player has given up on its answer. The seek lands on its own, before the engine's
    // deadline for a seek of the system player, showing the target's picture, and plays on.
    if (c.slowLink && c.road == Road::native) {
        const double join = c.length / 2;
        const auto jump = startCapture(e.seek(join));
        QElapsedTimer sinceJump;
        sinceJump.start();
        const auto shows = [&](double seconds) { return rig.frames.lastStartTime() >= qint64(seconds * 1e6); };
        ASSERT_TRUE(pace.waitUntil([&] { return shows(join - kKeyframeDistance); }, 30s))
            << "picture at " << rig.frames.lastStartTime() / 1e6 << " s";
        const qint64 shownAfter = sinceJump.elapsed();
        EXPECT_LT(shownAfter, qint64(brisen::BrisenEngine::Timings{}.nativeSeekDeadline * 1000))
            << "the target's picture came " << shownAfter << " ms after the jump";
        EXPECT_LT(rig.frames.lastStartTime(), qint64((join + kKeyframeDistance) * 1e6));
        ASSERT_TRUE(pace.waitUntil([&] { return jump->done; }, 20s));
        ASSERT_TRUE(pace.waitUntil([&] { return shows(join + 2.0); }, 15s))
            << "picture at " << rig.frames.lastStartTime() / 1e6 << " s";
    }

    // Three quarters in lies in the later recording: the clock runs on from there.
    std::vector<double> published;
    auto clockSub = e.clock().currentTime.sink([&](double t) { published.push_back(t); });
    const double later = 0.75 * c.length;
    const auto seek = startCapture(e.seek(later));
    ASSERT_TRUE(pace.waitUntil([&] { return seek->done; }, 20s));
    ASSERT_EQ(e.state().value(), PlaybackState::playing()) << e.state().value().toString();
    published.clear();
    // The slow link brings the media at about twice its pace: the player fills its buffer again
    // after the seek before its clock moves.
    if (c.slowLink) {
        ASSERT_TRUE(pace.waitUntil([&] { return published.size() >= 2 && published.back() != published.front(); }, 15s))
            << listed(published);
    }
    pace.spinFor(1000ms);
    ASSERT_GE(published.size(), 2u);
    const auto [low, high] = std::minmax_element(published.begin(), published.end());
    EXPECT_GE(*low, later - kKeyframeDistance) << listed(published);
    EXPECT_LE(*high, later + kKeyframeDistance + 1.5) << listed(published);
    EXPECT_GT(published.back(), published.front()) << "plays on from " << later;

    // Near its end it plays on to the end, and the item ends there. Its clock then reads its
    // length, and keeps it while the player's position ticks come and go.
    const auto nearEnd = startCapture(e.seek(c.length - 3));
    ASSERT_TRUE(pace.waitUntil([&] { return nearEnd->done; }, 20s));
    ASSERT_TRUE(pace.waitUntil([&] { return e.state().value() == PlaybackState::ended(); }, 15s))
        << e.state().value().toString() << " at " << e.clock().currentTime.value();
    EXPECT_NEAR(e.clock().currentTime.value(), c.length, 1.0);
    pace.spinFor(500ms);
    EXPECT_EQ(e.state().value(), PlaybackState::ended()) << e.state().value().toString();
    EXPECT_DOUBLE_EQ(e.clock().currentTime.value(), e.duration().value()) << "the end reads the length";
}

INSTANTIATE_TEST_SUITE_P(RoadsAndShapes, Joins, ::testing::ValuesIn(joinCases()), [](const auto& info) {
    return roadName(info.param.road) + "_" + info.param.name + (info.param.overHttp ? "_overHttp" : "");
});

// A live recording on the native road keeps its window on the same timeline: the edge and the
// playhead count from where the live source began, and a seek back inside the window lands
// there. (The system player is a fake whose seekable range and position the test sets; the
// remux session cuts the source for real.)
class LiveTimeline : public ::testing::TestWithParam<Source> { };

TEST_P(LiveTimeline, TheWindowStartsAtZero)
{
    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    brisen::LoadOptions options;
    options.isLive = true;
    options.dvrWindowSeconds = 60;
    const auto outcome =
        rig.load(brisen::MediaSource::custom(brisen::FileIOReader::open(GetParam().path().string())), options);
    ASSERT_TRUE(FacadeRig::finish(outcome));
    ASSERT_FALSE(outcome->error) << describeError(outcome->error);
    auto* session = e.nativeSessionForTesting();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(waitUntil([&] { return session->liveSegmentCount() >= 3; }, 30s));
    // The player holds the first 20 s of the playlist and plays at 15 s of it.
    rig.backend->fakeSeekable = {plat::TimeRange{0, 20}};
    rig.backend->fakePosition = 15.0;
    rig.scheduler.advance(1s); // the edge poll
    ASSERT_TRUE(waitUntil([&] { return std::abs(e.currentTime() - 15.0) < 0.5; }, 5s)) << e.currentTime();
    EXPECT_NEAR(e.clock().liveEdgeTime.value(), 20.0, 0.5) << "the edge counts from the live source's start";
    const auto range = e.clock().seekableLiveRange.value();
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->lowerBound, 0.0);
    EXPECT_NEAR(e.clock().behindLiveSeconds.value(), 5.0, 0.5);

    const auto seek = startCapture(e.seek(5.0));
    ASSERT_TRUE(waitUntil([&] { return seek->done; }, 10s));
    ASSERT_FALSE(rig.backend->seeks.empty());
    EXPECT_NEAR(rig.backend->seeks.back().seconds, 5.0, 0.5) << "the player went back 15 s from its edge";
    EXPECT_EQ(e.currentTime(), 5.0);
}

INSTANTIATE_TEST_SUITE_P(Sources, LiveTimeline, ::testing::Values(kSources[0], kSources[1]),
                         [](const auto& info) { return info.param.name; });

} // namespace

// Seeks: the gates and clamps over a fake player whose answers the test chooses, the deadline of
// a native seek on a starved player, and a table of seeks on a real session playing on GStreamer.
#include "tests/engine/Facade/EngineAccess.h"
#include "tests/engine/Facade/FacadeRig.h"

#include "tests/support/ExpectedWarnings.h"
#include "tests/support/MediaFixtures.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>

using brisen::BrisenEngineTestAccess;
using brisen::PlaybackState;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

// A rig whose engine holds a native host on a fake player with a prerolled item, as a native
// start leaves it, in state playing.
struct FakeNativeRig {
    explicit FakeNativeRig(bool completeSeeks = true)
        : rig(FacadeRig::Player::fake)
    {
        auto& host = BrisenEngineTestAccess::adoptNativeHost(*rig.engine);
        rig.backend->autoCompleteSeeks = completeSeeks;
        host.load({.url = "http://127.0.0.1:1/index.m3u8"});
        rig.backend->prerolled();
        // The load's own seek to the start settles, as a pipeline's does.
        if (!completeSeeks && !rig.backend->seeks.empty()) rig.backend->seekDone();
        host.play();
        BrisenEngineTestAccess::setState(*rig.engine, PlaybackState::playing());
    }
    brisen::BrisenEngine& engine() { return *rig.engine; }
    brisen::SystemPlayerHost& host() { return *rig.engine->nativeHostForTesting(); }
    // Runs a seek to its end (or until `limit`); the outcome.
    std::shared_ptr<Outcome<Unit>> seek(double x, std::chrono::milliseconds limit = 5s)
    {
        auto outcome = startCapture(rig.engine->seek(x));
        waitUntil([&] { return outcome->done; }, limit);
        return outcome;
    }
    FacadeRig rig;
};

// Every value the seek flag takes, in order.
struct SeekFlagLog {
    explicit SeekFlagLog(brisen::BrisenEngine& e)
        : sub(e.isSeeking().sink([this](bool v) { values.push_back(v); }))
    {
        values.clear();
    }
    std::vector<bool> values;
    plat::Subscription sub;
};

std::string localURL(const std::string& fixture)
{
    return QUrl::fromLocalFile(QString::fromStdString(mediaFixture(fixture).string())).toString().toStdString();
}

} // namespace

TEST(BrisenEngineSeek, GatesRefuseALogAndChangeNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string name;
        PlaybackState state;
        bool liveWithoutDVR;
        double x;
        std::string line;
    };
    const Case cases[] = {
        {"idle", PlaybackState::idle(), false, 12.5, "seek(to:12.5) ignored: no active session (state=idle)"},
        {"a live stream that ended", PlaybackState::ended(), true, 3.0,
         "seek(to:3.0) ignored: no active session (state=ended)"},
        {"error", PlaybackState::error("boom"), false, 3.0,
         "seek(to:3.0) ignored: no active session (state=error(\"boom\"))"},
        {"loading", PlaybackState::loading(), false, 7.25, "seek(to:7.25) ignored: load in progress"},
        {"live without DVR", PlaybackState::playing(), true, 40.0, "seek(to:40.0) ignored: live, DVR disabled"},
        {"not a number", PlaybackState::playing(), false, nan, "seek(to:nan) ignored: not a finite time"},
        {"infinite", PlaybackState::paused(), false, inf, "seek(to:inf) ignored: not a finite time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineLogCapture logs;
        FakeNativeRig f;
        auto& e = f.engine();
        BrisenEngineTestAccess::setDuration(e, 100);
        if (c.liveWithoutDVR) BrisenEngineTestAccess::setLive(e, 500, std::nullopt);
        BrisenEngineTestAccess::setState(e, c.state);
        e.clock().currentTime = 9.0;
        const size_t seeksBefore = f.rig.backend->seeks.size();
        auto outcome = f.seek(c.x);
        ASSERT_TRUE(outcome->done);
        EXPECT_TRUE(logs.has("[BrisenEngine] " + c.line)) << logs.last("[BrisenEngine] seek");
        EXPECT_EQ(e.state().value(), c.state);
        EXPECT_EQ(BrisenEngineTestAccess::seekGeneration(e), 0u);
        EXPECT_FALSE(e.isSeeking().value());
        EXPECT_EQ(e.clock().currentTime.value(), 9.0);
        EXPECT_EQ(f.rig.backend->seeks.size(), seeksBefore);
    }
}

TEST(BrisenEngineSeek, TargetsAreClampedToTheDurationOrTheLiveWindow)
{
    struct Case {
        std::string name;
        bool live;
        double durationOrEdge;
        std::optional<double> window;
        double shiftOrSeekableEnd;
        double x;
        double landsAt;    // session time
        double playerGets; // the player's own timeline
        bool ends = false; // a VOD seek to the end ends playback
    };
    const Case cases[] = {
        {"VOD past the end", false, 100, {}, 0, 250, 100, 100, true},
        {"VOD to the end, shifted playlist", false, 100, {}, 4, 100, 100, 96, true},
        {"VOD before the start", false, 100, {}, 0, -5, 0, 0},
        {"VOD inside, shifted playlist", false, 100, {}, 4, 64, 64, 60},
        {"VOD of no duration", false, 0, {}, 0, 30, 0, 0},
        {"live behind the window", true, 500, 120, 1000, 100, 380, 880},
        {"live past the edge", true, 500, 120, 1000, 600, 500, 1000},
        {"live inside", true, 500, 120, 1000, 450, 450, 950},
        {"live, player window shorter than the distance", true, 500, 120, 30, 450, 450, 0},
        {"live window longer than the stream", true, 60, 120, 60, -10, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNativeRig f;
        auto& e = f.engine();
        if (c.live) {
            BrisenEngineTestAccess::setLive(e, c.durationOrEdge, c.window);
            f.rig.backend->fakeSeekable = {{0, c.shiftOrSeekableEnd}};
        } else {
            BrisenEngineTestAccess::setDuration(e, c.durationOrEdge);
            BrisenEngineTestAccess::setPlaylistShift(e, c.shiftOrSeekableEnd);
        }
        SeekFlagLog flag(e);
        auto outcome = f.seek(c.x);
        ASSERT_TRUE(outcome->done);
        ASSERT_FALSE(f.rig.backend->seeks.empty());
        EXPECT_DOUBLE_EQ(f.rig.backend->seeks.back().seconds, c.playerGets);
        EXPECT_DOUBLE_EQ(e.clock().currentTime.value(), c.landsAt);
        EXPECT_DOUBLE_EQ(e.clock().sourceTime.value(), c.landsAt);
        EXPECT_EQ(e.state().value(), c.ends ? PlaybackState::ended() : PlaybackState::playing());
        if (c.ends) {
            EXPECT_EQ(f.rig.backend->playing, false) << "the player is not left running at the end";
        }
        EXPECT_EQ(flag.values, (std::vector<bool>{true, false})) << "the seek flag goes up and down once";
        EXPECT_EQ(e.seekTarget().value(), std::nullopt);
        EXPECT_EQ(e.pendingRecoverySeekTargetForTesting(), std::nullopt);
    }
}

// A key held down: the host moves to one target at a time, a seek asked for meanwhile waits in
// place of the one before it, and only the newest lands.
TEST(BrisenEngineSeek, QuickSeeksMoveTheHostOneAtATimeAndOnlyTheNewestLands)
{
    FakeNativeRig f(false);
    auto& e = f.engine();
    auto& backend = *f.rig.backend;
    BrisenEngineTestAccess::setDuration(e, 100);
    BrisenEngineTestAccess::setState(e, PlaybackState::paused());
    f.host().pause();
    SeekFlagLog flag(e);
    std::vector<std::optional<double>> targets;
    auto t = e.seekTarget().sink([&](const std::optional<double>& v) { targets.push_back(v); });
    const size_t before = backend.seeks.size();
    auto first = startCapture(e.seek(10));
    auto second = startCapture(e.seek(20));
    auto steps = startCapture(e.seekBy(5)); // from the newest target on its way, not the clock
    auto third = startCapture(e.seekBy(5));
    spinFor(20ms);
    EXPECT_EQ(e.clock().currentTime.value(), 30.0) << "the clock shows the newest target at once";
    EXPECT_EQ(BrisenEngineTestAccess::seekGeneration(e), 4u);
    ASSERT_EQ(backend.seeks.size(), before + 1) << "the player is sent nothing while it moves to 10";
    EXPECT_TRUE(second->done && steps->done && third->done) << "overtaken seeks return";
    EXPECT_FALSE(first->done);
    EXPECT_TRUE(e.isSeeking().value());
    EXPECT_EQ(e.state().value(), PlaybackState::seeking());
    backend.seekDone(); // 10 reached: the player goes on to the newest target
    spinFor(20ms);
    ASSERT_EQ(backend.seeks.size(), before + 2);
    EXPECT_DOUBLE_EQ(backend.seeks.back().seconds, 30.0);
    EXPECT_FALSE(first->done);
    backend.seekDone();
    ASSERT_TRUE(waitUntil([&] { return first->done; }, 5s));
    EXPECT_EQ(backend.seeks.size(), before + 2);
    EXPECT_EQ(e.clock().currentTime.value(), 30.0);
    EXPECT_EQ(flag.values, (std::vector<bool>{true, false}));
    EXPECT_EQ(targets.back(), std::nullopt);
    EXPECT_NE(std::find(targets.begin(), targets.end(), std::optional<double>(30.0)), targets.end());
    // The seeks began in pause and nothing told the player to play: they end paused.
    EXPECT_EQ(e.state().value(), PlaybackState::paused());
    EXPECT_FALSE(f.rig.backend->playing.value_or(false));
}

TEST(BrisenEngineSeek, ANativeSeekPastItsDeadlineReconcilesAStarvedPlayerOrSeeksAgain)
{
    struct Case {
        std::string name;
        double loadedPastTarget; // s the player holds beyond the seek target
        bool playerWaits;
        bool starved;
    };
    const Case cases[] = {
        {"waiting, 0.4 s ahead of what it rendered", 0.1, true, true},
        {"waiting, 1.8 s ahead", 1.5, true, false},
        {"paused with nothing buffered", 0.0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineLogCapture logs;
        FakeNativeRig f(false);
        auto& e = f.engine();
        auto& backend = *f.rig.backend;
        BrisenEngineTestAccess::setDuration(e, 100);
        BrisenEngineTestAccess::setPlaylistShift(e, 4);
        backend.seekMovesPosition = false;
        // While its seek is pending the player reports the target as its position, so what it
        // holds is measured from there; it has rendered up to 59.7 s and holds little beyond.
        backend.fakePosition = 59.7;
        backend.fakeLoaded = {{60.0, c.loadedPastTarget}};
        if (c.playerWaits)
            backend.buffering(40);
        else
            f.host().pause();
        const size_t before = backend.seeks.size();
        auto outcome = startCapture(e.seek(64));
        spinFor(20ms);
        EXPECT_EQ(e.clock().currentTime.value(), 64.0);
        ASSERT_EQ(backend.seeks.size(), before + 1);
        EXPECT_EQ(backend.seeks.back().seconds, 60.0);
        f.host().renderedTime = 59.7; // where the player really is
        f.rig.scheduler.advance(7900ms);
        spinFor(20ms);
        EXPECT_FALSE(outcome->done) << "no verdict before the deadline";
        f.rig.scheduler.advance(200ms);
        spinFor(20ms);
        if (c.starved) {
            ASSERT_TRUE(outcome->done);
            EXPECT_EQ(backend.seeks.size(), before + 1);
            EXPECT_DOUBLE_EQ(e.clock().currentTime.value(), 63.7) << "the shift plus the rendered position";
            EXPECT_DOUBLE_EQ(e.clock().sourceTime.value(), 63.7);
            EXPECT_TRUE(e.isBuffering().value());
            EXPECT_EQ(e.state().value(), PlaybackState::playing());
            EXPECT_FALSE(e.isSeeking().value());
            EXPECT_EQ(e.pendingRecoverySeekTargetForTesting(), 60.0) << "recovery keeps aiming at the target";
            EXPECT_TRUE(logs.has("[BrisenEngine] seek did not land within 8.0s and the system player is starved "
                                 "(rendered=59.70s buffered=60.10s); reconciled clock to rendered position, "
                                 "producer + recovery keep aiming at 60.00s"));
        } else {
            EXPECT_FALSE(outcome->done) << "the seek is issued once more, without a deadline";
            EXPECT_TRUE(e.isSeeking().value());
            // It waits for the player's first one to settle, then goes.
            ASSERT_EQ(backend.seeks.size(), before + 1);
            backend.seekDone();
            ASSERT_EQ(backend.seeks.size(), before + 2);
            EXPECT_EQ(backend.seeks.back().seconds, 60.0);
            backend.seekDone();
            ASSERT_TRUE(waitUntil([&] { return outcome->done; }, 5s));
            EXPECT_EQ(e.clock().currentTime.value(), 64.0);
            EXPECT_EQ(e.pendingRecoverySeekTargetForTesting(), std::nullopt);
            EXPECT_FALSE(e.isSeeking().value());
            EXPECT_TRUE(logs.matching("[BrisenEngine] seek did not land").empty());
        }
    }
}

TEST(BrisenEngineSeek, SeeksOnARealSessionLandWhereAskedAndMoveThePlayer)
{
    FacadeRig rig(FacadeRig::Player::gstreamer);
    rig.engine->setVolume(0.4f); // before any host exists
    auto outcome = rig.load(localURL("h264-aac-10s.mp4"));
    ASSERT_TRUE(FacadeRig::finish(outcome));
    ASSERT_FALSE(outcome->error) << describeError(outcome->error);
    ASSERT_TRUE(rig.playsFrames(3));
    auto& e = *rig.engine;
    const double duration = e.duration().value();
    ASSERT_NEAR(duration, 10.0, 0.2);
    auto* host = e.nativeHostForTesting();
    auto rendered = [&] { return host->renderedTime.value() + e.playlistShiftSeconds().value(); };
    EXPECT_FLOAT_EQ(host->volume(), 0.4f);
    e.setRate(1.5f);
    EXPECT_FLOAT_EQ(host->systemPlayer().rate(), 1.5f);

    struct Step {
        std::string name;
        std::vector<double> seeks; // started back to back, like a scrubber being dragged
        bool fromPause;
        double landsAt;
    };
    const Step steps[] = {
        {"middle", {5.0}, false, 5.0},
        {"start", {0.0}, false, 0.0},
        {"dragged", {2.0, 3.0, 4.0, 6.5}, false, 6.5},
        {"from pause", {3.5}, true, 3.5},
        {"past the end", {250.0}, false, duration},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.fromPause) {
            e.pause();
            ASSERT_TRUE(waitUntil([&] { return host->timeControlStatus.value() == plat::TimeControlStatus::paused; }));
        } else if (e.state().value() != PlaybackState::playing()) {
            e.play();
        }
        SeekFlagLog flag(e);
        std::vector<double> clockTimes;
        auto clockSub = e.clock().currentTime.sink([&](double t) { clockTimes.push_back(t); });
        std::vector<std::shared_ptr<Outcome<Unit>>> running;
        for (double x : s.seeks) running.push_back(startCapture(e.seek(x)));
        ASSERT_TRUE(waitUntil(
            [&] { return std::all_of(running.begin(), running.end(), [](const auto& o) { return o->done; }); }, 20s));
        // The landing publishes the target; a playing player moves the clock on from there.
        EXPECT_NE(std::find(clockTimes.begin(), clockTimes.end(), s.landsAt), clockTimes.end());
        EXPECT_EQ(flag.values, (std::vector<bool>{true, false}));
        EXPECT_FLOAT_EQ(host->volume(), 0.4f);
        if (s.landsAt >= duration) {
            EXPECT_TRUE(waitUntil([&] { return e.state().value() == PlaybackState::ended(); }, 10s))
                << e.state().value().toString();
            continue;
        }
        EXPECT_EQ(e.state().value(), s.fromPause ? PlaybackState::paused() : PlaybackState::playing());
        // The player itself went there (its frames may run on from the landing).
        EXPECT_TRUE(waitUntil([&] { return std::abs(rendered() - s.landsAt) < 1.5; }, 10s)) << rendered();
        if (s.fromPause) {
            spinFor(300ms);
            EXPECT_EQ(host->timeControlStatus.value(), plat::TimeControlStatus::paused);
            EXPECT_LT(std::abs(rendered() - s.landsAt), 0.5) << "a paused player stays where it landed";
        }
    }
}

TEST(BrisenEngineSeek, ASeekMadeWhileTheSessionStartsIsCarriedIntoIt)
{
    struct Case {
        std::string name;
        bool duringTheLoad; // after play() while the load still runs; else just after it returned
        double x;
    };
    const Case cases[] = {
        {"during the load, after play()", true, 6.0},
        {"right after the load returns", false, 7.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineLogCapture logs;
        FacadeRig rig(FacadeRig::Player::gstreamer);
        auto& e = *rig.engine;
        auto outcome = rig.load(localURL("h264-aac-10s.mp4"));
        std::shared_ptr<Outcome<Unit>> seek;
        if (c.duringTheLoad) {
            ASSERT_EQ(e.state().value(), PlaybackState::loading());
            e.play();
            seek = startCapture(e.seek(c.x));
        }
        ASSERT_TRUE(FacadeRig::finish(outcome));
        ASSERT_FALSE(outcome->error) << describeError(outcome->error);
        if (!c.duringTheLoad) seek = startCapture(e.seek(c.x));
        ASSERT_TRUE(FacadeRig::finish(seek));
        auto* host = e.nativeHostForTesting();
        ASSERT_NE(host, nullptr);
        auto rendered = [&] { return host->renderedTime.value() + e.playlistShiftSeconds().value(); };
        // The seek lands where it was asked, not at the start, and the player goes there.
        EXPECT_TRUE(waitUntil(
            [&] {
                return e.state().value() == PlaybackState::playing() &&
                    std::abs(e.clock().currentTime.value() - c.x) < 1.5;
            },
            20s))
            << e.state().value().toString() << " at " << e.clock().currentTime.value();
        EXPECT_TRUE(waitUntil([&] { return std::abs(rendered() - c.x) < 1.5; }, 20s)) << rendered();
        if (c.duringTheLoad) {
            EXPECT_TRUE(logs.has("[BrisenEngine] seek(to:6.0) held until the load has started the session"));
        }
    }
}

// Keys pressed while the item still starts: each step is held until the player reports the
// duration, and adds to the one held before it, as a step adds to a seek on its way. So does a
// key handled between the release of the held seek and the start of its seek (a later turn of
// the event loop): twelve steps of 10 s, then one more, land at 130 s.
TEST(BrisenEngineSeek, StepsHeldUntilThePlayerReportsTheDurationAddUp)
{
    FacadeRig rig(FacadeRig::Player::fake);
    std::mutex linesLock;
    std::vector<std::string> lines;
    auto held = [&] {
        std::lock_guard guard(linesLock);
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.starts_with("[BrisenEngine] seek(to:") && l.ends_with(") held until the player reports the duration"))
                out.push_back(l);
        return out;
    };
    std::shared_ptr<Outcome<Unit>> pressedOnRelease;
    brisen::EngineLog::setHandler([&](const std::string& line) {
        {
            std::lock_guard guard(linesLock);
            lines.push_back(line);
        }
        if (line.ends_with(") released") && !pressedOnRelease) pressedOnRelease = startCapture(rig.engine->seekBy(10));
    });
    struct HandlerReset {
        ~HandlerReset() { brisen::EngineLog::setHandler(nullptr); }
    } handlerReset;
    rig.autoPreroll = false; // the item becomes ready, and tells its duration, when the test says
    auto outcome = rig.load(localURL("arabic-english-subs-150s.mkv"));
    ASSERT_TRUE(FacadeRig::finish(outcome));
    ASSERT_FALSE(outcome->error) << describeError(outcome->error);
    auto& e = *rig.engine;
    e.play();
    auto& backend = *rig.backend;
    // The clock starts at the source's first timestamp (near 0) once the session's shift stands.
    ASSERT_TRUE(waitUntil(
        [&] {
            std::lock_guard guard(linesLock);
            return std::any_of(lines.begin(), lines.end(),
                               [](const auto& l) { return l.starts_with("[BrisenEngine] VOD shift published"); });
        },
        10s));
    const double from = e.clock().currentTime.value();
    std::vector<std::shared_ptr<Outcome<Unit>>> presses;
    for (int i = 0; i < 12; ++i) presses.push_back(startCapture(e.seekBy(10)));
    ASSERT_TRUE(waitUntil(
        [&] { return std::all_of(presses.begin(), presses.end(), [](const auto& o) { return o->done; }); }, 5s));
    const auto heldLines = held();
    ASSERT_EQ(heldLines.size(), 12u);
    for (size_t i = 0; i < heldLines.size(); ++i) {
        SCOPED_TRACE(heldLines[i]);
        EXPECT_NEAR(std::stod(heldLines[i].substr(std::string("[BrisenEngine] seek(to:").size())),
                    from + 10.0 * (i + 1), 0.001);
    }
    EXPECT_EQ(e.clock().currentTime.value(), from) << "nothing moved yet";

    backend.fakeDuration = 150.0;
    backend.prerolled();
    EXPECT_TRUE(waitUntil(
        [&] {
            return pressedOnRelease && !e.isSeeking().value() &&
                std::abs(e.clock().currentTime.value() - (from + 130)) < 0.01;
        },
        10s))
        << "landed at " << e.clock().currentTime.value();
    ASSERT_FALSE(backend.seeks.empty());
    EXPECT_NEAR(backend.seeks.back().seconds + e.playlistShiftSeconds().value(), from + 130, 0.01)
        << "the player was sent elsewhere than the sum of the steps";
}

// Steps pressed while the item still loads are held for it as well, and those pressed after the
// load, while the player has not told the duration, step on from them.
TEST(BrisenEngineSeek, StepsPressedWhileTheItemLoadsAreHeldAndAddUp)
{
    FacadeRig rig(FacadeRig::Player::fake);
    std::mutex linesLock;
    std::vector<std::string> lines;
    auto seekLines = [&] {
        std::lock_guard guard(linesLock);
        std::string out;
        for (const auto& l : lines)
            if (l.starts_with("[BrisenEngine] seek(to:")) out += l + "\n";
        return out;
    };
    std::vector<std::shared_ptr<Outcome<Unit>>> duringLoad;
    bool loading = false;
    brisen::EngineLog::setHandler([&](const std::string& line) {
        {
            std::lock_guard guard(linesLock);
            lines.push_back(line);
        }
        // The load has opened the source and is choosing its road: the state is still loading.
        if (!line.starts_with("[BrisenEngine] dispatch:") || !duringLoad.empty()) return;
        loading = rig.engine->state().value().kind() == PlaybackState::Kind::loading;
        for (int i = 0; i < 3; ++i) duringLoad.push_back(startCapture(rig.engine->seekBy(10)));
    });
    struct HandlerReset {
        ~HandlerReset() { brisen::EngineLog::setHandler(nullptr); }
    } handlerReset;
    rig.autoPreroll = false;
    auto outcome = rig.load(localURL("arabic-english-subs-150s.mkv"));
    ASSERT_TRUE(FacadeRig::finish(outcome));
    ASSERT_FALSE(outcome->error) << describeError(outcome->error);
    ASSERT_EQ(duringLoad.size(), 3u);
    EXPECT_TRUE(loading) << "the steps were not pressed during the load";
    EXPECT_EQ(seekLines().find("ignored"), std::string::npos) << seekLines();
    auto& e = *rig.engine;
    e.play();
    std::vector<std::shared_ptr<Outcome<Unit>>> afterLoad;
    for (int i = 0; i < 2; ++i) afterLoad.push_back(startCapture(e.seekBy(10)));
    rig.backend->fakeDuration = 150.0;
    rig.backend->prerolled();
    EXPECT_TRUE(waitUntil([&] { return !e.isSeeking().value() && std::abs(e.clock().currentTime.value() - 50) < 0.05; },
                          10s))
        << "landed at " << e.clock().currentTime.value() << "; " << seekLines();
}

namespace {

// One playback road of the engine, on a minute of media made for it.
struct SeekRoad {
    std::string name;
    std::string fixture;
    brisen::PlaybackBackend backend;
    bool video;
    bool systemPlayer; // its host plays on a GStreamer player, whose seeks are counted
};

const SeekRoad kRoads[] = {
    {"remux to the system player", "storm-h264-aac.mkv", brisen::PlaybackBackend::native, true, true},
    {"own decoders", "storm-vp9-opus.webm", brisen::PlaybackBackend::software, true, false},
    {"own audio host", "storm-opus.opus", brisen::PlaybackBackend::audio, false, false},
    {"system player's audio host", "storm-aac.m4a", brisen::PlaybackBackend::audio, false, true},
};

// Lets real time pass while the timed steps of the engine's own hosts (their position ticks, on
// the rig's fake scheduler) run too.
bool runUntil(FacadeRig& rig, const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return waitUntil(
        [&] {
            rig.scheduler.advance(20ms);
            return done();
        },
        limit);
}

// Loads `road` and waits until it plays: pictures on video roads, a moving clock on all.
bool startRoad(FacadeRig& rig, const SeekRoad& road)
{
    auto outcome = rig.load(localURL(road.fixture));
    if (!FacadeRig::finish(outcome) || outcome->error) return false;
    auto& e = *rig.engine;
    if (e.playbackBackend().value() != road.backend) return false;
    if (road.video && road.backend == brisen::PlaybackBackend::native && !rig.playsFrames(3)) return false;
    const double from = e.clock().currentTime.value();
    return runUntil(
        rig,
        [&] { return e.state().value() == PlaybackState::playing() && e.clock().currentTime.value() > from + 0.3; },
        20s);
}

std::string startFailure(FacadeRig& rig)
{
    auto& e = *rig.engine;
    return toString(e.state().value()) + " on " + brisen::toRaw(e.playbackBackend().value()) + " at " +
        std::to_string(e.clock().currentTime.value()) + " s";
}

} // namespace

TEST(BrisenEngineSeek, QuickStepsOnEveryRoadMoveItsPlayerOneSeekAtATimeAndLandOnTheLastTarget)
{
    ExpectedWarnings noSoundServer({"PulseAudioService"}); // the engine's own audio, without a device
    for (const auto& road : kRoads) {
        SCOPED_TRACE(road.name);
        FacadeRig rig(FacadeRig::Player::gstreamerCountingSeeks);
        ASSERT_TRUE(startRoad(rig, road)) << startFailure(rig);
        auto& e = *rig.engine;
        SeekFlagLog flag(e);
        const int sentBefore = rig.seekCount->sent;
        rig.seekCount->mostInFlight = rig.seekCount->inFlight;
        // Twelve presses of a 3 s step, quicker than any player lands (all within one turn of
        // the event loop, as a burst of queued key events arrives).
        const double from = e.clock().currentTime.value();
        std::vector<std::shared_ptr<Outcome<Unit>>> presses;
        for (int i = 0; i < 12; ++i) presses.push_back(startCapture(e.seekBy(3)));
        ASSERT_TRUE(waitUntil(
            [&] { return std::all_of(presses.begin(), presses.end(), [](const auto& o) { return o->done; }); }, 20s));
        const double target = from + 36;
        // The engine's own hosts move within the call, so each press lands before the next one.
        if (road.systemPlayer) {
            EXPECT_EQ(flag.values, (std::vector<bool>{true, false}));
        }
        ASSERT_FALSE(flag.values.empty());
        EXPECT_FALSE(flag.values.back());
        EXPECT_EQ(e.state().value(), PlaybackState::playing());
        EXPECT_NEAR(e.clock().currentTime.value(), target, 0.75) << "the steps add up to the last target";
        if (road.systemPlayer) {
            EXPECT_LE(rig.seekCount->mostInFlight, 1) << "a seek was sent while the player still moved";
            EXPECT_LE(rig.seekCount->sent - sentBefore, 2)
                << "the presses between the first and the last reached the player";
            ASSERT_FALSE(rig.seekCount->targets.empty());
            EXPECT_NEAR(rig.seekCount->targets.back() + e.playlistShiftSeconds().value(), target, 0.01);
        }
        // The player plays on from there.
        EXPECT_TRUE(runUntil(
            rig, [&] { return e.clock().currentTime.value() > target + 0.5; }, 10s))
            << e.clock().currentTime.value();
        if (road.video && road.backend == brisen::PlaybackBackend::native) {
            const auto* host = e.nativeHostForTesting();
            EXPECT_NEAR(host->renderedTime.value() + e.playlistShiftSeconds().value(), target, 2.0);
        }
    }
}

TEST(BrisenEngineSeek, ASeekAtOrPastTheEndEndsPlaybackOnEveryRoad)
{
    ExpectedWarnings noSoundServer({"PulseAudioService"}); // the engine's own audio, without a device
    for (const auto& road : kRoads) {
        for (const double beyond : {0.0, 30.0}) {
            SCOPED_TRACE(road.name + (beyond > 0 ? ", past the end" : ", to the end"));
            FacadeRig rig(FacadeRig::Player::gstreamer);
            ASSERT_TRUE(startRoad(rig, road)) << startFailure(rig);
            auto& e = *rig.engine;
            const double duration = e.duration().value();
            ASSERT_GT(duration, 60);
            auto seek = startCapture(e.seek(duration + beyond));
            ASSERT_TRUE(FacadeRig::finish(seek, 20s));
            EXPECT_TRUE(runUntil(
                rig, [&] { return e.state().value() == PlaybackState::ended(); }, 10s))
                << toString(e.state().value());
            EXPECT_EQ(e.playbackPhase().value(), brisen::PlaybackPhase::ended());
            // It stays there: nothing plays on, starts over or moves the clock back.
            runUntil(
                rig, [] { return false; }, 1500ms);
            EXPECT_EQ(e.state().value(), PlaybackState::ended());
            EXPECT_NEAR(e.clock().currentTime.value(), duration, 0.5);
        }
    }
}

// An item at its end, reached by playing out or by a seek, is no dead end: a step back lands
// there paused and Space plays on from it; Space plays it again from the start. On every road.
TEST(BrisenEngineSeek, AfterTheEndASeekLandsPausedAndSpacePlaysOnOrFromTheStart)
{
    ExpectedWarnings noSoundServer({"PulseAudioService"}); // the engine's own audio, without a device
    for (const auto& road : kRoads) {
        SCOPED_TRACE(road.name);
        FacadeRig rig(FacadeRig::Player::gstreamer);
        ASSERT_TRUE(startRoad(rig, road)) << startFailure(rig);
        auto& e = *rig.engine;
        const double duration = e.duration().value();
        ASSERT_GT(duration, 60);
        auto clock = [&] { return e.clock().currentTime.value(); };
        auto state = [&] { return toString(e.state().value()) + " at " + std::to_string(clock()); };

        // Played out to the end, where it shows its length and stays.
        ASSERT_TRUE(FacadeRig::finish(startCapture(e.seek(duration - 1.5)), 20s));
        ASSERT_TRUE(runUntil(
            rig, [&] { return e.state().value() == PlaybackState::ended(); }, 15s))
            << state();
        runUntil(
            rig, [] { return false; }, 500ms);
        EXPECT_EQ(clock(), duration) << state();

        // A step back lands paused and stays there.
        ASSERT_TRUE(FacadeRig::finish(startCapture(e.seekBy(-10)), 20s));
        EXPECT_TRUE(runUntil(
            rig, [&] { return e.state().value() == PlaybackState::paused(); }, 10s))
            << state();
        EXPECT_NEAR(clock(), duration - 10, 0.75);
        runUntil(
            rig, [] { return false; }, 1s);
        EXPECT_EQ(e.state().value(), PlaybackState::paused());
        EXPECT_NEAR(clock(), duration - 10, 0.75) << "the clock ran on while paused";

        // Space plays on from there.
        e.togglePlayPause();
        EXPECT_TRUE(runUntil(
            rig,
            [&] { return e.state().value() == PlaybackState::playing() && clock() > duration - 10 + 0.5; }, 10s))
            << state();
        EXPECT_LT(clock(), duration - 5);

        // Ended by a seek, Space plays the item again from its start.
        ASSERT_TRUE(FacadeRig::finish(startCapture(e.seek(duration)), 20s));
        ASSERT_TRUE(runUntil(
            rig, [&] { return e.state().value() == PlaybackState::ended(); }, 10s))
            << state();
        e.togglePlayPause();
        EXPECT_TRUE(runUntil(
            rig, [&] { return e.state().value() == PlaybackState::playing() && clock() > 0.5 && clock() < 5; },
            10s))
            << state();
        if (road.video && road.backend == brisen::PlaybackBackend::native) {
            const auto* host = e.nativeHostForTesting();
            EXPECT_TRUE(runUntil(
                rig, [&] { return host->renderedTime.value() + e.playlistShiftSeconds().value() < 5; }, 5s));
        }
        EXPECT_TRUE(runUntil(
            rig, [&] { return clock() > 1.5; }, 10s))
            << state();
    }
}

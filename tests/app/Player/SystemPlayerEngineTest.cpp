#include "app/Player/PlayerMessages.h"
#include "app/Player/StallWatch.h"
#include "app/Player/SystemPlayerEngine.h"
#include "tests/support/EventLoop.h"

#include "platform/Dispatch/FakeScheduler.h"
#include "platform/Media/FakePlayerBackend.h"
#include "platform/Media/PlayerItem.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vezl;
using namespace std::chrono_literals;

namespace {

// The session's stall watch over the adapter's reports, as the player model wires it: what it
// gives up with joins the adapter's own errors.
QString systemGivenUpText(StallWatch::Verdict verdict)
{
    switch (verdict) {
    case StallWatch::Verdict::startupFailed: return PlayerMessages::startupFailed();
    case StallWatch::Verdict::streamCut: return PlayerMessages::streamCut();
    case StallWatch::Verdict::recoveryExhausted: return PlayerMessages::stallOutlastedRecovery();
    case StallWatch::Verdict::silent: break;
    }
    return QStringLiteral("silent");
}

struct SystemRig {
    plat::FakeScheduler scheduler;
    StallWatch watch{scheduler, {}};
    plat::FakePlayerBackend* backend = nullptr;
    std::unique_ptr<SystemPlayerEngine> adapter;
    std::vector<PlaybackSnapshot> snapshots;
    std::vector<std::pair<double, double>> progress;
    QStringList errors;
    int ends = 0;

    explicit SystemRig(std::optional<plat::SystemPlayer::Options> playerOptions = std::nullopt)
    {
        auto fake = std::make_unique<plat::FakePlayerBackend>();
        backend = fake.get();
        SystemPlayerEngine::Environment environment;
        environment.scheduler = &scheduler;
        environment.backend = std::move(fake);
        environment.backendOptions = playerOptions;
        adapter = std::make_unique<SystemPlayerEngine>(std::move(environment));
        adapter->onSnapshot = [this](const PlaybackSnapshot& s) {
            snapshots.push_back(s);
            watch.observe(s);
        };
        adapter->onProgress = [this](double p, double d) { progress.emplace_back(p, d); };
        adapter->onError = [this](const QString& e) { errors << e; };
        adapter->onEnded = [this] { ++ends; };
        watch.onGiveUp = [this](StallWatch::Verdict v) { errors << systemGivenUpText(v); };
    }

    void load(PlaybackEngine::LoadRequest request = {})
    {
        if (request.url.isEmpty()) request.url = QUrl(QStringLiteral("https://media.example/index.m3u8"));
        adapter->load(request);
        watch.loadedOnSystemPlayer(StreamMediaKind::hls, false);
    }
    // Playing at 20 s, waiting for data that does not come, until the ladder's first step.
    void stallUntilNudged()
    {
        load();
        backend->fakePosition = 20.0;
        backend->fakeLoaded = {{0, 21}};
        backend->prerolled();
        backend->buffering(40);
        ticks(33);
    }
    void ticks(int count)
    {
        for (int i = 0; i < count; ++i) {
            scheduler.advance(250ms);
            QCoreApplication::processEvents();
        }
    }
};

} // namespace

TEST(SystemPlayerEngine, LoadSendsHeadersStartsAtTheResumePointAndAtASaneRate)
{
    SystemRig rig;
    PlaybackEngine::LoadRequest request;
    request.url = QUrl(QStringLiteral("https://media.example/index.m3u8"));
    request.httpUserAgent = QStringLiteral("");
    request.playbackSpeed = 0;
    rig.load(request);
    ASSERT_EQ(rig.backend->loads.size(), 1u);
    EXPECT_TRUE(rig.backend->loads[0].headerFields.empty());
    EXPECT_TRUE(rig.backend->seeks.empty());
    EXPECT_EQ(rig.adapter->player().rate(), 1.0f);
    EXPECT_EQ(rig.adapter->playbackSpeed(), 0.0f);
    ASSERT_EQ(rig.snapshots.size(), 1u);
    EXPECT_EQ(rig.snapshots[0].status, PlaybackStatus::loading);

    request.httpUserAgent = QStringLiteral("UA/2");
    request.httpReferer = QStringLiteral("https://ref.example/");
    request.startAtSec = 12.7;
    request.playbackSpeed = 1.25f;
    rig.load(request);
    const auto& second = rig.backend->loads.back();
    EXPECT_EQ(second.headerFields,
              (plat::HttpHeaderFields{{"User-Agent", "UA/2"}, {"Referer", "https://ref.example/"}}));
    rig.backend->prerolled();
    ASSERT_FALSE(rig.backend->seeks.empty());
    EXPECT_DOUBLE_EQ(rig.backend->seeks.front().seconds, 12.7);
    EXPECT_EQ(rig.adapter->player().rate(), 1.25f);
}

TEST(SystemPlayerEngine, TickReportsStatusFailureOnceAndTheEndOnce)
{
    SystemRig rig;
    rig.load();
    rig.ticks(1);
    EXPECT_EQ(rig.snapshots.back().status, PlaybackStatus::loading);
    rig.backend->fakeDuration = 60.0;
    rig.backend->fakePosition = 6.0;
    rig.backend->fakeLoaded = {{0, 3}, {5, 25}};
    rig.backend->durationChanged(60.0);
    rig.backend->prerolled();
    rig.ticks(1);
    EXPECT_EQ(rig.snapshots.back().status, PlaybackStatus::playing);
    EXPECT_EQ(rig.snapshots.back().bufferedPercent, 50); // the range holding the playhead ends at 30 s
    EXPECT_DOUBLE_EQ(rig.progress.back().second, 60.0);
    EXPECT_EQ(rig.adapter->subtitlePositionMs(), 6000);
    rig.adapter->togglePlayPause();
    rig.ticks(1);
    EXPECT_EQ(rig.snapshots.back().status, PlaybackStatus::paused);

    rig.backend->endOfStream();
    rig.backend->endOfStream();
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.ends, 1);

    rig.load();
    rig.backend->error({"resource", 3, "network error: 404 Not Found", ""});
    rig.ticks(3);
    EXPECT_EQ(rig.errors, QStringList{"network error: 404 Not Found"});
    EXPECT_EQ(rig.snapshots.back().status, PlaybackStatus::error);

    // After teardown no callback fires, also not for an end the player reports late.
    rig.load();
    rig.backend->prerolled();
    rig.adapter->teardown();
    rig.backend->endOfStream();
    rig.ticks(4);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.ends, 1);
    EXPECT_TRUE(rig.adapter->audioOptions().empty());
}

TEST(SystemPlayerEngine, LiveDurationGivesNoPercentAndNoFractionSeek)
{
    SystemRig rig;
    rig.load();
    rig.backend->fakePosition = 4.0;
    rig.backend->fakeLoaded = {{0, 10}};
    rig.backend->prerolled();
    rig.ticks(1);
    EXPECT_EQ(rig.snapshots.back().durationSec, 0);
    EXPECT_EQ(rig.snapshots.back().bufferedPercent, 0);
    const auto seeks = rig.backend->seeks.size();
    rig.adapter->seekToFraction(0.5);
    rig.adapter->seekTo(2);
    EXPECT_EQ(rig.backend->seeks.size(), seeks);
    rig.adapter->seekBy(-30);
    EXPECT_DOUBLE_EQ(rig.backend->seeks.back().seconds, 0);
}

TEST(SystemPlayerEngine, SeeksToATimeOrAShareWithinTheDuration)
{
    SystemRig rig;
    rig.load();
    rig.backend->fakeDuration = 60.0;
    rig.backend->durationChanged(60.0);
    rig.backend->prerolled();
    rig.ticks(1);
    const struct {
        double seconds;
        double expected;
    } times[] = {{12.5, 12.5}, {-3, 0}};
    for (const auto& t : times) {
        rig.adapter->seekTo(t.seconds);
        EXPECT_DOUBLE_EQ(rig.backend->seeks.back().seconds, t.expected) << t.seconds;
        rig.backend->seekDone();
    }
    // Past the end: clamped to it, which ends the item there (the pipeline is not moved).
    const auto sent = rig.backend->seeks.size();
    rig.adapter->seekTo(75);
    EXPECT_EQ(rig.backend->seeks.size(), sent);
    EXPECT_TRUE(vezl::test::waitUntil([&] { return rig.ends == 1; }, 1s));
    rig.ticks(1);
    EXPECT_DOUBLE_EQ(rig.snapshots.back().positionSec, 60.0);
    rig.adapter->seekToFraction(0.5);
    EXPECT_DOUBLE_EQ(rig.backend->seeks.back().seconds, 30.0);
}

// Keys pressed while the item still prerolls, its length unknown: none is dropped for want of a
// ready item or a length, the player holds the newest target, and each step starts from it, so
// twelve steps of 10 s send the pipeline to 120 s once it can seek.
TEST(SystemPlayerEngine, StepsPressedBeforeTheItemIsReadyAddUp)
{
    SystemRig rig;
    rig.load();
    for (int i = 0; i < 12; ++i) rig.adapter->seekBy(10);
    EXPECT_TRUE(rig.backend->seeks.empty()) << "a pipeline that has not prerolled takes no seek";
    rig.backend->fakeDuration = 150.0;
    rig.backend->prerolled();
    ASSERT_EQ(rig.backend->seeks.size(), 1u);
    EXPECT_DOUBLE_EQ(rig.backend->seeks.back().seconds, 120.0);
}

TEST(SystemPlayerEngine, StallLadderNudgesSkipsRebuildsThenReportsOnce)
{
    SystemRig rig;
    rig.load();
    rig.backend->fakePosition = 20.0;
    rig.backend->fakeLoaded = {{0, 21}};
    rig.backend->prerolled();
    rig.backend->buffering(40); // waiting for data, the buffer does not grow
    rig.ticks(1);               // the first tick sees the buffer appear, which is growth
    const auto seeksBefore = rig.backend->seeks.size();
    rig.ticks(31);
    EXPECT_EQ(rig.backend->seeks.size(), seeksBefore);
    rig.ticks(1);
    ASSERT_EQ(rig.backend->seeks.size(), seeksBefore + 1);
    EXPECT_EQ(rig.backend->seeks.back().tolerance, plat::SeekTolerance::keyframeAfter);
    EXPECT_DOUBLE_EQ(rig.backend->seeks.back().seconds, 20.0);
    rig.backend->seekDone(); // the pipeline settles the nudge, as a real one would
    rig.ticks(32);
    ASSERT_EQ(rig.backend->seeks.size(), seeksBefore + 2);
    EXPECT_DOUBLE_EQ(rig.backend->seeks.back().seconds, 22.0);
    EXPECT_EQ(rig.backend->loads.size(), 1u);
    // The skip moved the playhead past the buffered range: that tick's buffer falls, no stall.
    rig.ticks(33);
    EXPECT_EQ(rig.backend->loads.size(), 2u); // rebuilt
    EXPECT_TRUE(rig.errors.isEmpty());
    // The new item's first tick sees its buffer start afresh, which is no stall.
    rig.ticks(34);
    EXPECT_EQ(rig.errors, QStringList{PlayerMessages::stallOutlastedRecovery()});
    rig.ticks(64);
    EXPECT_EQ(rig.errors.size(), 1);

    // Playback running again resets the ladder: the next stall starts with the nudge.
    rig.backend->prerolled();
    rig.backend->seekDone();
    rig.backend->buffering(100);
    rig.ticks(2);
    rig.backend->fakePosition = *rig.backend->fakePosition + 1.5;
    rig.ticks(1);
    EXPECT_EQ(rig.adapter->ladderStage(), 0);
    EXPECT_EQ(rig.adapter->interventions(), 0);
}

// A pipeline can settle a nudge and report playing while its position still stands (a wedged
// audio output): the ladder goes on to its next step, rather than nudging for ever.
TEST(SystemPlayerEngine, ANudgeThatDoesNotMoveThePositionIsNoRecovery)
{
    SystemRig rig;
    rig.stallUntilNudged();
    ASSERT_EQ(rig.adapter->interventions(), 1);
    rig.backend->seekDone();
    rig.backend->buffering(100); // settled and playing, but the position stands at 20 s
    rig.ticks(12);
    rig.backend->buffering(40);
    rig.ticks(33);
    EXPECT_EQ(rig.adapter->interventions(), 2);
    ASSERT_FALSE(rig.backend->seeks.empty());
    EXPECT_DOUBLE_EQ(rig.backend->seeks.back().seconds, 22.0) << "nudged again instead of skipping";
}

// After the nudge, a wedged pipeline's position stands while it reports playing now and then
// (a position it reads again, a level that wobbles), each time before a step falls due, or all
// the while: until playback moves on, the recovery goes on to its next steps.
TEST(SystemPlayerEngine, RecoveryGoesOnWhilePlaybackDoesNotMoveOn)
{
    struct Case {
        const char* name;
        int waitingTicks; // of each round of 12 ticks; the rest report playing
    } cases[] = {
        {"playing now and then", 11},
        {"playing all the while", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SystemRig rig;
        rig.stallUntilNudged();
        ASSERT_EQ(rig.adapter->interventions(), 1);
        rig.backend->seekDone(); // the nudge settles where the position stood
        rig.backend->fakePosition = 20.0;
        for (int round = 0; round < 10; ++round) {
            rig.backend->buffering(40);
            rig.ticks(c.waitingTicks);
            rig.backend->buffering(100);
            rig.ticks(12 - c.waitingTicks);
        }
        EXPECT_GE(rig.adapter->interventions(), 3) << "30 s without moving on, and no rebuild";
        EXPECT_EQ(rig.backend->loads.size(), 2u);
    }
}

// A position that stands from a seek on is a pipeline that takes seeks and does not play them:
// the item is rebuilt at the target at once, with no nudge or skip first. One that played on
// from the seek before it stood goes the ladder's way, and so does one that stands after the
// reload that followed a leap of its output clock: that fresh pipeline is still starting, and
// rebuilding it at once would be a second reload before the first had played.
TEST(SystemPlayerEngine, APositionThatStandsFromASeekOnIsRebuiltAtOnce)
{
    using vezl::test::spinFor;
    using vezl::test::waitUntil;
    const struct {
        const char* name;
        bool movesFirst; // the position moves once after the seek settled
        bool leapAfter;  // the output clock leaps after the seek, and the item is reloaded there
        bool rebuilt;
    } cases[] = {
        {"standing from the seek on", false, false, true},
        {"moved on, then standing", true, false, false},
        {"standing from the reload after a leap", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::SystemPlayer::Options options;
        options.frozenPositionMs = 2000;
        options.frozenAfterSeekMs = 100;
        SystemRig rig(options);
        rig.load();
        rig.backend->fakePosition = 20.0;
        rig.backend->fakeLoaded = {{0, 60}};
        rig.backend->fakeDuration = 100.0;
        rig.backend->prerolled();
        rig.ticks(1);
        ASSERT_EQ(rig.adapter->player().timeControlStatus(), plat::TimeControlStatus::playing);
        rig.adapter->seekTo(40.0);
        rig.backend->seekDone();
        if (c.movesFirst) {
            spinFor(std::chrono::milliseconds(50));
            rig.backend->fakePosition = 40.04;
        }
        const std::size_t loadsBefore = rig.backend->loads.size() + (c.leapAfter ? 1 : 0);
        if (c.leapAfter) {
            spinFor(std::chrono::milliseconds(50));
            rig.backend->outputClockLeapt(3.0e9);
            rig.backend->prerolled();
            rig.backend->seekDone();
        }
        const bool frozen = waitUntil([&] { return rig.adapter->player().isPositionFrozen(); }, 700ms);
        EXPECT_EQ(frozen, c.rebuilt);
        rig.ticks(1);
        EXPECT_EQ(rig.backend->loads.size(), loadsBefore + (c.rebuilt ? 1 : 0));
        EXPECT_EQ(rig.adapter->interventions(), c.rebuilt ? 1 : 0);
        if (!c.rebuilt) continue;
        rig.backend->prerolled();
        ASSERT_FALSE(rig.backend->seeks.empty());
        EXPECT_DOUBLE_EQ(rig.backend->seeks.back().seconds, 40.0) << "rebuilt elsewhere than at the target";
        // A keyframe near the target may lie seconds before it: the rebuild lands on the target.
        EXPECT_EQ(rig.backend->seeks.back().tolerance, plat::SeekTolerance::exact);
    }
}

TEST(SystemPlayerEngine, GrowingBufferIsNotAStall)
{
    SystemRig rig;
    rig.load();
    rig.backend->fakePosition = 5.0;
    rig.backend->fakeLoaded = {{0, 6}};
    rig.backend->prerolled();
    rig.backend->buffering(40);
    for (int i = 0; i < 80; ++i) {
        rig.backend->fakeLoaded = {{0, 6 + 0.3 * (i + 1)}};
        rig.ticks(1);
    }
    EXPECT_EQ(rig.adapter->interventions(), 0);
    EXPECT_EQ(rig.backend->loads.size(), 1u);
}

TEST(SystemPlayerEngine, AudioChoiceByLanguage)
{
    auto audio = [](const char* id, const char* lang, const char* title = "") {
        plat::MediaStreamInfo s;
        s.kind = plat::MediaStreamInfo::Kind::audio;
        s.streamId = id;
        s.languageCode = lang;
        s.title = title;
        return s;
    };
    struct Case {
        const char* name;
        std::optional<QString> preference;
        std::vector<plat::MediaStreamInfo> streams;
        std::optional<std::string> picked;
    } cases[] = {
        {"Arabic before English by default", std::nullopt, {audio("a1", "en"), audio("a2", "ar")}, "a2"},
        {"Japanese as a three-letter tag", std::nullopt, {audio("a1", "eng"), audio("a2", "jpn")}, "a2"},
        {"a preference replaces the default order",
         QStringLiteral("fr"),
         {audio("a1", "ar"), audio("a2", "en")},
         std::nullopt},
        {"a list is one code here", QStringLiteral("en,ar"), {audio("a1", "ar"), audio("a2", "en")}, std::nullopt},
    };
    for (const auto& c : cases) {
        SystemRig rig;
        PlaybackEngine::LoadRequest request;
        request.url = QUrl(QStringLiteral("https://media.example/index.m3u8"));
        request.preferredAudioLang = c.preference;
        rig.load(request);
        rig.backend->streamsChanged(c.streams);
        if (c.picked)
            EXPECT_EQ(rig.backend->selections, std::vector<std::vector<std::string>>{{*c.picked}}) << c.name;
        else
            EXPECT_TRUE(rig.backend->selections.empty()) << c.name;
        EXPECT_EQ(rig.adapter->audioOptions().size(), c.streams.size()) << c.name;
    }

    EXPECT_EQ(SystemPlayerEngine::audioLabel(audio("x", "ar", "Unknown")), QStringLiteral("Arabic"));
    EXPECT_EQ(SystemPlayerEngine::audioLabel(audio("x", "", "")), QStringLiteral("Audio"));
    EXPECT_EQ(SystemPlayerEngine::audioLabel(audio("x", "en", " Director ")), QStringLiteral("Director"));

    // The user's pick: out of range is ignored; a pick marks the choice and lists it.
    SystemRig rig;
    rig.load();
    rig.adapter->selectAudio(0); // no group yet
    auto first = audio("a1", "en");
    first.selected = true;
    rig.backend->streamsChanged({first, audio("a2", "de")});
    rig.backend->selections.clear();
    rig.adapter->selectAudio(5);
    EXPECT_TRUE(rig.backend->selections.empty());
    rig.adapter->selectAudio(1);
    EXPECT_EQ(rig.backend->selections, std::vector<std::vector<std::string>>{{"a2"}});
    ASSERT_EQ(rig.adapter->audioOptions().size(), 2u);
    EXPECT_TRUE(rig.adapter->audioOptions()[1].isSelected);
    EXPECT_EQ(rig.adapter->audioOptions()[1].languageCode, QStringLiteral("de"));
}

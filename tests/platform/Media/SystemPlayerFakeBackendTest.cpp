// SystemPlayer's own logic (status, time control, seeks, rate, notifications) over a backend
// the test drives event by event.
#include "platform/Media/FakePlayerBackend.h"
#include "platform/Media/SystemPlayer.h"
#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using plat::TimeControlStatus;
using plat::WaitingReason;

namespace {

struct Rig {
    // `frozenPositionMs` above 0 watches the position (see SystemPlayer::Options).
    explicit Rig(int frozenPositionMs = 0, int frozenAfterSeekMs = 1000)
    {
        auto fake = std::make_unique<plat::FakePlayerBackend>();
        backend = fake.get();
        plat::SystemPlayer::Options options;
        options.frozenPositionMs = frozenPositionMs;
        options.frozenAfterSeekMs = frozenAfterSeekMs;
        player = std::make_unique<plat::SystemPlayer>(std::move(fake), options);
    }
    std::shared_ptr<plat::PlayerItem> load(std::string url = "http://127.0.0.1/x.m3u8")
    {
        item = std::make_shared<plat::PlayerItem>(std::move(url));
        QObject::connect(item.get(), &plat::PlayerItem::statusChanged, item.get(), [this] { ++statusChanges; });
        QObject::connect(item.get(), &plat::PlayerItem::didPlayToEndTime, item.get(), [this] { ++ends; });
        QObject::connect(item.get(), &plat::PlayerItem::failedToPlayToEndTime, item.get(), [this] { ++endFailures; });
        QObject::connect(item.get(), &plat::PlayerItem::playbackStalled, item.get(), [this] { ++stalls; });
        player->replaceCurrentItem(item);
        return item;
    }
    std::pair<TimeControlStatus, WaitingReason> tcs() const
    {
        return {player->timeControlStatus(), player->reasonForWaitingToPlay()};
    }
    plat::FakePlayerBackend* backend;
    std::unique_ptr<plat::SystemPlayer> player;
    std::shared_ptr<plat::PlayerItem> item;
    int statusChanges = 0, ends = 0, endFailures = 0, stalls = 0;
};

} // namespace

TEST(SystemPlayer, TimeControlStatusFollowsIntentPrerollBufferAndSeeks)
{
    Rig rig;
    using P = std::pair<TimeControlStatus, WaitingReason>;
    rig.player->play();
    EXPECT_EQ(rig.tcs(), (P{TimeControlStatus::waitingToPlayAtSpecifiedRate, WaitingReason::noItemToPlay}));
    rig.load();
    EXPECT_EQ(rig.tcs(), (P{TimeControlStatus::waitingToPlayAtSpecifiedRate, WaitingReason::evaluatingBufferingRate}));
    EXPECT_FALSE(rig.backend->playing.has_value()); // nothing runs before the preroll
    rig.backend->prerolled();
    EXPECT_EQ(rig.tcs(), (P{TimeControlStatus::playing, WaitingReason::none}));
    EXPECT_EQ(rig.backend->playing, true);
    rig.backend->buffering(40);
    EXPECT_EQ(rig.tcs(), (P{TimeControlStatus::waitingToPlayAtSpecifiedRate, WaitingReason::toMinimizeStalls}));
    EXPECT_EQ(rig.backend->playing, false); // held while the buffer refills
    EXPECT_EQ(rig.stalls, 1);
    rig.backend->buffering(100);
    EXPECT_EQ(rig.tcs(), (P{TimeControlStatus::playing, WaitingReason::none}));
    EXPECT_EQ(rig.backend->playing, true);
    rig.player->pause();
    EXPECT_EQ(rig.tcs(), (P{TimeControlStatus::paused, WaitingReason::none}));
    EXPECT_EQ(rig.backend->playing, false);
    rig.backend->buffering(10); // a paused player is not stalled
    rig.player->play();
    EXPECT_EQ(rig.tcs(), (P{TimeControlStatus::waitingToPlayAtSpecifiedRate, WaitingReason::toMinimizeStalls}));
    rig.backend->buffering(100);
    rig.player->seek(3, plat::SeekTolerance::exact);
    EXPECT_EQ(rig.tcs(), (P{TimeControlStatus::waitingToPlayAtSpecifiedRate, WaitingReason::toMinimizeStalls}));
    rig.backend->seekDone();
    EXPECT_EQ(rig.tcs(), (P{TimeControlStatus::playing, WaitingReason::none}));
    EXPECT_EQ(rig.stalls, 1);
}

// A seek flushes the buffer, and every seek of an http source is followed by a refill from empty.
// Playback runs through it (pausing a sound server's stream right after a flush made its clock
// jump ahead), and waits as before once the level falls, or for any drop after the refill. The
// wait of a refill that fell is still the seek's settling, no stall; a drop once it filled is one.
TEST(SystemPlayer, PlaybackRunsThroughTheRefillAfterASeekUntilItsLevelFalls)
{
    using P = std::pair<TimeControlStatus, WaitingReason>;
    const P playing{TimeControlStatus::playing, WaitingReason::none};
    const P waiting{TimeControlStatus::waitingToPlayAtSpecifiedRate, WaitingReason::toMinimizeStalls};
    Rig rig;
    rig.load();
    rig.backend->prerolled();
    rig.player->play();
    ASSERT_EQ(rig.tcs(), playing);

    struct Step {
        const char* what;
        std::function<void()> act;
        P status;
        bool pipelinePlays;
        int stalls;
    };
    const std::vector<Step> steps = {
        {"seek sent", [&] { rig.player->seek(30, plat::SeekTolerance::exact); }, waiting, true, 0},
        {"flushed", [&] { rig.backend->buffering(0); }, waiting, true, 0},
        {"settled at 12 %", [&] { rig.backend->buffering(12), rig.backend->seekDone(); }, playing, true, 0},
        {"refilling", [&] { rig.backend->buffering(40), rig.backend->buffering(70); }, playing, true, 0},
        // The seek's refill is still settling: a wait, but no stall.
        {"the level falls", [&] { rig.backend->buffering(60); }, waiting, false, 0},
        {"full", [&] { rig.backend->buffering(100); }, playing, true, 0},
        {"a drop without a seek", [&] { rig.backend->buffering(50); }, waiting, false, 1},
        {"full again", [&] { rig.backend->buffering(100); }, playing, true, 1},
        {"a seek that refills fully",
         [&] {
             rig.player->seek(40, plat::SeekTolerance::exact);
             rig.backend->buffering(0), rig.backend->seekDone(), rig.backend->buffering(100);
         },
         playing, true, 1},
        {"a drop after the refill", [&] { rig.backend->buffering(30); }, waiting, false, 2},
        {"a refill that falls, then a drop after it filled",
         [&] {
             rig.backend->buffering(100);
             rig.player->seek(50, plat::SeekTolerance::exact);
             rig.backend->buffering(0), rig.backend->buffering(20), rig.backend->seekDone();
             rig.backend->buffering(50), rig.backend->buffering(45), rig.backend->buffering(100);
             rig.backend->buffering(80);
         },
         waiting, false, 3},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(rig.tcs(), step.status);
        EXPECT_EQ(rig.backend->playing, step.pipelinePlays);
        EXPECT_EQ(rig.stalls, step.stalls);
    }
}

// A pipeline that plays with every queue full and its sinks waiting on a clock that never comes
// reports nothing: only its position, standing still, tells. The player then says it waits (and
// a stall), and plays on by itself once the position moves; pausing or seeking starts the watch
// afresh. Frozen again where it stood, it is the same stall after a nudge, and a new one after a
// pause (whoever watched the old one let it go when playback paused).
TEST(SystemPlayer, APositionThatStandsWhilePlayingIsAStall)
{
    using namespace std::chrono_literals;
    using vezl::test::spinFor;
    using vezl::test::waitUntil;
    using P = std::pair<TimeControlStatus, WaitingReason>;
    const P playing{TimeControlStatus::playing, WaitingReason::none};
    const P waiting{TimeControlStatus::waitingToPlayAtSpecifiedRate, WaitingReason::toMinimizeStalls};
    Rig rig(150);
    rig.load();
    rig.backend->fakePosition = 10.0;
    rig.backend->prerolled();
    rig.player->play();
    ASSERT_EQ(rig.tcs(), playing);
    // Moving: playing it stays.
    for (int i = 0; i < 10; ++i) {
        rig.backend->fakePosition = *rig.backend->fakePosition + 0.04;
        spinFor(30ms);
    }
    EXPECT_EQ(rig.tcs(), playing);
    EXPECT_EQ(rig.stalls, 0);
    // Standing: a stall, once, and the pipeline is left to run.
    EXPECT_TRUE(waitUntil([&] { return rig.tcs() == waiting; }, 2s));
    spinFor(300ms);
    EXPECT_EQ(rig.stalls, 1);
    EXPECT_EQ(rig.backend->playing, true);
    rig.backend->fakePosition = 12.0;
    EXPECT_TRUE(waitUntil([&] { return rig.tcs() == playing; }, 2s));
    EXPECT_TRUE(waitUntil([&] { return rig.tcs() == waiting; }, 2s));
    EXPECT_EQ(rig.stalls, 2) << "frozen again elsewhere: a new stall";
    // Seeking, it is no stall; and the watch starts afresh after.
    rig.player->seek(12, plat::SeekTolerance::exact); // a nudge to where it stands
    spinFor(300ms);
    EXPECT_EQ(rig.tcs(), waiting) << "the seek waits, as any does";
    rig.backend->seekDone();
    EXPECT_EQ(rig.tcs(), playing);
    EXPECT_TRUE(waitUntil([&] { return rig.tcs() == waiting; }, 2s));
    spinFor(300ms);
    EXPECT_EQ(rig.stalls, 2) << "frozen where it froze before: the same stall";
    // Paused meanwhile, it is no stall; played again and standing where it stood, a new one.
    rig.player->pause();
    spinFor(300ms);
    EXPECT_EQ(rig.player->timeControlStatus(), TimeControlStatus::paused);
    EXPECT_EQ(rig.stalls, 2);
    rig.player->play();
    EXPECT_EQ(rig.tcs(), playing);
    EXPECT_TRUE(waitUntil([&] { return rig.tcs() == waiting; }, 2s));
    spinFor(300ms);
    EXPECT_EQ(rig.stalls, 3) << "frozen where it froze before a pause: a new stall";
    rig.backend->fakePosition = 14.0;
    EXPECT_TRUE(waitUntil([&] { return rig.tcs() == playing; }, 2s));
    EXPECT_TRUE(waitUntil([&] { return rig.tcs() == waiting; }, 2s));
    EXPECT_EQ(rig.stalls, 4);
}

// A pipeline that settled a seek plays its target at once or not at all: a position that stands
// from the seek on is told within the shorter allowance; one that moved on first gets the whole
// allowance. The start of an item is no seek, nor is the landing of the reload after its output
// clock leapt: that fresh pipeline opens its output first, and a stand told as a seek's would
// have the layers above reload it again before it started.
TEST(SystemPlayer, APositionThatStandsFromASeekOnIsToldSooner)
{
    using namespace std::chrono_literals;
    using vezl::test::spinFor;
    using vezl::test::waitUntil;
    enum class Landing { start, seek, reload };
    struct Case {
        const char* name;
        Landing landing; // what the position stands after, once the item played (but the start)
        bool movesFirst; // the position moves once after the seek settled
        bool toldSoon;   // waiting within the short allowance
    } cases[] = {
        {"standing from the seek on", Landing::seek, false, true},
        {"moved on, then standing", Landing::seek, true, false},
        {"standing from the start of the item", Landing::start, false, false},
        {"standing from the landing of a reload after a leap", Landing::reload, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(2000, 100);
        rig.load();
        rig.backend->fakePosition = 10.0;
        rig.player->play();
        rig.player->seek(10, plat::SeekTolerance::exact); // the item's start position
        rig.backend->prerolled();
        rig.backend->seekDone();
        if (c.landing == Landing::seek) {
            ASSERT_EQ(rig.player->timeControlStatus(), TimeControlStatus::playing);
            rig.player->seek(40, plat::SeekTolerance::exact);
            rig.backend->seekDone();
        } else if (c.landing == Landing::reload) {
            ASSERT_EQ(rig.player->timeControlStatus(), TimeControlStatus::playing);
            rig.backend->outputClockLeapt(3.0e9);
            rig.backend->prerolled();
            rig.backend->seekDone();
            ASSERT_EQ(rig.backend->loads.size(), 2u);
        }
        if (c.movesFirst) {
            spinFor(50ms);
            rig.backend->fakePosition = *rig.backend->fakePosition + 0.04;
        }
        const bool told = waitUntil([&] { return rig.player->isPositionFrozen(); }, 700ms);
        EXPECT_EQ(told, c.toldSoon);
        EXPECT_EQ(rig.player->stoodSinceSeek(), c.toldSoon);
        EXPECT_EQ(rig.stalls, c.toldSoon ? 1 : 0);
    }
}

// Every seek completes once, and the pipeline is sent one seek at a time: those asked for while
// it still settles one wait, the newest replacing the others, and go when it has settled.
TEST(SystemPlayer, EverySeekCompletesExactlyOnceAndThePipelineMovesToOneAtATime)
{
    Rig rig;
    std::vector<std::pair<int, bool>> done;
    auto record = [&](int n) { return [&done, n](bool f) { done.emplace_back(n, f); }; };

    // No item: completes at once, unfinished.
    rig.player->seek(1, plat::SeekTolerance::exact, record(0));
    rig.load();
    // Before the preroll: held, then issued once ready.
    rig.player->seek(5, plat::SeekTolerance::exact, record(1));
    EXPECT_TRUE(rig.backend->seeks.empty());
    EXPECT_DOUBLE_EQ(rig.player->currentTime(), 5);
    rig.backend->prerolled();
    ASSERT_EQ(rig.backend->seeks.size(), 1u);
    EXPECT_DOUBLE_EQ(rig.backend->seeks[0].seconds, 5);
    rig.player->seek(7, plat::SeekTolerance::keyframeAfter, record(2)); // supersedes 1
    rig.player->seek(8, plat::SeekTolerance::keyframe, record(3));      // supersedes 2
    EXPECT_EQ(rig.backend->seeks.size(), 1u) << "nothing more goes while the pipeline moves to 5";
    EXPECT_DOUBLE_EQ(rig.player->currentTime(), 8);
    rig.backend->seekDone(); // 5 settles: the newest, 8, goes
    ASSERT_EQ(rig.backend->seeks.size(), 2u);
    EXPECT_DOUBLE_EQ(rig.backend->seeks[1].seconds, 8);
    EXPECT_EQ(rig.backend->seeks[1].tolerance, plat::SeekTolerance::keyframe);
    rig.backend->seekDone();
    rig.backend->seekDone(); // a late settle completes nothing more
    rig.player->seek(9, plat::SeekTolerance::exact, record(4));
    rig.player->cancelPendingSeeks();
    rig.player->seek(10, plat::SeekTolerance::exact, record(5));
    rig.player->replaceCurrentItem(nullptr); // a new item ends the pending seek
    rig.backend->seekDone();

    const std::vector<std::pair<int, bool>> expected{{0, false}, {1, false}, {2, false},
                                                     {3, true},  {4, false}, {5, false}};
    EXPECT_EQ(done, expected);
    ASSERT_EQ(rig.backend->seeks.size(), 3u) << "10 waited for 9, and the item went first";
    EXPECT_DOUBLE_EQ(rig.backend->seeks[2].seconds, 9);
}

TEST(SystemPlayer, ARefusedSeekCompletesUnfinishedAndTheNextOneStillGoes)
{
    Rig rig;
    rig.load();
    rig.backend->prerolled();
    std::vector<bool> first, second;
    rig.player->seek(4, plat::SeekTolerance::exact, [&](bool f) { first.push_back(f); });
    rig.backend->seekFailed();
    rig.backend->seekFailed(); // nothing is in flight any more
    EXPECT_EQ(first, std::vector<bool>{false});
    rig.player->seek(5, plat::SeekTolerance::exact, [&](bool f) { second.push_back(f); });
    ASSERT_EQ(rig.backend->seeks.size(), 2u);
    rig.backend->seekDone();
    EXPECT_EQ(second, std::vector<bool>{true});
    EXPECT_EQ(first, std::vector<bool>{false});
}

TEST(SystemPlayer, EndPausesOnceAndPlayingAgainStartsOver)
{
    Rig rig;
    rig.load();
    rig.backend->fakeDuration = 6.0;
    rig.backend->prerolled();
    EXPECT_DOUBLE_EQ(rig.item->duration(), 6.0);
    int rateChanges = 0;
    QObject::connect(rig.player.get(), &plat::SystemPlayer::rateChanged, [&] { ++rateChanges; });
    rig.player->play();
    rig.backend->endOfStream();
    rig.backend->endOfStream();
    EXPECT_EQ(rig.ends, 1);
    EXPECT_EQ(rig.player->rate(), 0.0f);
    EXPECT_EQ(rateChanges, 2);
    EXPECT_EQ(rig.player->timeControlStatus(), TimeControlStatus::paused);
    EXPECT_DOUBLE_EQ(rig.player->currentTime(), 6.0);
    rig.player->play();
    ASSERT_FALSE(rig.backend->seeks.empty());
    EXPECT_DOUBLE_EQ(rig.backend->seeks.back().seconds, 0);
}

// A seek to the end of an item, past it, or into the last moments a pipeline refuses (an HLS
// client's), ends the item as playing to the end does: the pipeline is not asked to seek and
// pauses where it is, the seek completes done, the end is told once and the position reads the
// end; steps on past it leave it there. A seek short of that goes to the pipeline as any does.
TEST(SystemPlayer, ASeekToTheEndEndsTheItemWithoutMovingThePipeline)
{
    struct Case {
        const char* name;
        double refusedLastSeconds; // the pipeline's seekable end margin
        double target;
        bool ends;
    };
    const Case cases[] = {
        {"to the end", 0, 60, true},
        {"past the end", 0, 75, true},
        {"just short of the end", 0, 59.9, false},
        {"into the last moments a pipeline refuses", 0.5, 59.7, true},
        {"short of them", 0.5, 59.4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.load();
        rig.backend->fakeDuration = 60.0;
        rig.backend->fakeSeekableEndMargin = c.refusedLastSeconds;
        rig.backend->fakePosition = 50.0;
        rig.backend->prerolled();
        rig.player->play();
        ASSERT_EQ(rig.backend->playing, true);
        const auto sent = rig.backend->seeks.size();
        std::vector<bool> done;
        const auto record = [&](bool finished) { done.push_back(finished); };
        rig.player->seek(c.target, plat::SeekTolerance::exact, record);
        if (!c.ends) {
            EXPECT_EQ(rig.backend->seeks.size(), sent + 1);
            EXPECT_TRUE(done.empty());
            EXPECT_EQ(rig.ends, 0);
            continue;
        }
        EXPECT_EQ(rig.backend->seeks.size(), sent) << "the pipeline was asked to seek to the end";
        EXPECT_EQ(done, std::vector<bool>{true});
        EXPECT_EQ(rig.ends, 1);
        EXPECT_EQ(rig.backend->playing, false);
        EXPECT_EQ(rig.player->rate(), 0.0f);
        EXPECT_EQ(rig.player->timeControlStatus(), TimeControlStatus::paused);
        EXPECT_DOUBLE_EQ(rig.player->currentTime(), 60.0);
        rig.player->seek(c.target + 10, plat::SeekTolerance::exact, record);
        rig.backend->endOfStream();
        EXPECT_EQ(rig.backend->seeks.size(), sent);
        EXPECT_EQ(done, (std::vector<bool>{true, true}));
        EXPECT_EQ(rig.ends, 1);
        EXPECT_DOUBLE_EQ(rig.player->currentTime(), 60.0);
    }
    // A step to the end while the pipeline still moves to an earlier one: that one is overtaken,
    // and its settling later changes nothing.
    Rig rig;
    rig.load();
    rig.backend->fakeDuration = 60.0;
    rig.backend->prerolled();
    rig.player->play();
    std::vector<bool> first, last;
    rig.player->seek(55, plat::SeekTolerance::exact, [&](bool f) { first.push_back(f); });
    rig.player->seek(60, plat::SeekTolerance::exact, [&](bool f) { last.push_back(f); });
    EXPECT_EQ(first, std::vector<bool>{false});
    EXPECT_EQ(last, std::vector<bool>{true});
    rig.backend->seekDone();
    EXPECT_EQ(rig.backend->seeks.size(), 1u);
    EXPECT_EQ(rig.ends, 1);
    EXPECT_EQ(rig.backend->playing, false);
    EXPECT_DOUBLE_EQ(rig.player->currentTime(), 60.0);
}

TEST(SystemPlayer, ErrorsFailTheItemOnceBeforeAndAfterReady)
{
    const plat::PlayerError error{"resource", 3, "network error: gone", {}};
    for (const bool afterReady : {false, true}) {
        SCOPED_TRACE(afterReady);
        Rig rig;
        auto item = rig.load();
        rig.player->play();
        if (afterReady) rig.backend->prerolled();
        std::vector<bool> seekDone;
        rig.player->seek(2, plat::SeekTolerance::exact, [&](bool f) { seekDone.push_back(f); });
        rig.backend->error(error);
        rig.backend->error(error);
        EXPECT_EQ(item->status(), plat::PlayerItemStatus::failed);
        EXPECT_EQ(item->error(), error);
        EXPECT_EQ(rig.endFailures, afterReady ? 1 : 0);
        EXPECT_EQ(rig.statusChanges, afterReady ? 2 : 1);
        EXPECT_EQ(seekDone, std::vector<bool>{false});
        EXPECT_EQ(rig.player->reasonForWaitingToPlay(), WaitingReason::noItemToPlay);
    }
}

TEST(SystemPlayer, RateIsRememberedWhilePausedAndCarriedByTheNextSeek)
{
    Rig rig;
    rig.load();
    rig.backend->prerolled();
    rig.player->setRate(1.5f);
    EXPECT_EQ(rig.backend->rates, std::vector<double>{1.5});
    rig.player->pause();
    rig.player->setRate(NAN);
    rig.player->setRate(-1.0f);
    EXPECT_EQ(rig.player->rate(), 0.0f);
    rig.player->seek(4, plat::SeekTolerance::exact);
    EXPECT_DOUBLE_EQ(rig.backend->seeks.back().rate, 1.5);
    rig.player->setRate(2.0f); // during a seek: applied when it settles
    EXPECT_EQ(rig.backend->rates.size(), 1u);
    rig.backend->seekDone();
    EXPECT_EQ(rig.backend->rates, (std::vector<double>{1.5, 2.0}));
    rig.player->setRate(2.0f);
    EXPECT_EQ(rig.backend->rates.size(), 2u);
    EXPECT_EQ(rig.player->rate(), 2.0f);
}

TEST(SystemPlayer, LogsStreamsAndPeriodicObserverReachTheCurrentItemOnly)
{
    Rig rig;
    auto first = rig.load();
    rig.backend->warning({503, "hls", "http://127.0.0.1/seg1.m4s", "retrying"});
    rig.backend->downloaded({"http://127.0.0.1/seg1.m4s", "127.0.0.1", 1000, 1, 0.1, 0, 0});
    rig.backend->streamsChanged(
        {{plat::MediaStreamInfo::Kind::audio, "a1", "ar", "Arabic", "audio/mpeg", 0, 0, 2, 48000, true},
         {plat::MediaStreamInfo::Kind::text, "t1", "en", "English", "", 0, 0, 0, 0, false}});
    ASSERT_EQ(first->errorLog().size(), 1u);
    EXPECT_EQ(first->errorLog()[0].statusCode, 503);
    ASSERT_EQ(first->accessLog().size(), 1u);
    EXPECT_EQ(first->audioOptions().size(), 1u);
    EXPECT_EQ(first->subtitleOptions().size(), 1u);

    rig.player->selectMediaOption(plat::MediaStreamInfo::Kind::text, std::string("t1"));
    ASSERT_EQ(rig.backend->selections.size(), 1u);
    EXPECT_EQ(rig.backend->selections[0], (std::vector<std::string>{"a1", "t1"}));
    rig.player->selectMediaOption(plat::MediaStreamInfo::Kind::text, std::nullopt);
    EXPECT_EQ(rig.backend->selections.back(), std::vector<std::string>{"a1"});
    rig.player->selectMediaOption(plat::MediaStreamInfo::Kind::text, std::string("nope"));
    EXPECT_EQ(rig.backend->selections.size(), 2u);

    auto second = rig.load();
    EXPECT_EQ(second->errorLog().size(), 0u);
    EXPECT_EQ(rig.backend->loads.size(), 2u);

    std::vector<double> ticks;
    rig.backend->fakePosition = 1.25;
    {
        auto token = rig.player->addPeriodicTimeObserver(0.02, [&](double t) { ticks.push_back(t); });
        ASSERT_TRUE(vezl::test::waitUntil([&] { return ticks.size() >= 3; }));
    }
    const auto count = ticks.size();
    vezl::test::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(ticks.size(), count);
    EXPECT_DOUBLE_EQ(ticks.front(), 1.25);
}

// A sound server's clock that leaps ahead loses the pipeline's load: the item is loaded again
// and lands where it stood, playing on, and the layers above hear of no new readiness. Where it
// stood is where the pipeline last said playback was, also when it answers nothing once its
// output leapt and a seek landed before, from which playback went on (the seek's target is long
// left behind); a seek asked for during the reload wins over it.
TEST(SystemPlayer, ALeaptOutputClockReloadsTheItemWhereItStood)
{
    enum class Seek { none, landedBefore, duringTheReload };
    const struct {
        const char* name;
        Seek seek;
        bool answersAtTheLeap; // the pipeline still tells its position when the leap is seen
        double reloadsAt;
    } cases[] = {
        {"left alone", Seek::none, true, 42.5},
        {"a seek landed, played on from, then no answer", Seek::landedBefore, false, 42.5},
        {"a seek asked for during the reload", Seek::duringTheReload, true, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.load();
        rig.backend->fakeDuration = 64.0;
        rig.backend->prerolled();
        rig.player->play();
        if (c.seek == Seek::landedBefore) {
            rig.player->seek(36, plat::SeekTolerance::exact);
            rig.backend->seekDone();
        }
        rig.backend->fakePosition = 42.5;
        EXPECT_DOUBLE_EQ(rig.player->currentTime(), 42.5); // read on a tick of the layers above
        rig.player->pause();
        rig.player->play();
        const int statusChangesBefore = rig.statusChanges;
        ASSERT_EQ(rig.backend->loads.size(), 1u);

        if (!c.answersAtTheLeap) rig.backend->fakePosition.reset();
        rig.backend->outputClockLeapt(3.0e9);
        ASSERT_EQ(rig.backend->loads.size(), 2u) << "the item is loaded again";
        EXPECT_EQ(rig.backend->loads[1].url, rig.item->url());
        EXPECT_FALSE(rig.backend->loads[0].inPlace);
        EXPECT_TRUE(rig.backend->loads[1].inPlace) << "the old pipeline's output stays open until the new one is ready";
        rig.backend->fakePosition.reset(); // a fresh pipeline has no position yet, nor a length
        rig.backend->durationChanged(std::nullopt);
        EXPECT_DOUBLE_EQ(rig.player->currentTime(), 42.5) << "the position reads where it stood";
        EXPECT_DOUBLE_EQ(rig.item->duration(), 64.0) << "the item keeps its length through the reload";
        EXPECT_EQ(rig.player->timeControlStatus(), TimeControlStatus::waitingToPlayAtSpecifiedRate);
        bool sought = false;
        if (c.seek == Seek::duringTheReload)
            rig.player->seek(60, plat::SeekTolerance::exact, [&](bool f) { sought = f; });

        rig.backend->fakeDuration = 64.0; // known again once prerolled
        rig.backend->prerolled();
        ASSERT_FALSE(rig.backend->seeks.empty());
        EXPECT_DOUBLE_EQ(rig.backend->seeks.back().seconds, c.reloadsAt);
        rig.backend->seekDone();
        EXPECT_EQ(sought, c.seek == Seek::duringTheReload);
        EXPECT_EQ(rig.tcs(), (std::pair{TimeControlStatus::playing, WaitingReason::none}));
        EXPECT_EQ(rig.backend->playing, true);
        EXPECT_EQ(rig.statusChanges, statusChangesBefore) << "no second readiness";
        EXPECT_EQ(rig.item->status(), plat::PlayerItemStatus::readyToPlay);
        EXPECT_DOUBLE_EQ(rig.item->duration(), 64.0);
    }
}

// A seek to the end that waits for a preroll (the item's first, or its reload's after the output
// clock leapt) ends the item when that preroll comes, as it does once prerolled: the pipeline is
// never sent to the end, whose last moments an HLS client refuses or stands in without telling
// the end. Playing on starts the item over.
TEST(SystemPlayer, ASeekToTheEndThatWaitsForAPrerollEndsTheItemThen)
{
    const struct {
        const char* name;
        bool duringAReload;
        double target;
    } cases[] = {
        {"before the item's preroll, to the end", false, 64},
        {"before the item's preroll, past the end", false, 90},
        {"during a reload in place, into the refused last moments", true, 63.7},
        {"during a reload in place, to the end", true, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.load();
        rig.backend->fakeDuration = 64.0;
        rig.backend->fakeSeekableEndMargin = 0.5;
        if (c.duringAReload) {
            rig.backend->prerolled();
            rig.player->play();
            rig.backend->fakePosition = 50.0;
            rig.backend->outputClockLeapt(3.0e9);
            ASSERT_EQ(rig.backend->loads.size(), 2u);
        } else {
            rig.player->play();
        }
        std::vector<bool> done;
        rig.player->seek(c.target, plat::SeekTolerance::exact, [&](bool f) { done.push_back(f); });
        const auto sent = rig.backend->seeks.size();
        EXPECT_EQ(rig.ends, 0);
        rig.backend->prerolled();
        EXPECT_EQ(rig.backend->seeks.size(), sent) << "the pipeline was sent to "
                                                    << rig.backend->seeks.back().seconds << " s";
        EXPECT_EQ(done, std::vector<bool>{true});
        EXPECT_EQ(rig.ends, 1);
        EXPECT_EQ(rig.backend->playing, false);
        EXPECT_EQ(rig.player->rate(), 0.0f);
        EXPECT_EQ(rig.player->timeControlStatus(), TimeControlStatus::paused);
        EXPECT_DOUBLE_EQ(rig.player->currentTime(), 64.0);
        rig.player->play();
        ASSERT_EQ(rig.backend->seeks.size(), sent + 1);
        EXPECT_DOUBLE_EQ(rig.backend->seeks.back().seconds, 0);
        rig.backend->seekDone();
        EXPECT_EQ(rig.backend->playing, true);
        EXPECT_EQ(rig.tcs(), (std::pair{TimeControlStatus::playing, WaitingReason::none}));
    }
}

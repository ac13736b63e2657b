// The end of an item on the system player's road, over a player whose pipeline refuses seek
// targets in the last half second of the item, as GStreamer's HLS client does with the remux
// road's playlist (the real road is played to its end in tests/app/Player/End).
#include "tests/engine/Facade/EngineAccess.h"
#include "tests/engine/Facade/FacadeRig.h"

#include <gtest/gtest.h>

using brisen::BrisenEngineTestAccess;
using brisen::PlaybackState;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

// A 100 s item on the engine's system-player host over the fake pipeline, 90 s in.
brisen::SystemPlayerHost& adoptFakeHundredSecondItem(FacadeRig& rig)
{
    auto& e = *rig.engine;
    auto& host = BrisenEngineTestAccess::adoptNativeHost(e);
    BrisenEngineTestAccess::subscribeNativeHost(e);
    host.load({.url = "http://127.0.0.1:1/index.m3u8"});
    rig.backend->autoCompleteSeeks = true;
    rig.backend->fakeDuration = 100.0;
    rig.backend->fakePosition = 90.0;
    return host;
}

} // namespace

// A step that lands in the last half second, at the end or past it ends the item: state and phase
// ended, the clock at the end and staying there, and no seek for the pipeline, whose client
// would refuse it. So does one asked while the item is loaded again where it stood (the sound
// output's clock leapt), when that reload has prerolled.
TEST(BrisenEngineEnd, AStepIntoTheLastMomentsOfAnHlsItemEndsIt)
{
    const struct {
        double x;
        bool duringAReload;
    } cases[] = {{99.7, false}, {100.0, false}, {130.0, false}, {99.7, true}, {100.0, true}};
    for (const auto [x, duringAReload] : cases) {
        SCOPED_TRACE("seek to " + std::to_string(x) + (duringAReload ? " during a reload" : ""));
        FacadeRig rig(FacadeRig::Player::fake);
        rig.autoPreroll = false; // the item, and its reload, preroll when the test says
        auto& e = *rig.engine;
        auto& host = adoptFakeHundredSecondItem(rig);
        rig.backend->fakeSeekableEndMargin = 0.5;
        rig.backend->prerolled();
        ASSERT_TRUE(waitUntil([&] { return e.duration().value() == 100.0; }, 2s));
        host.play();
        BrisenEngineTestAccess::setState(e, PlaybackState::playing());
        spinFor(50ms); // the load's own seek to the start settles
        if (duringAReload) {
            rig.backend->outputClockLeapt(3.0e9);
            ASSERT_EQ(rig.backend->loads.size(), 2u);
        }
        const auto sent = rig.backend->seeks.size();
        auto seek = startCapture(e.seek(x));
        if (duringAReload) {
            spinFor(50ms);
            EXPECT_FALSE(seek->done) << "the seek waits for the reload";
            rig.backend->prerolled();
        }
        ASSERT_TRUE(waitUntil([&] { return seek->done; }, 5s));
        EXPECT_TRUE(waitUntil([&] { return e.state().value() == PlaybackState::ended(); }, 5s))
            << toString(e.state().value());
        spinFor(300ms); // the host's position ticks come and go
        EXPECT_EQ(e.state().value(), PlaybackState::ended());
        EXPECT_EQ(e.playbackPhase().value(), brisen::PlaybackPhase::ended());
        EXPECT_DOUBLE_EQ(e.clock().currentTime.value(), 100.0);
        EXPECT_EQ(rig.backend->seeks.size(), sent) << "the pipeline was asked to seek into its last moments";
        EXPECT_EQ(rig.backend->playing, false);
    }
}

// An item that plays out ends with its clock at its length, and stays there: a transport stream
// whose timeline starts a few hundredths later than the player's stood at 3:19 of 3:20, the
// player's end plus the shift read a little short of the item's length.
TEST(BrisenEngineEnd, AnItemThatPlaysOutShowsItsLengthAtTheEnd)
{
    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    auto& host = adoptFakeHundredSecondItem(rig);
    ASSERT_TRUE(waitUntil([&] { return e.duration().value() == 100.0; }, 2s));
    BrisenEngineTestAccess::shiftChanged(e, -0.059);
    host.play();
    BrisenEngineTestAccess::setState(e, PlaybackState::playing());
    spinFor(50ms); // the load's own seek to the start settles
    rig.backend->fakePosition = 100.0;
    ASSERT_TRUE(waitUntil([&] { return e.clock().currentTime.value() > 99.9; }, 2s));
    rig.backend->endOfStream();
    ASSERT_TRUE(waitUntil([&] { return e.state().value() == PlaybackState::ended(); }, 5s))
        << toString(e.state().value());
    spinFor(300ms); // the host's position ticks come and go
    EXPECT_DOUBLE_EQ(e.clock().currentTime.value(), 100.0);
}

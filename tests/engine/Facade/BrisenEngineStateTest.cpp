// The facade's own rules, driven directly: initial values, the phase and seek signal, the view
// binding, the transport state table and a stop with nothing loaded.
#include "tests/engine/Facade/EngineAccess.h"
#include "tests/engine/Facade/FacadeRig.h"

#include "engine/View/BrisenPlayerView.h"

#include <gtest/gtest.h>

using brisen::BrisenEngineTestAccess;
using brisen::PlaybackPhase;
using brisen::PlaybackState;
using brisen::ReaderNetworkPhase;
using namespace vezl::test;
using namespace std::chrono_literals;

// A fresh engine with nothing loaded and no view bound.
TEST(BrisenEngine, NewEngineHoldsTheIdleValues)
{
    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    EXPECT_EQ(e.state().value(), PlaybackState::idle());
    EXPECT_EQ(e.playbackPhase().value(), PlaybackPhase::idle());
    EXPECT_EQ(e.playbackBackend().value(), brisen::PlaybackBackend::none);
    EXPECT_EQ(e.duration().value(), 0.0);
    EXPECT_TRUE(e.audioTracks().value().empty());
    EXPECT_TRUE(e.discTitles().value().empty());
    EXPECT_EQ(e.videoFormat().value(), brisen::VideoFormat::sdr);
    EXPECT_EQ(e.currentSystemPlayer().value(), nullptr);
    EXPECT_EQ(e.frameAhead(), 0.0);
    EXPECT_EQ(e.clockLeadSeconds(), 0.0);
    BrisenEngineTestAccess::setPlaylistShift(e, 12.5);
    EXPECT_EQ(e.frameAhead(), -12.5); // no session: the published shift negated
    // Display capabilities are asked of the class, not of an engine instance.
    EXPECT_FALSE(brisen::BrisenEngine::displayCapabilities().supportsDolbyVision);
    EXPECT_FALSE(brisen::BrisenEngine::displayCapabilities().supportsHDR10);
}

TEST(BrisenEngine, PhaseFollowsStateBufferingSeekAndReader)
{
    // Each case fixes the four inputs and the single phase the facade must derive from them.
    struct Case {
        PlaybackState state;
        bool buffering;
        bool seeking;
        bool reconnecting;
        PlaybackPhase phase;
    };
    // Read across the rows: the loading, error and ended states win over every flag; then a seek
    // flag wins over a reader stall and buffering; then a stall over buffering; then buffering
    // over playing or paused. A seeking state with no seek flag set shows as playing.
    const Case cases[] = {
        {PlaybackState::playing(), true, true, true, PlaybackPhase::seeking()},
        {PlaybackState::paused(), false, false, true, PlaybackPhase::stalled(true)},
        {PlaybackState::paused(), true, false, false, PlaybackPhase::rebuffering()},
        {PlaybackState::seeking(), false, false, false, PlaybackPhase::playing()},
        {PlaybackState::loading(), true, true, true, PlaybackPhase::loading()},
        {PlaybackState::error("boom"), true, false, false, PlaybackPhase::error("boom")},
        {PlaybackState::ended(), false, true, false, PlaybackPhase::ended()},
        {PlaybackState::paused(), false, false, false, PlaybackPhase::paused()},
        {PlaybackState::playing(), true, false, false, PlaybackPhase::rebuffering()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state.toString() + " buffering=" + std::to_string(c.buffering) +
                     " seeking=" + std::to_string(c.seeking) + " reconnecting=" + std::to_string(c.reconnecting));
        // A fresh rig per case, so no value published in an earlier case leaks into this one.
        FacadeRig rig(FacadeRig::Player::fake);
        auto& e = *rig.engine;
        // Only the facade-side seek flag is set here, with a target of 5 s whenever it is on.
        BrisenEngineTestAccess::setSeekFlags(e, c.seeking, false, c.seeking ? std::optional(5.0) : std::nullopt);
        BrisenEngineTestAccess::setBuffering(e, c.buffering);
        BrisenEngineTestAccess::setReaderStall(
            e, c.reconnecting ? ReaderNetworkPhase::reconnecting : ReaderNetworkPhase::flowing);
        // The state goes in last, after every flag, and the phase is read right after it.
        BrisenEngineTestAccess::setState(e, c.state);
        EXPECT_EQ(e.playbackPhase().value(), c.phase);
    }
}

TEST(BrisenEngine, PhaseAndSeekFlagArePublishedOnlyWhenTheyChange)
{
    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    // One list for all three sinks, so the test checks the order of publication across them as
    // well as the values.
    std::vector<std::string> seen;
    auto a = e.playbackPhase().sink([&](const PlaybackPhase& p) { seen.push_back("phase=" + p.toString()); });
    auto b = e.isSeeking().sink([&](bool s) { seen.push_back(std::string("seeking=") + (s ? "true" : "false")); });
    auto c = e.seekTarget().sink([&](const std::optional<double>& t) {
        seen.push_back("target=" + (t ? std::to_string(static_cast<int>(*t)) : std::string("none")));
    });
    // Whatever the sinks delivered on subscribing is dropped; only the changes below count.
    seen.clear();
    BrisenEngineTestAccess::setState(e, PlaybackState::playing());
    BrisenEngineTestAccess::setState(e, PlaybackState::playing()); // same phase: not republished
    // A native-side seek, then a facade seek on top, then the facade seek ends first.
    BrisenEngineTestAccess::setSeekFlags(e, false, true, 30.0);
    // The seek flag is already on from the native seek, so only the new target is published.
    BrisenEngineTestAccess::setSeekFlags(e, true, true, 40.0);
    BrisenEngineTestAccess::setSeekFlags(e, false, true, std::nullopt);
    BrisenEngineTestAccess::setSeekFlags(e, false, false, std::nullopt);
    // A repeat with no seek: the target is published again, but the flag and the phase are not.
    BrisenEngineTestAccess::setSeekFlags(e, false, false, std::nullopt);
    const std::vector<std::string> expected = {
        "phase=playing", "seeking=true", "phase=seeking", "target=30", // start: flag, phase, then target
        "target=40",                                                   // overlapping seek: flag not republished
        // facade seek ends, native one still runs: nothing
        "seeking=false", "phase=playing", "target=none", // both ended
        "target=none",                                   // none again on every call without a seek
    };
    EXPECT_EQ(seen, expected);
}

TEST(BrisenEngine, ViewShowsTheActiveHostsLayerInOneViewAtATime)
{
    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    brisen::BrisenPlayerView first, second;
    e.bind(&first);
    // With no host there is no layer to show.
    EXPECT_EQ(first.hostedLayer(), nullptr);                          // no host yet
    e.setVideoGravity(plat::VideoSurface::Gravity::resizeAspectFill); // stored for the next host
    // The adopted host's layer takes the gravity stored before it existed.
    auto& host = BrisenEngineTestAccess::adoptNativeHost(e);
    EXPECT_EQ(host.playerLayer().gravity(), plat::VideoSurface::Gravity::resizeAspectFill);
    // Binding the same view again once a host exists puts the host's layer into it.
    e.bind(&first);
    EXPECT_EQ(first.hostedLayer(), &host.playerLayer());
    // Binding a second view takes the layer out of the first, so at most one view shows it.
    e.bind(&second);
    EXPECT_EQ(first.hostedLayer(), nullptr);
    EXPECT_EQ(second.hostedLayer(), &host.playerLayer());
    e.bind(&second);
    EXPECT_EQ(second.hostedLayer(), &host.playerLayer());
    // Unbinding a view that is not bound is ignored.
    e.unbind(&first); // not the bound view: nothing changes
    EXPECT_EQ(second.hostedLayer(), &host.playerLayer());
    // With a host present, a gravity change reaches its live layer at once.
    e.setVideoGravity(plat::VideoSurface::Gravity::resize);
    EXPECT_EQ(host.playerLayer().gravity(), plat::VideoSurface::Gravity::resize);
    e.unbind(&second);
    EXPECT_EQ(second.hostedLayer(), nullptr);
}

TEST(BrisenEngine, TransportMovesTheStateByTheTable)
{
    struct Case {
        PlaybackState before;
        PlaybackState afterPlay;
        PlaybackState afterPause;
    };
    const Case cases[] = {
        {PlaybackState::idle(), PlaybackState::idle(), PlaybackState::idle()},
        {PlaybackState::loading(), PlaybackState::playing(), PlaybackState::loading()},
        {PlaybackState::playing(), PlaybackState::playing(), PlaybackState::paused()},
        {PlaybackState::paused(), PlaybackState::playing(), PlaybackState::paused()},
        {PlaybackState::seeking(), PlaybackState::seeking(), PlaybackState::seeking()},
        // Played to its end, the item plays again from its start: a seek there, then play.
        {PlaybackState::ended(), PlaybackState::playing(), PlaybackState::ended()},
        {PlaybackState::error("x"), PlaybackState::error("x"), PlaybackState::error("x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before.toString());
        FacadeRig rig(FacadeRig::Player::fake);
        auto& e = *rig.engine;
        auto& host = BrisenEngineTestAccess::adoptNativeHost(e);
        // Loading the host and prerolling make it ready, and seeks complete on their own, so the
        // replay from the end needs no further test step.
        host.load({.url = "http://127.0.0.1:1/a.m3u8"});
        rig.backend->autoCompleteSeeks = true;
        rig.backend->prerolled();
        BrisenEngineTestAccess::setState(e, c.before);
        e.clock().currentTime = 9.0;
        e.play();
        // From ended, play first seeks to 0 and only then plays, so the state is awaited rather
        // than read at once.
        if (c.before == PlaybackState::ended()) {
            EXPECT_TRUE(waitUntil([&] { return e.state().value() == c.afterPlay; }, 2s));
            EXPECT_EQ(e.clock().currentTime.value(), 0.0);
        }
        EXPECT_EQ(e.state().value(), c.afterPlay);
        EXPECT_TRUE(host.playIntent()); // the host is told in every row
        // The state is reset before the pause, so every row's pause starts from the row's own
        // state; buffering is set so the test can check that pause clears it.
        BrisenEngineTestAccess::setState(e, c.before);
        BrisenEngineTestAccess::setBuffering(e, true);
        e.pause();
        EXPECT_EQ(e.state().value(), c.afterPause);
        // Pause clears buffering in every row, even where the state itself does not move.
        EXPECT_FALSE(e.isBuffering().value());
        EXPECT_FALSE(host.playIntent());
    }
}

TEST(BrisenEngine, RateIsClampedPerPathAndUnplayableRatesAreRefused)
{
    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    auto& host = BrisenEngineTestAccess::adoptNativeHost(e);
    host.load({.url = "http://127.0.0.1:1/a.m3u8"});
    rig.backend->prerolled();
    e.play();
    // 2.5 is above the path's maximum of 2.0 and is clamped to it; 0.5 passes unchanged.
    e.setRate(2.5f);
    EXPECT_FLOAT_EQ(host.systemPlayer().rate(), 2.0f);
    e.setRate(0.5f);
    EXPECT_FLOAT_EQ(host.systemPlayer().rate(), 0.5f);
    // A NaN rate and a negative rate are both refused, so the host keeps its 0.5.
    e.setRate(std::numeric_limits<float>::quiet_NaN());
    e.setRate(-1.0f);
    EXPECT_FLOAT_EQ(host.systemPlayer().rate(), 0.5f);
    EXPECT_EQ(e.maxSupportedRate(), 2.0f);
}

TEST(BrisenEngine, StopWithNothingLoadedPublishesIdleAndKeepsTheVolume)
{
    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    e.setVolume(0.25f);
    // Events are recorded across two stops: each one publishes idle and backend none, even the
    // second, when the engine is already idle.
    rig.record();
    for (int i = 0; i < 2; ++i) {
        rig.events.clear();
        e.stop();
        EXPECT_EQ(e.state().value(), PlaybackState::idle());
        EXPECT_NE(std::find(rig.events.begin(), rig.events.end(), "state=idle"), rig.events.end());
        EXPECT_NE(std::find(rig.events.begin(), rig.events.end(), "backend=none"), rig.events.end());
    }
    EXPECT_EQ(e.volume(), 0.25f);
    // The next host gets the volume chosen before it existed.
    auto& host = BrisenEngineTestAccess::adoptNativeHost(e);
    EXPECT_FLOAT_EQ(host.volume(), 0.25f);
}

TEST(BrisenEngine, ShiftChangesAndRebasesMapPlayerTimeToSessionTime)
{
    EngineLogCapture logs;
    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    // One shift change publishes 12.5, adds one seam, moves the clock by the 12.5 s delta from 0
    // and logs the change.
    BrisenEngineTestAccess::shiftChanged(e, 12.5);
    EXPECT_EQ(e.playlistShiftSeconds().value(), 12.5);
    EXPECT_EQ(BrisenEngineTestAccess::seamCount(e), 1u);
    EXPECT_EQ(e.clock().currentTime.value(), 12.5);
    EXPECT_NE(logs.last("[BrisenEngine] VOD shift published: 12.500s (prev 0.000s, delta 12.500s, changed=YES)"),
              "");
    // Seventy rebases after the first seam would make 71 seams, but the count stops at 64.
    for (int i = 0; i < 70; ++i) BrisenEngineTestAccess::shiftRebased(e, i, 100.0 + i);
    EXPECT_EQ(BrisenEngineTestAccess::seamCount(e), 64u);
}

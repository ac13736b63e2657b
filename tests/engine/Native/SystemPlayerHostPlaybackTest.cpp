// SystemPlayerHost over GStreamer, headless, playing real HLS served from loopback.
#include "tests/engine/Native/NativeHostRig.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/EventLoop.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstring>

using namespace std::chrono_literals;
using plat::TimeControlStatus;
using vezl::test::EngineLogCapture;
using vezl::test::HttpAnswer;
using vezl::test::NativeHostRig;
using vezl::test::serveHlsFixture;
using vezl::test::spinFor;
using vezl::test::TestHttpServer;
using vezl::test::waitUntil;

namespace {

std::string prefix(const NativeHostRig& rig)
{
    return "[SystemPlayerHost] #" + std::to_string(rig.host->sessionID());
}

// "" when `values` never step back by more than 50 ms (at the end the player reports the
// item's duration, which the last position may overshoot by a few milliseconds); else the
// values.
std::string nonDecreasing(const std::vector<double>& values)
{
    bool ok = true;
    for (std::size_t i = 1; i < values.size(); ++i) ok &= values[i] > values[i - 1] - 0.05;
    if (ok) return "";
    std::string out;
    for (double v : values) out += std::to_string(v) + " ";
    return out;
}

// Hides every decoder of `caps` from autoplugging while alive.
struct HiddenDecoders {
    explicit HiddenDecoders(const char* capsText)
    {
        gst_init(nullptr, nullptr);
        GstCaps* caps = gst_caps_from_string(capsText);
        GList* list = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_NONE);
        for (GList* l = list; l; l = l->next) {
            auto* f = GST_ELEMENT_FACTORY(l->data);
            const gchar* klass = gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_KLASS);
            if (!klass || strstr(klass, "Bin") || !gst_element_factory_can_sink_any_caps(f, caps)) continue;
            hidden.emplace_back(GST_PLUGIN_FEATURE(gst_object_ref(f)),
                                gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(f)));
            gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(f), GST_RANK_NONE);
        }
        gst_plugin_feature_list_free(list);
        gst_caps_unref(caps);
    }
    ~HiddenDecoders()
    {
        for (auto& [f, rank] : hidden) {
            gst_plugin_feature_set_rank(f, rank);
            gst_object_unref(f);
        }
    }
    std::vector<std::pair<GstPluginFeature*, guint>> hidden;
};

} // namespace

TEST(SystemPlayerHost, PublishesTheValuesOfOneWholePlayInOrder)
{
    EngineLogCapture logs;
    TestHttpServer server;
    auto rig = NativeHostRig::gst();
    rig->seekReady = server.seekGate();
    rig->loadSession(serveHlsFixture(server, "hls-fmp4"));
    const auto p = prefix(*rig);
    ASSERT_TRUE(waitUntil([&] { return rig->host->isReady.value(); }));
    rig->host->play();
    ASSERT_TRUE(waitUntil([&] { return rig->host->didReachEnd.value(); }, 20s));
    spinFor(400ms);

    // subscription, unload, load's reset, ready
    EXPECT_EQ(rig->isReady, (std::vector<bool>{false, false, false, true}));
    ASSERT_EQ(rig->duration.size(), 3u); // subscription, unload, ready
    EXPECT_EQ(rig->duration[1], 0.0);
    EXPECT_NEAR(rig->duration[2], 6.0, 0.2);
    EXPECT_EQ(rig->rate, (std::vector<float>{0, 0, 1, 0})); // the player pauses at the end
    EXPECT_EQ(rig->timeControl.front(), TimeControlStatus::paused);
    EXPECT_NE(std::find(rig->timeControl.begin(), rig->timeControl.end(), TimeControlStatus::playing),
              rig->timeControl.end());
    EXPECT_EQ(rig->timeControl.back(), TimeControlStatus::paused);
    EXPECT_EQ(rig->didReachEnd, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(rig->failureMessage, (std::vector<std::optional<std::string>>(3, std::nullopt)));
    EXPECT_EQ(rig->rejection, (std::vector<std::optional<brisen::DisplayRejection>>(2, std::nullopt)));
    EXPECT_EQ(rig->stallCount, std::vector<int>{0});
    EXPECT_EQ(rig->endFailureCount, std::vector<int>{0});
    EXPECT_EQ(nonDecreasing(rig->currentTime), "");
    EXPECT_EQ(nonDecreasing(rig->renderedTime), "");
    EXPECT_GT(rig->renderedTime.size(), 30u); // ticks every 0.1 s over 6 s
    EXPECT_NEAR(rig->currentTime.back(), 6.0, 0.3);
    EXPECT_TRUE(rig->host->hasEverPlayed());
    EXPECT_GE(rig->recorder.frameCount(), 100u);

    EXPECT_TRUE(logs.has(p + " load url=http://127.0.0.1/index.m3u8 startPos=nil"));
    EXPECT_TRUE(logs.has(p + " item.status=readyToPlay"));
    EXPECT_TRUE(logs.has(p + " didPlayToEndTime"));
    EXPECT_TRUE(logs.has(p + " asset.load(tracks) ok url=http://127.0.0.1/index.m3u8 count=2"));
    EXPECT_FALSE(logs.last(p + " asset.load(duration) ok url=http://127.0.0.1/index.m3u8 seconds=6").empty());
    EXPECT_FALSE(logs.last(p + " item.videoTrack codec='avc1' enabled=true dim=320x240").empty());
    EXPECT_FALSE(logs.last(p + " item.audioTrack codec='aac ' enabled=true sr=48000 ch=2").empty());
    EXPECT_FALSE(logs.last(p + " pipeline=playing reason=- t+").empty());
    EXPECT_FALSE(logs.last(p + " firstFrameShown=true t+").empty());
}

TEST(SystemPlayerHost, PauseHoldsRateSpeedsUpVolumePassesThrough)
{
    TestHttpServer server;
    auto rig = NativeHostRig::gst();
    rig->seekReady = server.seekGate();
    rig->loadSession(serveHlsFixture(server, "hls-fmp4"));
    ASSERT_TRUE(waitUntil([&] { return rig->host->isReady.value(); }));

    rig->host->setVolume(0.25f);
    EXPECT_FLOAT_EQ(rig->host->volume(), 0.25f);
    EXPECT_FLOAT_EQ(rig->host->systemPlayer().volume(), 0.25f);

    rig->host->setRate(2.0f);
    EXPECT_TRUE(rig->host->playIntent());
    ASSERT_TRUE(waitUntil([&] { return rig->host->timeControlStatus.value() == TimeControlStatus::playing; }));
    const double from = rig->host->renderedTime.value();
    QElapsedTimer wall;
    wall.start();
    spinFor(1000ms);
    EXPECT_GT(rig->host->renderedTime.value() - from, 1.25 * wall.elapsed() / 1000.0);
    EXPECT_EQ(rig->host->rate.value(), 2.0f);

    rig->host->setRate(0.0f);
    EXPECT_FALSE(rig->host->playIntent());
    ASSERT_TRUE(waitUntil([&] { return rig->host->timeControlStatus.value() == TimeControlStatus::paused; }));
    spinFor(200ms);
    const double held = rig->host->renderedTime.value();
    spinFor(600ms);
    EXPECT_NEAR(rig->host->renderedTime.value(), held, 0.05);
    EXPECT_EQ(rig->host->currentTime.value(), rig->host->renderedTime.value());

    rig->host->play();
    ASSERT_TRUE(waitUntil([&] { return rig->host->didReachEnd.value(); }, 15s));
    EXPECT_NEAR(rig->host->seekableEnd(), 6.0, 0.2);
}

TEST(SystemPlayerHost, SeeksAreExactAndOnlyTheNewestMovesTheTimes)
{
    TestHttpServer server;
    auto rig = NativeHostRig::gst();
    rig->seekReady = server.seekGate();
    rig->loadSession(serveHlsFixture(server, "hls-fmp4"));
    ASSERT_TRUE(waitUntil([&] { return rig->host->isReady.value(); }));

    auto first = rig->seek(1.0, std::nullopt);
    auto second = rig->seek(2.0, 8.0);
    auto third = rig->seek(4.2, 8.0);
    EXPECT_EQ(rig->host->seekGeneration(), 3u);
    ASSERT_TRUE(waitUntil([&] { return !third->results.empty(); }));
    spinFor(300ms);
    // Each caller resumed once; the superseded ones as soon as the player gave them up.
    EXPECT_EQ(first->results, std::vector<bool>{true});
    EXPECT_EQ(second->results, std::vector<bool>{true});
    EXPECT_EQ(third->results, std::vector<bool>{true});
    EXPECT_FALSE(rig->host->seekInFlight());
    EXPECT_NEAR(rig->host->currentTime.value(), 4.2, 0.05);
    EXPECT_NEAR(rig->host->renderedTime.value(), 4.2, 0.05);
    // The published current time never showed the targets of the superseded seeks.
    for (double t : rig->currentTime) EXPECT_TRUE(t == 0.0 || std::abs(t - 4.2) < 0.05) << t;

    rig->host->play();
    ASSERT_TRUE(waitUntil([&] { return rig->host->didReachEnd.value(); }, 15s));
}

TEST(SystemPlayerHost, SeekPastItsDeadlineReturnsFalseAndStillLandsLater)
{
    TestHttpServer server;
    const auto url = serveHlsFixture(server, "hls-fmp4");
    auto gate = std::make_shared<vezl::test::HttpGate>();
    server.serve("/seg002.m4s",
                 HttpAnswer::fromFile(vezl::test::mediaFixture("hls-fmp4").parent_path() / "seg002.m4s", "video/mp4")
                     .stallBeforeHead(gate));
    // No periodic tick within the test: once the deadline has cleared the seek in flight, a tick
    // publishes what the player reports, which for a seek still waiting is its target; so a tick
    // between the deadline and the look below (a loaded machine) showed 5 as if the seek had
    // landed. Without ticks only the seek's own completion can move the times to 5.
    auto rig = NativeHostRig::gst({.periodicInterval = std::chrono::hours(1)});
    rig->seekReady = server.seekGate();
    rig->loadSession(url);
    ASSERT_TRUE(waitUntil([&] { return rig->host->isReady.value(); }));

    QElapsedTimer wall;
    wall.start();
    auto call = rig->seek(5.0, 0.4);
    ASSERT_TRUE(waitUntil([&] { return !call->results.empty(); }, 5s));
    EXPECT_EQ(call->results, std::vector<bool>{false});
    EXPECT_GE(wall.elapsed(), 390);
    EXPECT_FALSE(rig->host->seekInFlight());
    EXPECT_LT(rig->host->currentTime.value(), 1.0);
    EXPECT_LT(rig->host->renderedTime.value(), 1.0);

    gate->open();
    ASSERT_TRUE(waitUntil([&] { return std::abs(rig->host->currentTime.value() - 5.0) < 0.05; }, 10s));
    EXPECT_NEAR(rig->host->renderedTime.value(), 5.0, 0.05);
    EXPECT_EQ(call->results, std::vector<bool>{false}); // not resumed again
}

TEST(SystemPlayerHost, InPlaceSwapKeepsTheLastPictureAndPlaysTheNewSession)
{
    EngineLogCapture logs;
    TestHttpServer first, second;
    auto rig = NativeHostRig::gst();
    rig->seekReady = first.seekGate();
    rig->loadSession(serveHlsFixture(first, "hls-fmp4"));
    const auto firstPrefix = prefix(*rig);
    ASSERT_TRUE(waitUntil([&] { return rig->host->isReady.value(); }));
    rig->host->play();
    ASSERT_TRUE(waitUntil([&] { return rig->host->renderedTime.value() > 1.0; }));
    const auto oldItem = rig->host->playerItem();
    const double oldDuration = rig->host->duration.value();

    bool blanked = false;
    auto& surface = rig->host->playerLayer();
    QObject::connect(&surface, &plat::VideoSurface::frameChanged, &surface, [&] {
        if (!surface.currentFrame().isValid()) blanked = true;
    });
    rig->host->load({.url = serveHlsFixture(second, "hls-ts"),
                     .startPosition = 2.0,
                     .forwardBufferSeconds = 4.0,
                     .inPlaceSwap = true,
                     .seekReady = second.seekGate()});
    EXPECT_EQ(rig->host->sessionID(), std::stoi(firstPrefix.substr(firstPrefix.find('#') + 1)) + 1);
    EXPECT_FALSE(rig->host->isReady.value());
    EXPECT_EQ(rig->host->duration.value(), oldDuration); // kept until the new item is ready
    EXPECT_GT(rig->host->currentTime.value(), 1.0);
    EXPECT_TRUE(rig->host->playIntent());
    EXPECT_NE(rig->host->playerItem(), oldItem);

    // No play() after the swap: the kept play intent plays the new item from 2 s.
    ASSERT_TRUE(waitUntil([&] { return rig->host->isReady.value(); }));
    ASSERT_TRUE(waitUntil([&] { return rig->host->timeControlStatus.value() == TimeControlStatus::playing; }));
    spinFor(200ms);
    EXPECT_GE(rig->host->renderedTime.value(), 1.95);
    ASSERT_TRUE(waitUntil([&] { return rig->host->didReachEnd.value(); }, 15s));
    EXPECT_FALSE(blanked);
    EXPECT_FALSE(rig->recorder.lastWasEmpty());
    EXPECT_NEAR(rig->host->duration.value(), 6.0, 0.2);
    const auto p = prefix(*rig);
    EXPECT_TRUE(logs.has(p + " load url=http://127.0.0.1/index.m3u8 startPos=2.00s"));
    EXPECT_TRUE(logs.has(p + " didPlayToEndTime"));
    EXPECT_FALSE(logs.has(firstPrefix + " didPlayToEndTime"));

    // A full unload empties the player and the picture and publishes zeros.
    rig->host->unloadCurrentItem(false);
    EXPECT_EQ(rig->host->systemPlayer().currentItem(), nullptr);
    EXPECT_EQ(rig->host->currentTime.value(), 0.0);
    EXPECT_EQ(rig->host->duration.value(), 0.0);
    EXPECT_FALSE(rig->host->playIntent());
    ASSERT_TRUE(waitUntil([&] { return rig->recorder.lastWasEmpty(); }, 2s));
}

TEST(SystemPlayerHost, SegmentsThatGoBadMidPlayAreAFailureOrAStall)
{
    // A segment that 404s fails the item (GStreamer gives up on it): after the deferral the
    // failure is confirmed, since a failed item stops. A segment of garbage fails nothing:
    // GStreamer waits for data it can use, and the starved player is one more stall.
    struct Case {
        const char* name;
        HttpAnswer answer;
        bool failure;
    };
    const Case cases[] = {
        {"404", HttpAnswer::status(404, "gone"), true},
        {"garbage", HttpAnswer::bytes(std::string(60000, '\x5a'), "video/mp4"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineLogCapture logs;
        TestHttpServer server;
        const auto url = vezl::test::serveFolder(server, vezl::test::oneSecondSegmentsSite());
        server.serve("/s6.m4s", c.answer);
        brisen::NativeHostTimings timings;
        timings.failureConfirmDelay = 1s;
        auto rig = NativeHostRig::gst(timings);
        rig->seekReady = server.seekGate();
        rig->loadSession(url);
        ASSERT_TRUE(waitUntil([&] { return rig->host->isReady.value(); }));
        rig->host->play();
        ASSERT_TRUE(waitUntil([&] { return rig->host->hasEverPlayed(); }));
        const auto p = prefix(*rig);
        if (c.failure) {
            ASSERT_TRUE(waitUntil([&] { return rig->host->failureMessage.value().has_value(); }, 30s));
            EXPECT_NE(rig->host->failureMessage.value()->find("network error"), std::string::npos);
            EXPECT_FALSE(logs.last(p + " item.status=.failed after playback established").empty());
            EXPECT_FALSE(logs.last(p + " deferred failure confirmed: player stopped").empty());
            EXPECT_EQ(rig->endFailureCount.back(), 1); // the end failure of an item that had played
            EXPECT_TRUE(logs.has(p + " errorLog dump: <nil>") || !logs.last(p + " errorLog dump: ").empty());
        } else {
            ASSERT_TRUE(waitUntil([&] { return rig->host->stallCount.value() > 0; }, 30s));
            spinFor(1500ms);
            EXPECT_EQ(rig->host->failureMessage.value(), std::nullopt);
            EXPECT_TRUE(logs.has(p + " playbackStalled"));
            EXPECT_LT(rig->host->renderedTime.value(), 6.1);
        }
        EXPECT_EQ(rig->host->pendingDisplayRejection.value(), std::nullopt);
        EXPECT_FALSE(rig->host->didReachEnd.value());
    }
}

TEST(SystemPlayerHost, MissingDecoderBeforeFirstPlaybackIsADisplayRejection)
{
    for (const char* caps : {"video/x-h264", "audio/mpeg"}) {
        SCOPED_TRACE(caps);
        HiddenDecoders hide(caps);
        ASSERT_FALSE(hide.hidden.empty());
        EngineLogCapture logs;
        TestHttpServer server;
        auto rig = NativeHostRig::gst();
        rig->seekReady = server.seekGate();
        rig->loadSession(serveHlsFixture(server, "hls-fmp4"));
        rig->host->play();
        ASSERT_TRUE(waitUntil([&] { return rig->host->pendingDisplayRejection.value().has_value(); }, 20s));
        const auto rejection = *rig->host->pendingDisplayRejection.value();
        EXPECT_TRUE((plat::PlayerError{"", rejection.code, "", ""}.isDisplayRejection())) << rejection.code;
        EXPECT_NE(rejection.message.find("decode error"), std::string::npos) << rejection.message;
        EXPECT_EQ(rig->host->failureMessage.value(), std::nullopt);
        EXPECT_FALSE(rig->host->hasEverPlayed());
        EXPECT_TRUE(logs.has(prefix(*rig) +
                             " startup .failed is a display rejection (code=" + std::to_string(rejection.code) +
                             "); signalling engine for media fallback instead of surfacing"));
    }
}

TEST(SystemPlayerHost, StartupFailureIsSurfacedAtOnceWithItsDiagnosticsAndNoSecrets)
{
    EngineLogCapture logs;
    TestHttpServer server;
    server.serve("/index.m3u8", HttpAnswer::status(404, "gone"));
    auto rig = NativeHostRig::gst();
    rig->seekReady = server.seekGate();
    const auto url =
        "http://viewer:pa55word@127.0.0.1:" + std::to_string(server.port()) + "/live/index.m3u8?token=s3cret";
    server.serve("/live/index.m3u8", HttpAnswer::status(404, "gone"));
    rig->loadSession(url);
    ASSERT_TRUE(waitUntil([&] { return rig->host->failureMessage.value().has_value(); }, 15s));
    spinFor(200ms);
    const auto p = prefix(*rig);
    EXPECT_NE(rig->host->failureMessage.value()->find("network error"), std::string::npos);
    EXPECT_EQ(rig->host->pendingDisplayRejection.value(), std::nullopt);
    EXPECT_TRUE(logs.has(p + " load url=http://127.0.0.1/…/index.m3u8 startPos=nil"));
    EXPECT_FALSE(logs.last(p + " item.status=failed err=resource/").empty());
    EXPECT_TRUE(logs.has(p + " accessLog dump: <nil>"));
    EXPECT_TRUE(logs.has(p + " item.presentationSize=(width: 0.0, height: 0.0)"));
    EXPECT_TRUE(logs.has(p + " item.duration=indef"));
    EXPECT_TRUE(logs.has(p + " item.appliesPerFrameHDRDisplayMetadata=true"));
    EXPECT_FALSE(logs.last(p + " asset.load(isPlayable) failed: resource/").empty());
    EXPECT_TRUE(logs.has(p + " asset.url=http://127.0.0.1/…/index.m3u8 (asset.load(isPlayable).failed)"));
    EXPECT_TRUE(logs.has(p + " asset.tracks empty (item.failed)"));
    EXPECT_TRUE(logs.has(p + " item.tracks count=0"));
    for (const auto& line : logs.lines()) {
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
        EXPECT_EQ(line.find("pa55word"), std::string::npos) << line;
    }
}

// SystemPlayer over GStreamer, playing real HLS from a loopback server, headless.
#include "tests/platform/Media/HlsSite.h"
#include "tests/platform/Media/PlayerRig.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ExpectedWarnings.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace std::chrono_literals;
using vezl::test::HttpAnswer;
using vezl::test::PlayerRig;
using vezl::test::serveHlsFixture;
using vezl::test::TestHttpServer;
using vezl::test::waitUntil;

TEST(SystemPlayer, PlaysVodHlsToTheEndReportingReadyAndEndOnce)
{
    for (const std::string name : {"hls-fmp4", "hls-ts"}) {
        SCOPED_TRACE(name);
        TestHttpServer server;
        PlayerRig rig;
        auto item = rig.load(serveHlsFixture(server, name));
        EXPECT_EQ(rig.player->timeControlStatus(), plat::TimeControlStatus::paused);
        ASSERT_TRUE(waitUntil([&] { return rig.readyCount > 0; }));
        EXPECT_NEAR(item->duration(), 6.0, 0.2);
        EXPECT_EQ(item->status(), plat::PlayerItemStatus::readyToPlay);

        rig.player->play();
        ASSERT_TRUE(waitUntil([&] { return rig.player->timeControlStatus() == plat::TimeControlStatus::playing; }));
        ASSERT_TRUE(rig.playToEnd(20000));
        vezl::test::spinFor(300ms);

        EXPECT_EQ(rig.readyCount, 1);
        EXPECT_EQ(rig.endCount, 1);
        EXPECT_EQ(rig.failedCount, 0);
        EXPECT_EQ(rig.player->rate(), 0.0f);
        EXPECT_EQ(rig.player->timeControlStatus(), plat::TimeControlStatus::paused);
        EXPECT_NEAR(rig.player->currentTime(), 6.0, 0.3);
        EXPECT_TRUE(rig.player->isReadyForDisplay());
        EXPECT_GE(rig.recorder.frameCount(), 100u); // 150 frames; a few may be coalesced
        EXPECT_EQ(rig.recorder.lastSize(), QSize(320, 240));
        EXPECT_FALSE(item->accessLog().empty());
    }
}

// The decoder the player reports is the element GStreamer plugged for the video, whatever it is
// on this machine: a registered video decoder, hardware exactly when its factory says so; a new
// item forgets it until its own pipeline picks one.
TEST(SystemPlayer, NamesTheVideoDecoderThePipelinePlugged)
{
    TestHttpServer server;
    PlayerRig rig;
    int changes = 0;
    QObject::connect(rig.player.get(), &plat::SystemPlayer::videoDecoderChanged, [&] { ++changes; });
    EXPECT_FALSE(rig.player->videoDecoder());
    rig.load(serveHlsFixture(server, "hls-ts"));
    ASSERT_TRUE(waitUntil([&] { return rig.player->videoDecoder().has_value(); }));
    const auto decoder = *rig.player->videoDecoder();
    const auto factory = gst_element_factory_find(decoder.element.c_str());
    ASSERT_NE(factory, nullptr) << decoder.element << " is no GStreamer element";
    const std::string klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    gst_object_unref(factory);
    EXPECT_NE(klass.find("Decoder"), std::string::npos) << klass;
    EXPECT_NE(klass.find("Video"), std::string::npos) << klass;
    EXPECT_EQ(decoder.hardware, klass.find("Hardware") != std::string::npos) << klass;
    ASSERT_TRUE(waitUntil([&] { return rig.readyCount > 0; }));
    EXPECT_EQ(changes, 1);

    rig.player->replaceCurrentItem(nullptr);
    EXPECT_FALSE(rig.player->videoDecoder());
    EXPECT_EQ(changes, 2);
}

TEST(SystemPlayer, SendsUserAgentOnEveryRequestAndRefererOnThePlaylistItIsGiven)
{
    TestHttpServer server;
    PlayerRig rig;
    auto site = vezl::test::renditionsSite();
    vezl::test::serveFolder(server, site);
    const auto master = server.url("/master.m3u8");
    rig.load(
        master,
        {{"User-Agent", "VezlTest/1.0"}, {"Referer", "https://portal.example/watch"}, {"X-Bad", "a\r\nInjected: 1"}});
    ASSERT_TRUE(rig.playToEnd(20000));

    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 8u);
    bool sawVariant = false, sawSegment = false, sawRendition = false;
    for (const auto& r : requests) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(r.header("User-Agent").value_or(""), "VezlTest/1.0");
        EXPECT_FALSE(r.header("Injected").has_value());
        EXPECT_FALSE(r.header("X-Bad").has_value());
        if (r.path == "/master.m3u8") {
            EXPECT_EQ(r.header("Referer").value_or(""), "https://portal.example/watch");
        } else {
            // hlsdemux2 names the master playlist as the referrer of everything it fetches.
            EXPECT_EQ(r.header("Referer").value_or(""), master);
        }
        sawVariant |= r.path == "/video/index.m3u8";
        sawSegment |= r.path.ends_with(".m4s");
        sawRendition |= r.path == "/audio-ar/index.m3u8";
    }
    EXPECT_TRUE(sawVariant);
    EXPECT_TRUE(sawSegment);
    EXPECT_TRUE(sawRendition);
}

TEST(SystemPlayer, SupersededSeekCompletesOnceWithFalseAndTheNewestWithTrue)
{
    TestHttpServer server;
    PlayerRig rig;
    rig.player->setSeekGate(server.seekGate());
    rig.load(serveHlsFixture(server, "hls-fmp4"));
    ASSERT_TRUE(waitUntil([&] { return rig.readyCount > 0; }));

    std::vector<bool> first, second, third;
    rig.player->seek(1.0, plat::SeekTolerance::exact, [&](bool f) { first.push_back(f); });
    rig.player->seek(2.0, plat::SeekTolerance::exact, [&](bool f) { second.push_back(f); });
    EXPECT_DOUBLE_EQ(rig.player->currentTime(), 2.0); // the target while in flight
    rig.player->seek(4.0, plat::SeekTolerance::exact, [&](bool f) { third.push_back(f); });
    ASSERT_TRUE(waitUntil([&] { return !third.empty(); }));
    vezl::test::spinFor(500ms);

    EXPECT_EQ(first, std::vector<bool>{false});
    EXPECT_EQ(second, std::vector<bool>{false});
    EXPECT_EQ(third, std::vector<bool>{true});
    EXPECT_NEAR(rig.player->currentTime(), 4.0, 0.05);

    // A seek asked for before the item is ready is carried out once it is.
    std::vector<bool> early;
    rig.load(rig.item->url());
    rig.player->seek(3.0, plat::SeekTolerance::exact, [&](bool f) { early.push_back(f); });
    ASSERT_TRUE(waitUntil([&] { return !early.empty(); }));
    EXPECT_EQ(early, std::vector<bool>{true});
    EXPECT_NEAR(rig.player->currentTime(), 3.0, 0.05);
    ASSERT_TRUE(rig.playToEnd(10000));
}

// The HLS client refuses a target no segment holds only after it has flushed and stopped its
// downloads, and the restart that follows can abort the process: a seek to the end, or past
// it, lands instead and the item ends from there.
TEST(SystemPlayer, ASeekToTheEndOfHlsLandsAndTheItemEnds)
{
    struct Case {
        std::string name;
        double pastTheEnd; // seconds beyond the duration
        bool playing;
    };
    const Case cases[] = {
        {"at the end, paused", 0.0, false},
        {"past the end, playing", 5.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server;
        PlayerRig rig;
        rig.player->setSeekGate(server.seekGate());
        auto item = rig.load(serveHlsFixture(server, "hls-fmp4"));
        ASSERT_TRUE(waitUntil([&] { return rig.readyCount > 0; }));
        if (c.playing) rig.player->play();
        std::vector<bool> done;
        rig.player->seek(item->duration() + c.pastTheEnd, plat::SeekTolerance::exact,
                         [&](bool f) { done.push_back(f); });
        ASSERT_TRUE(waitUntil([&] { return !done.empty(); }));
        EXPECT_EQ(done, std::vector<bool>{true});
        if (!c.playing) rig.player->play();
        EXPECT_TRUE(waitUntil([&] { return rig.endCount > 0; }, 5s));
        EXPECT_EQ(rig.failedCount, 0);
    }
}

TEST(SystemPlayer, ASeekRightAfterAPauseCompletesWhereItWent)
{
    // A pause settles a playing pipeline later, as a seek does: a seek sent before the pause had
    // settled must not take the pause's settling for its own, when the position still reads
    // where playback stood (a step made from there lands a step short). Audio served as a file
    // over HTTP, as a link to a song is.
    TestHttpServer server;
    server.serve("/song.m4a", HttpAnswer::fromFile(vezl::test::mediaFixture("storm-aac.m4a"), "audio/mp4"));
    PlayerRig rig;
    rig.load(server.url("/song.m4a"));
    ASSERT_TRUE(waitUntil([&] { return rig.readyCount > 0; }));
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        rig.player->play();
        ASSERT_TRUE(waitUntil([&] { return rig.player->timeControlStatus() == plat::TimeControlStatus::playing; }));
        vezl::test::spinFor(100ms);
        rig.player->pause();
        const double target = 20.0 + 4 * i;
        std::vector<std::optional<double>> landed; // the pipeline's position when the seek completed
        rig.player->seek(target, plat::SeekTolerance::exact,
                         [&](bool) { landed.push_back(rig.player->backend().position()); });
        ASSERT_TRUE(waitUntil([&] { return !landed.empty(); }));
        ASSERT_TRUE(landed.front().has_value());
        EXPECT_NEAR(*landed.front(), target, 0.1);
    }
}

TEST(SystemPlayer, ASeekGateHoldsSeeksAndRateChangesUntilItOpensOrTheHoldRunsOut)
{
    // The gate of a source that still hands over downloads: while it is closed no flush reaches
    // the HLS client, neither a seek's nor a rate change's.
    TestHttpServer server;
    bool open = false; // outlives the player that asks it
    int asked = 0;
    PlayerRig rig;
    rig.player->setSeekGate(
        [&] {
            ++asked;
            return open;
        },
        3000);
    rig.load(serveHlsFixture(server, "hls-fmp4"));
    ASSERT_TRUE(waitUntil([&] { return rig.readyCount > 0; }));
    std::vector<std::optional<double>> landed; // the pipeline's position when each seek completed
    auto record = [&](bool finished) {
        EXPECT_TRUE(finished);
        landed.push_back(rig.player->backend().position());
    };
    rig.player->play();
    ASSERT_TRUE(waitUntil([&] { return rig.player->timeControlStatus() == plat::TimeControlStatus::playing; }));
    const double playingFrom = rig.player->backend().position().value_or(0);
    const int askedBefore = asked;
    rig.player->setRate(1.5f); // a flush of its own
    EXPECT_GT(asked, askedBefore);
    vezl::test::spinFor(400ms);
    // Still at the rate it had: 1.5 would have run 0.6 s.
    EXPECT_LT(rig.player->backend().position().value_or(9) - playingFrom, 0.5);
    rig.player->pause();
    rig.player->seek(3.0, plat::SeekTolerance::exact, record);
    vezl::test::spinFor(300ms);
    EXPECT_TRUE(landed.empty()) << "a seek went while the gate was closed";
    open = true;
    ASSERT_TRUE(waitUntil([&] { return !landed.empty(); }));
    ASSERT_TRUE(landed.front().has_value());
    EXPECT_NEAR(*landed.front(), 3.0, 0.1);

    // A gate that never opens holds a seek back only so long.
    open = false;
    rig.player->setSeekGate([&] { return open; }, 300);
    const auto start = std::chrono::steady_clock::now();
    rig.player->seek(1.0, plat::SeekTolerance::exact, record);
    ASSERT_TRUE(waitUntil([&] { return landed.size() == 2; }, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    ASSERT_TRUE(landed.back().has_value());
    EXPECT_NEAR(*landed.back(), 1.0, 0.1);
}

TEST(SystemPlayer, ScrubbingWithRateChangesSettlesOnTheLastSeek)
{
    // Seeks and rate changes far faster than the pipeline settles them, as dragging the
    // position slider does: each superseded seek completes once, unfinished, and playback
    // ends up where the last one asked (the HLS client must not be handed a flush mid-flush).
    TestHttpServer server;
    PlayerRig rig;
    rig.player->setSeekGate(server.seekGate());
    rig.load(serveHlsFixture(server, "hls-fmp4"));
    ASSERT_TRUE(waitUntil([&] { return rig.readyCount > 0; }));
    rig.player->play();
    constexpr int kSeeks = 30;
    std::vector<std::vector<bool>> done(kSeeks);
    // How many seeks had been asked for when each completed: one overtaken by a newer request
    // completes unfinished; one the pipeline settled before the next was asked for (a loaded
    // machine's test thread can lag the pipeline) may complete either way.
    std::vector<int> askedWhenDone(kSeeks, 0);
    int asked = 0;
    for (int i = 0; i < kSeeks; ++i) {
        const double target = 0.5 + (i * 7 % 11) * 0.4;
        ++asked;
        rig.player->seek(target, i % 2 ? plat::SeekTolerance::keyframe : plat::SeekTolerance::exact, [&, i](bool f) {
            done[i].push_back(f);
            askedWhenDone[i] = asked;
        });
        if (i % 5 == 0) rig.player->setRate(i % 10 ? 1.0f : 1.5f);
        vezl::test::spinFor(std::chrono::milliseconds(i % 3 * 7));
    }
    rig.player->pause();
    ASSERT_TRUE(waitUntil([&] { return !done.back().empty(); }));
    vezl::test::spinFor(300ms);
    int overtaken = 0;
    for (int i = 0; i + 1 < kSeeks; ++i) {
        ASSERT_EQ(done[i].size(), 1u) << "seek " << i;
        if (askedWhenDone[i] > i + 1) {
            ++overtaken;
            EXPECT_FALSE(done[i].front()) << "seek " << i << " was overtaken";
        }
    }
    EXPECT_GT(overtaken, kSeeks / 2) << "the seeks came faster than the pipeline settled them";
    EXPECT_EQ(done.back(), std::vector<bool>{true});
    EXPECT_EQ(rig.item->status(), plat::PlayerItemStatus::readyToPlay);

    // Settled and paused, the pipeline still seeks exactly.
    ASSERT_TRUE(waitUntil([&] { return rig.player->timeControlStatus() == plat::TimeControlStatus::paused; }));
    std::vector<bool> exact;
    rig.player->seek(2.5, plat::SeekTolerance::exact, [&](bool f) { exact.push_back(f); });
    ASSERT_TRUE(waitUntil([&] { return !exact.empty(); }));
    EXPECT_EQ(exact, std::vector<bool>{true});
    EXPECT_NEAR(rig.player->currentTime(), 2.5, 0.05);
}

// A player that has not played shows the frame it stands on: the first one once the item is
// ready, a seek's target when it is sought while paused (within a frame: 25 fps), and only the
// start point when it is loaded to start elsewhere.
TEST(SystemPlayer, APausedPlayerShowsTheFrameItStandsOn)
{
    for (const std::string name : {"hls-fmp4", "hls-ts"}) {
        SCOPED_TRACE(name);
        TestHttpServer server;
        PlayerRig rig;
        rig.player->setSeekGate(server.seekGate());
        rig.load(serveHlsFixture(server, name));
        ASSERT_TRUE(waitUntil([&] { return rig.readyCount > 0; }));
        ASSERT_TRUE(waitUntil([&] { return rig.recorder.lastStartTime() >= 0; }, 5s))
            << "no frame shown while paused at the start";
        const qint64 origin = rig.recorder.lastStartTime();
        EXPECT_EQ(rig.recorder.lastSize(), QSize(320, 240));
        EXPECT_TRUE(rig.player->isReadyForDisplay());

        for (const double target : {2.5, 4.68, 1.0}) {
            SCOPED_TRACE(target);
            std::vector<bool> done;
            rig.player->seek(target, plat::SeekTolerance::exact, [&](bool f) { done.push_back(f); });
            ASSERT_TRUE(waitUntil([&] { return !done.empty(); }));
            EXPECT_EQ(done, std::vector<bool>{true});
            const qint64 wanted = origin + qint64(target * 1e6);
            EXPECT_TRUE(waitUntil([&] { return std::llabs(rig.recorder.lastStartTime() - wanted) < 40000; }, 3s))
                << "frame shown at " << (rig.recorder.lastStartTime() - origin) / 1e6 << " s";
            EXPECT_EQ(rig.player->timeControlStatus(), plat::TimeControlStatus::paused);
        }

        // Loaded to stand elsewhere (a resume point), the item's first frame never shows.
        std::vector<qint64> shown;
        QObject::connect(rig.recorder.videoSink(), &QVideoSink::videoFrameChanged, rig.recorder.videoSink(),
                         [&shown](const QVideoFrame& f) {
                             if (f.isValid()) shown.push_back(f.startTime());
                         });
        std::vector<bool> resumed;
        rig.load(rig.item->url());
        rig.player->seek(3.0, plat::SeekTolerance::exact, [&](bool f) { resumed.push_back(f); });
        ASSERT_TRUE(waitUntil([&] { return !resumed.empty(); }));
        const qint64 wanted = origin + 3'000'000;
        EXPECT_TRUE(waitUntil([&] { return !shown.empty() && std::llabs(shown.back() - wanted) < 40000; }, 3s));
        for (const qint64 t : shown)
            EXPECT_LT(std::llabs(t - wanted), 40000) << "frame at " << (t - origin) / 1e6 << " s";
    }
}

// The frame the view is given shows the decoded picture's own colours and levels, whatever
// layout the frame is copied into: paused on each second of the colour-steps clip (8-bit H.264
// and 10-bit HEVC), the middle pixel of the newest frame is that second's colour.
TEST(SystemPlayer, TheShownFrameKeepsThePicturesColours)
{
    for (const char* clip : {"colour-steps.mp4", "colour-steps-hevc10.mkv"}) {
        SCOPED_TRACE(clip);
        PlayerRig rig;
        QVideoFrame newest;
        QObject::connect(rig.recorder.videoSink(), &QVideoSink::videoFrameChanged, rig.recorder.videoSink(),
                         [&newest](const QVideoFrame& f) {
                             if (f.isValid()) newest = f;
                         });
        rig.load(QUrl::fromLocalFile(QString::fromStdString(vezl::test::mediaFixture(clip).string()))
                     .toString()
                     .toStdString());
        ASSERT_TRUE(waitUntil([&] { return rig.readyCount > 0; }));
        ASSERT_TRUE(waitUntil([&] { return rig.recorder.lastStartTime() >= 0; }, 5s));
        const qint64 origin = rig.recorder.lastStartTime();

        const struct {
            double at;
            QColor colour;
        } steps[] = {{0.5, Qt::red}, {1.5, QColor(0, 255, 0)}, {2.5, Qt::blue}, {3.5, Qt::white}};
        for (const auto& step : steps) {
            SCOPED_TRACE(step.colour.name().toStdString());
            std::vector<bool> done;
            rig.player->seek(step.at, plat::SeekTolerance::exact, [&](bool f) { done.push_back(f); });
            ASSERT_TRUE(waitUntil([&] { return !done.empty(); }));
            const qint64 wanted = origin + qint64(step.at * 1e6);
            ASSERT_TRUE(waitUntil([&] { return std::llabs(newest.startTime() - wanted) < 40000; }, 3s));
            // Headless, Qt converts the frame on the CPU and says so.
            const vezl::test::ExpectedWarnings cpuConversion({QStringLiteral("No RHI backend")});
            const QImage image = newest.toImage();
            ASSERT_EQ(image.size(), QSize(320, 180));
            const QColor seen = image.pixelColor(160, 90);
            // Loose enough for either BT.601 or BT.709 coefficients; a swapped or misplaced chroma
            // plane turns red into blue or every colour into green or grey, and 10-bit samples
            // left at the bottom of their words turn every colour black.
            EXPECT_NEAR(seen.red(), step.colour.red(), 60) << seen.name().toStdString();
            EXPECT_NEAR(seen.green(), step.colour.green(), 60) << seen.name().toStdString();
            EXPECT_NEAR(seen.blue(), step.colour.blue(), 60) << seen.name().toStdString();
        }
    }
}

TEST(SystemPlayer, RateSpeedsPlaybackUpAndPauseHoldsThePosition)
{
    TestHttpServer server;
    PlayerRig rig;
    rig.player->setSeekGate(server.seekGate());
    rig.load(serveHlsFixture(server, "hls-fmp4"));
    ASSERT_TRUE(waitUntil([&] { return rig.readyCount > 0; }));
    rig.player->setRate(2.0f);
    EXPECT_EQ(rig.player->rate(), 2.0f);
    ASSERT_TRUE(waitUntil([&] { return rig.player->timeControlStatus() == plat::TimeControlStatus::playing; }));
    const double from = rig.player->currentTime();
    QElapsedTimer wall;
    wall.start();
    vezl::test::spinFor(1000ms);
    const double advanced = rig.player->currentTime() - from;
    EXPECT_GT(advanced, 1.25 * wall.elapsed() / 1000.0); // 2x, with room for a loaded machine

    rig.player->pause();
    EXPECT_EQ(rig.player->timeControlStatus(), plat::TimeControlStatus::paused);
    vezl::test::spinFor(200ms);
    const double held = rig.player->currentTime();
    vezl::test::spinFor(700ms);
    EXPECT_NEAR(rig.player->currentTime(), held, 0.05);

    rig.player->setRate(1.0f);
    ASSERT_TRUE(rig.playToEnd(10000));
    EXPECT_EQ(rig.endCount, 1);
}

TEST(SystemPlayer, FailuresAreReportedOnceWithTheirKind)
{
    struct Case {
        const char* name;
        std::function<void(TestHttpServer&)> breakIt;
        const char* keyword;
    };
    const Case cases[] = {
        {"404 segment", [](TestHttpServer& s) { s.serve("/seg001.m4s", HttpAnswer::status(404, "gone")); }, "network"},
        // The first segment holds media but takes longer than the unplayable-data limit to
        // arrive (a slow link; a loaded machine is slow to preroll alike): no decode error.
        {"slow first segment, then 404",
         [](TestHttpServer& s) {
             auto slow =
                 HttpAnswer::fromFile(vezl::test::mediaFixture("hls-fmp4").parent_path() / "seg000.m4s", "video/mp4");
             slow.bytesPerSecond = 64000;
             s.serve("/seg000.m4s", slow);
             s.serve("/seg001.m4s", HttpAnswer::status(404, "gone"));
         },
         "network"},
        {"garbage segment",
         [](TestHttpServer& s) {
             s.serve("/seg000.m4s", HttpAnswer::bytes(std::string(40000, '\x5a'), "video/mp4"));
             s.serve("/seg001.m4s", HttpAnswer::bytes(std::string(40000, '\x5a'), "video/mp4"));
             s.serve("/seg002.m4s", HttpAnswer::bytes(std::string(40000, '\x5a'), "video/mp4"));
         },
         "error"},
        {"404 playlist", [](TestHttpServer& s) { s.serve("/index.m3u8", HttpAnswer::status(404, "gone")); }, "network"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server;
        PlayerRig rig(2000);
        const auto url = serveHlsFixture(server, "hls-fmp4");
        c.breakIt(server);
        auto item = rig.load(url);
        rig.player->play();
        ASSERT_TRUE(waitUntil([&] { return rig.failedCount > 0 || rig.endCount > 0; }, 30s));
        vezl::test::spinFor(500ms);
        EXPECT_EQ(rig.failedCount, 1);
        EXPECT_EQ(rig.endCount, 0);
        EXPECT_LE(rig.endFailureCount, 1);
        ASSERT_TRUE(item->error().has_value());
        EXPECT_NE(item->error()->description.find(c.keyword), std::string::npos) << item->error()->description;
        EXPECT_EQ(rig.player->timeControlStatus(), plat::TimeControlStatus::waitingToPlayAtSpecifiedRate);
        EXPECT_EQ(rig.player->reasonForWaitingToPlay(), plat::WaitingReason::noItemToPlay);
    }
}

namespace {

// Hides every H.264 decoder from autoplugging while alive.
struct NoH264Decoders {
    NoH264Decoders()
    {
        GList* list = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_NONE);
        for (GList* l = list; l; l = l->next) {
            auto* f = GST_ELEMENT_FACTORY(l->data);
            const gchar* klass = gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_KLASS);
            if (!klass || !strstr(klass, "Video") || strstr(klass, "Bin")) continue;
            if (!gst_element_factory_can_sink_any_caps(f, caps)) continue;
            hidden.emplace_back(GST_PLUGIN_FEATURE(gst_object_ref(f)),
                                gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(f)));
            gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(f), GST_RANK_NONE);
        }
        gst_plugin_feature_list_free(list);
    }
    ~NoH264Decoders()
    {
        for (auto& [f, rank] : hidden) {
            gst_plugin_feature_set_rank(f, rank);
            gst_object_unref(f);
        }
        gst_caps_unref(caps);
    }
    static GstCaps* h264Caps()
    {
        gst_init(nullptr, nullptr);
        return gst_caps_from_string("video/x-h264");
    }
    GstCaps* caps = h264Caps();
    std::vector<std::pair<GstPluginFeature*, guint>> hidden;
};

} // namespace

TEST(SystemPlayer, MissingDecoderFailsTheItemAsADisplayRejection)
{
    NoH264Decoders hide;
    ASSERT_FALSE(hide.hidden.empty());
    TestHttpServer server;
    PlayerRig rig;
    auto item = rig.load(serveHlsFixture(server, "hls-ts"));
    rig.player->play();
    ASSERT_TRUE(waitUntil([&] { return rig.failedCount > 0 || rig.endCount > 0; }, 20s));
    vezl::test::spinFor(300ms);
    EXPECT_EQ(rig.failedCount, 1);
    ASSERT_TRUE(item->error().has_value());
    EXPECT_TRUE(item->error()->isDisplayRejection()) << item->error()->description;
    EXPECT_FALSE(item->hasPlayed());
}

TEST(SystemPlayer, UnsupportedSchemesFailWithoutTouchingThePipeline)
{
    for (const char* url : {"rtsp://127.0.0.1/x", "concat:a|b", "smb://host/share"}) {
        SCOPED_TRACE(url);
        PlayerRig rig;
        auto item = rig.load(url);
        ASSERT_TRUE(waitUntil([&] { return rig.failedCount > 0; }, 2s));
        EXPECT_NE(item->error()->description.find("unsupported URL"), std::string::npos);
    }
}

TEST(SystemPlayer, ForwardBufferDurationLimitsHowFarAheadSegmentsAreFetched)
{
    for (const double forward : {0.0, 2.0}) {
        SCOPED_TRACE(forward);
        TestHttpServer server;
        PlayerRig rig;
        const auto url = serveHlsFixture(server, "hls-fmp4");
        auto item = std::make_shared<plat::PlayerItem>(url);
        item->setPreferredForwardBufferDuration(forward);
        rig.player->replaceCurrentItem(item);
        ASSERT_TRUE(waitUntil([&] { return item->status() == plat::PlayerItemStatus::readyToPlay; }));
        vezl::test::spinFor(1500ms); // paused: only the look-ahead is fetched
        const bool fetchedAll = !server.requests("/seg002.m4s").empty();
        EXPECT_EQ(fetchedAll, forward == 0.0);
    }
}

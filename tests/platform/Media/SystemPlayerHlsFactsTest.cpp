// What GStreamer 1.22's HLS client does with live playlists, renditions and a misbehaving
// server, played through SystemPlayer from a loopback server. SystemPlayer.h states each fact.
#include "tests/platform/Media/HlsSite.h"
#include "tests/platform/Media/PlayerRig.h"
#include "tests/support/EventLoop.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

using namespace std::chrono_literals;
using vezl::test::HttpAnswer;
using vezl::test::PlayerRig;
using vezl::test::serveHlsFixture;
using vezl::test::TestHttpServer;
using vezl::test::waitUntil;

namespace {

// True when any option's languageCode equals the given code; it matches on language alone and
// never looks at the option's kind.
bool hasKind(const std::vector<plat::MediaStreamInfo>& options, const std::string& language)
{
    return std::any_of(options.begin(), options.end(), [&](const auto& o) { return o.languageCode == language; });
}

// Returns the streamId of the first option with that language, or a default-constructed id when
// none matches, so a mistyped code selects nothing.
std::string idOf(const std::vector<plat::MediaStreamInfo>& options, const std::string& language)
{
    for (const auto& o : options)
        if (o.languageCode == language) return o.streamId;
    return {};
}

// Reads the selected flag of the first option with that language and gives false when none has it,
// so a wait on it keeps polling instead of failing.
bool isSelected(const std::vector<plat::MediaStreamInfo>& options, const std::string& language)
{
    for (const auto& o : options)
        if (o.languageCode == language) return o.selected;
    return false;
}

} // namespace

TEST(SystemPlayer, LiveSlidingPlaylistPlaysAndIsReloadedWithoutBlockingRequests)
{
    TestHttpServer server;
    vezl::test::serveFolder(server, vezl::test::liveSegmentsSite());
    const auto start = std::chrono::steady_clock::now();
    // A window of four 1 s segments that slides by one segment a second, offering blocking
    // reloads, which a client that used them would ask for with _HLS_msn.
    server.handle("/live/live.m3u8", [start](const vezl::test::HttpRequestRecord&) {
        // The window is derived from wall time since the handler was set up: at 2.7 s elapsed,
        // available is min(40, 2 + 4) = 6 and first is 2, so the playlist lists s2 to s5 with
        // media sequence 2.
        const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The cap of 40 stops the window from sliding after 36 s; from then on every reload lists
        // s36 to s39.
        const int available = std::min(40, int(elapsed) + 4);
        const int first = std::max(0, available - 4);
        std::ostringstream text;
        text << "#EXTM3U\n#EXT-X-VERSION:9\n#EXT-X-TARGETDURATION:1\n"
             << "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES\n#EXT-X-MEDIA-SEQUENCE:" << first << "\n"
             << "#EXT-X-MAP:URI=\"init.mp4\"\n";
        // Each segment is declared as 1.0 s to match the target duration of 1.
        for (int i = first; i < available; ++i) text << "#EXTINF:1.0,\ns" << i << ".m4s\n";
        return HttpAnswer::bytes(text.str(), "application/vnd.apple.mpegurl");
    });
    PlayerRig rig;
    auto item = rig.load(server.url("/live/live.m3u8"));
    rig.player->play();
    ASSERT_TRUE(waitUntil([&] { return rig.player->timeControlStatus() == plat::TimeControlStatus::playing; }));
    EXPECT_TRUE(std::isnan(item->duration())); // live: indefinite
    const double from = rig.player->currentTime();
    vezl::test::spinFor(3500ms);
    // After 3.5 s of spinning, more than 2.5 s of progress must show, leaving a second of slack
    // for start-up and a loaded machine.
    EXPECT_GT(rig.player->currentTime() - from, 2.5);
    EXPECT_EQ(rig.failedCount, 0);
    EXPECT_EQ(rig.endCount, 0);

    // Every playlist fetch is inspected, not just the last, so a single blocking reload anywhere
    // fails the test.
    const auto reloads = server.requests("/live/live.m3u8");
    EXPECT_GE(reloads.size(), 3u);
    for (const auto& r : reloads) {
        EXPECT_EQ(r.query.find("_HLS_msn"), std::string::npos) << r.query;
        EXPECT_EQ(r.query.find("_HLS_part"), std::string::npos) << r.query;
    }
}

TEST(SystemPlayer, AudioRenditionsAreListedAndSelectable)
{
    TestHttpServer server;
    vezl::test::serveFolder(server, vezl::test::renditionsSite());
    PlayerRig rig;
    auto item = rig.load(server.url("/master.m3u8"));
    // Polls until the item has reported ready and lists exactly two audio options.
    ASSERT_TRUE(waitUntil([&] { return rig.readyCount > 0 && item->audioOptions().size() == 2; }));
    auto audio = item->audioOptions();
    EXPECT_TRUE(hasKind(audio, "ar"));
    EXPECT_TRUE(hasKind(audio, "en"));
    ASSERT_TRUE(waitUntil([&] { return isSelected(item->audioOptions(), "ar"); })); // DEFAULT=YES
    // Only the selected rendition's playlist is fetched; the English one must not have been asked
    // for yet.
    EXPECT_TRUE(server.requests("/audio-en/index.m3u8").empty());

    rig.player->play();
    // The id comes from the snapshot taken before selection, so stream ids must stay the same
    // across listings.
    rig.player->selectMediaOption(plat::MediaStreamInfo::Kind::audio, idOf(audio, "en"));
    ASSERT_TRUE(waitUntil([&] { return isSelected(item->audioOptions(), "en"); }));
    EXPECT_FALSE(isSelected(item->audioOptions(), "ar"));
    // Switching must fetch the English playlist, which was untouched until now.
    EXPECT_TRUE(server.waitForRequests("/audio-en/index.m3u8", 1));
    ASSERT_TRUE(rig.playToEnd(20000));
}

TEST(SystemPlayer, WebVttRenditionsAreSelectableTextStreamsThatDeliverCues)
{
    TestHttpServer server;
    vezl::test::serveFolder(server, vezl::test::renditionsSite());
    PlayerRig rig;
    auto item = rig.load(server.url("/master.m3u8"));
    ASSERT_TRUE(waitUntil([&] { return rig.readyCount > 0 && item->subtitleOptions().size() == 2; }));
    const auto subs = item->subtitleOptions();
    EXPECT_TRUE(hasKind(subs, "ar"));
    EXPECT_TRUE(hasKind(subs, "en"));

    rig.player->play();
    ASSERT_TRUE(waitUntil([&] { return !rig.cues.empty(); }));
    // The first cue delivered must be Arabic text, that rendition's cues arriving before any
    // switch.
    EXPECT_TRUE(rig.cues.front().contains(QStringLiteral("مرحبا"))) << rig.cues.front().toStdString();

    rig.player->selectMediaOption(plat::MediaStreamInfo::Kind::text, idOf(subs, "en"));
    // Scans every collected cue, because earlier Arabic cues stay in rig.cues after the switch.
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(rig.cues.begin(), rig.cues.end(), [](const QString& c) { return c.contains("hello"); });
    }));
    EXPECT_TRUE(isSelected(item->subtitleOptions(), "en"));
    EXPECT_TRUE(server.waitForRequests("/subs/en.vtt", 1));
}

TEST(SystemPlayer, SegmentAnswered503IsRetriedAtOnceIgnoringRetryAfter)
{
    TestHttpServer server;
    const auto url = serveHlsFixture(server, "hls-fmp4");
    // A Retry-After far beyond the retry's own pace, so a loaded machine's scheduling cannot
    // be mistaken for honouring it.
    server.enqueue("/seg001.m4s", HttpAnswer::status(503).retryAfterSeconds(12));
    // The enqueued 503 answers only the first request, so a working client makes exactly two
    // requests for the segment.
    PlayerRig rig;
    rig.load(url);
    ASSERT_TRUE(rig.playToEnd(20000));
    const auto tries = server.requests("/seg001.m4s");
    ASSERT_EQ(tries.size(), 2u);
    EXPECT_LT(tries[1].time - tries[0].time, 4s); // not the 12 s Retry-After asked for
}

TEST(SystemPlayer, SegmentAnswered503ForeverIsRetriedWithoutLimitAndNeverFails)
{
    TestHttpServer server;
    const auto url = serveHlsFixture(server, "hls-fmp4");
    // serve answers every request for the segment with 503, unlike the single enqueued answer
    // above.
    server.serve("/seg001.m4s", HttpAnswer::status(503).retryAfterSeconds(1));
    PlayerRig rig;
    rig.load(url);
    rig.player->play();
    vezl::test::spinFor(4000ms);
    EXPECT_EQ(rig.failedCount, 0);
    EXPECT_EQ(rig.endCount, 0);
    // More than 20 tries in 4 s means a retry at least every 200 ms, so even a 1 s Retry-After is
    // ignored.
    EXPECT_GT(server.requests("/seg001.m4s").size(), 20u);
}

TEST(SystemPlayer, CutChunkedSegmentBodyIsNotRequestedAgain)
{
    TestHttpServer server;
    const auto url = serveHlsFixture(server, "hls-fmp4");
    const auto seg = vezl::test::mediaFixture("hls-fmp4").parent_path() / "seg001.m4s";
    // The segment is sent chunked and cut after half its bytes, leaving a truncated body with no
    // length to check it against.
    server.enqueue("/seg001.m4s",
                   HttpAnswer::fromFile(seg, "video/mp4").chunked().cutAfter(std::filesystem::file_size(seg) / 2));
    PlayerRig rig;
    rig.load(url);
    rig.player->play();
    // Reaching seg002 proves playback moved past the cut segment; the 1.5 s spin gives any late
    // retry of seg001 time to show.
    ASSERT_TRUE(server.waitForRequests("/seg002.m4s", 1, 15s));
    vezl::test::spinFor(1500ms);
    EXPECT_EQ(server.requests("/seg001.m4s").size(), 1u);
}

// The only test here that must wait: hlsdemux2's per-request time-out is fixed at 10 s.
TEST(SystemPlayer, SlowHeldBackSegmentFailsAfterFourTenSecondAttempts)
{
    TestHttpServer server;
    const auto url = serveHlsFixture(server, "hls-fmp4");
    // The gate holds each request for the segment before the response head is sent, until it is
    // opened.
    auto gate = std::make_shared<vezl::test::HttpGate>();
    const auto seg = vezl::test::mediaFixture("hls-fmp4").parent_path() / "seg001.m4s";
    server.serve("/seg001.m4s", HttpAnswer::fromFile(seg, "video/mp4").stallBeforeHead(gate));
    PlayerRig rig;
    auto item = rig.load(url);
    rig.player->play();
    // 60 s leaves room for four 10 s attempts plus start-up.
    ASSERT_TRUE(waitUntil([&] { return rig.failedCount > 0; }, 60s));
    // Opened only after the failure, so no held request can be answered first and change the
    // count.
    gate->open();
    const auto tries = server.requests("/seg001.m4s");
    ASSERT_EQ(tries.size(), 4u);
    // Consecutive attempts must be about 10 s apart, each one ending by time-out.
    for (size_t i = 1; i < tries.size(); ++i) {
        const auto gap = std::chrono::duration<double>(tries[i].time - tries[i - 1].time).count();
        EXPECT_NEAR(gap, 10.0, 1.0);
    }
    ASSERT_TRUE(item->error().has_value());
    EXPECT_NE(item->error()->description.find("network error"), std::string::npos) << item->error()->description;
    EXPECT_EQ(rig.endFailureCount, 1); // it had played the first segment
}

// Whole sessions on real media, read from a local file, through the HTTP reader and from a disc
// image, played to their end by GStreamer's HLS client; then stop() must give back every thread,
// descriptor, the segment folder, the port and every packet.
#include "tests/engine/Video/Session/SessionRig.h"

#include "engine/Network/HLSLocalServer.h"
#include "tests/platform/Media/PlayerRig.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/EventLoop.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vezl::test;

namespace {

enum class Via { local, http, disc };

struct PlayCase {
    const char* fixture; // a media fixture, or "" for the H.264 Blu-ray image
    Via via;
    double duration;    // seconds the playlist must last
    const char* codecs; // expected start of the CODECS attribute
};

// Builds a readable test name by turning every non-alphanumeric character into an underscore and
// appending the route; for example, "h264-aac.mkv" read over HTTP becomes "h264_aac_mkv_http", and
// the empty fixture becomes "bluray_disc".
std::string caseName(const testing::TestParamInfo<PlayCase>& info)
{
    std::string name = info.param.fixture[0] ? info.param.fixture : "bluray";
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    // Indexed by the enum's value, so this order must stay local, http, disc as in Via.
    const char* via[] = {"local", "http", "disc"};
    return name + "_" + via[int(info.param.via)];
}

class SessionPlayback : public testing::TestWithParam<PlayCase> { };

// Seeks exactly and waits for the seek to finish.
void seekTo(PlayerRig& rig, double target)
{
    // The completion callback writes this flag by reference, so the flag has to outlive the wait
    // below.
    bool done = false;
    rig.player->seek(target, plat::SeekTolerance::exact, [&](bool) { done = true; });
    // A failed ASSERT inside a helper returns only from seekTo, so the calling test goes on to
    // playToEnd.
    ASSERT_TRUE(waitUntil([&] { return done; }, 30s));
}

} // namespace

TEST_P(SessionPlayback, PlaysToTheEndAndStopGivesEverythingBack)
{
    const PlayCase& c = GetParam();
    EngineLogCapture log;
    SessionSettle settle;
    SessionRoot root;
    std::optional<TestHttpServer> http;
    std::string url;
    fs::path source;
    switch (c.via) {
    case Via::local:
        source = mediaFixture(c.fixture);
        url = source.string();
        break;
    case Via::http:
        source = mediaFixture(c.fixture);
        http.emplace();
        http->serve("/media/" + source.filename().string(), HttpAnswer::fromFile(source));
        url = http->url("/media/" + source.filename().string());
        break;
    case Via::disc:
        source = h264BluRayImage();
        url = "file://" + source.string();
        break;
    }
    PlayerRig rig;
    // Baselines are taken before the session exists, so the checks after stop() compare only what
    // this session added.
    const int threadsBefore = sessionThreads();
    const int64_t packetsBefore = brisen::PacketBalanceTracker::outstanding();

    auto session = makeSession(url, root);
    const std::string playlist = session->start();
    // An rfind anchored at position 0 is a starts-with test: the playlist must be served from the
    // loopback server.
    EXPECT_EQ(playlist.rfind("http://127.0.0.1:", 0), 0u) << playlist;
    const uint16_t port = session->server()->port();
    const fs::path folder = session->cache()->sessionDir();
    EXPECT_EQ(folder.parent_path(), root.path());
    if (c.via == Via::disc) {
        EXPECT_FALSE(session->demuxer()->discTitles().empty());
    }

    // The gate comes from the session's own server and is installed before load, so every player
    // seek is routed through it.
    rig.player->setSeekGate(brisen::HLSLocalServer::seekGate(session->server()));
    rig.load(playlist);
    // Waiting for either ready or failed means a failed load ends the wait at once instead of
    // running out the 30 s.
    ASSERT_TRUE(waitUntil([&] { return rig.readyCount > 0 || rig.failedCount > 0; }, 30s));
    ASSERT_EQ(rig.failedCount, 0) << (rig.item->error() ? rig.item->error()->logText() : std::string());
    // A 0.6 s tolerance allows for segment boundaries that do not match the fixture's nominal
    // length.
    EXPECT_NEAR(rig.item->duration(), c.duration, 0.6);
    EXPECT_EQ(session->provider()->attributes().codecsString.rfind(c.codecs, 0), 0u)
        << session->provider()->attributes().codecsString;
    // Long sources are joined near their end: the far request restarts the producer there.
    if (c.duration > 5) seekTo(rig, c.duration - 3.0);
    ASSERT_TRUE(rig.playToEnd(40000)) << "position " << rig.player->currentTime();
    EXPECT_EQ(rig.failedCount, 0);
    EXPECT_EQ(rig.endFailureCount, 0);
    EXPECT_NEAR(rig.player->currentTime(), c.duration, 0.6);

    // The counters of the session just played.
    const auto stats = session->diagnosticStats();
    EXPECT_GE(stats.segmentCacheCount, 1);
    // The reported byte count must equal the cache's own total, so both views of the segment store
    // agree.
    EXPECT_EQ(stats.segmentCacheBytes, int(session->cache()->totalBytes()));
    EXPECT_GT(stats.producerPacketsWritten, 0);
    EXPECT_GE(stats.serverRequestCount, 3); // playlist, init, at least one segment
    EXPECT_GT(stats.serverLifetimeBytesSent, 0);
    // Bytes sent by sendfile are part of the lifetime total, so they can never exceed it.
    EXPECT_GE(stats.serverLifetimeBytesSent, stats.serverSendfileBytesSent);
    EXPECT_EQ(stats.serverRequestCount, int(session->server()->requestCount()));
    if (c.via == Via::http) {
        // Reading over HTTP must pull at least half of the file's size through the HTTP reader;
        // for a 10 s file of 2 MB, that means at least 1 MB.
        EXPECT_GE(stats.avioBytesFetched, int64_t(fs::file_size(source)) / 2);
    } else {
        EXPECT_EQ(stats.avioBytesFetched, 0); // a file or a disc image has no HTTP reader
    }
    EXPECT_EQ(stats.packetsTotalAllocs, int(brisen::PacketBalanceTracker::totalAllocs()));

    // The player drops its item before stop(), so the release checks below run with no playback
    // holding the playlist.
    rig.player->replaceCurrentItem(nullptr);
    session->stop();
    EXPECT_EQ(session->diagnosticStats().segmentCacheCount, 0);
    EXPECT_FALSE(session->mediaPlaylistURL());
    // Each release is polled for up to 10 s, because removing the folder, closing sockets and
    // ending threads may finish after stop() returns.
    EXPECT_TRUE(eventually([&] { return !fs::exists(folder); }, 10s)) << folder;
    EXPECT_TRUE(eventually([&] { return socketsOnPort(port) == 0; }, 10s));
    EXPECT_FALSE(portAcceptsConnections(port));
    EXPECT_TRUE(eventually([&] { return sessionThreads() <= threadsBefore; }, 10s))
        << sessionThreads() << " session threads, " << threadsBefore << " before";
    EXPECT_TRUE(eventually([&] { return descriptorsUnder(root.path()) == 0 && descriptorsUnder(source) == 0; }, 10s));
    // Packets are counted only after the session object is destroyed, because packets it still
    // owns would otherwise show up as outstanding.
    session.reset();
    EXPECT_TRUE(eventually([&] { return brisen::PacketBalanceTracker::outstanding() == packetsBefore; }, 10s))
        << brisen::PacketBalanceTracker::outstanding() - packetsBefore << " packets still alive";
    // Any log line with the teardown prefix fails the test.
    EXPECT_TRUE(log.matching("[HLSRemuxSession] teardown").empty());
}

// Each case names the fixture, the route, the expected playlist length in seconds and the CODECS
// prefix; the ten-second cases exceed 5 s and so are first seeked to 7 s.
INSTANTIATE_TEST_SUITE_P(Media, SessionPlayback,
                         testing::Values(PlayCase{"h264-aac.mkv", Via::local, 3.0, "avc1."},
                                         PlayCase{"h264-aac.ts", Via::local, 3.0, "avc1."},
                                         PlayCase{"h264-aac-10s.mp4", Via::local, 10.0, "avc1."},
                                         PlayCase{"h264-aac-10s.ts", Via::http, 10.0, "avc1."},
                                         PlayCase{"h264-longgop-10s.ts", Via::local, 10.0, "avc1."},
                                         PlayCase{"hevc-main10-sdr.mp4", Via::local, 2.0, "hvc1."},
                                         PlayCase{"hevc-hdr10.mp4", Via::http, 2.0, "hvc1."},
                                         PlayCase{"hevc-two-encodes.mkv", Via::local, 2.0, "hvc1."},
                                         PlayCase{"hevc10-eac3.mkv", Via::http, 6.0, "hvc1."},
                                         PlayCase{"h264-aac.mkv", Via::http, 3.0, "avc1."},
                                         PlayCase{"", Via::disc, 3.0, "avc1."}),
                         caseName);

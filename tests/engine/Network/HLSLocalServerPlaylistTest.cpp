// The master, media and subtitle playlist texts, exactly.
#include "engine/Network/HLSLocalServer.h"
#include "engine/Video/Muxing/SegmentCache.h"
#include "tests/engine/Network/HlsTestSession.h"

#include <gtest/gtest.h>

using brisen::HLSLocalServer;
using brisen::HLSSegmentProvider;
using brisen::Segment;

namespace {

// A provider with a fixed list and window, for the builders.
class TableProvider : public HLSSegmentProvider {
public:
    // Each provider gets its own segment cache, rooted in a fresh folder from
    // freshTestFolder("playlist"); the live test uses it through cache() to register an init
    // version.
    TableProvider()
        : cache_(6, 20, 0, vezl::test::freshTestFolder("playlist") / "root")
    {
    }
    // Closes the cache before its member is destroyed.
    ~TableProvider() override { cache_.close(); }
    const Attributes& attributes() const override { return a; }
    brisen::SegmentCache& cache() override { return cache_; }
    std::int64_t segmentCount() const override { return static_cast<std::int64_t>(list.size()); }
    // Indices outside [0, segmentCount()) give nullopt, so a negative or too-large index never
    // reaches the vector.
    std::optional<Segment> segment(std::int64_t i) const override
    {
        if (i < 0 || i >= segmentCount()) return std::nullopt;
        return list[static_cast<std::size_t>(i)];
    }
    // Counts every call in builds, which the tests check to see how often a builder asked for a
    // window.
    PlaylistBuild notePlaylistBuild() override
    {
        ++builds;
        // With no window set, the build spans the whole list from index 0. In the live test,
        // PlaylistBuild{15, 10, 57, false, 2} turns into MEDIA-SEQUENCE 10, BRISEN-REFRESH 57 and
        // DISCONTINUITY-SEQUENCE 2, listing seg10 to seg14.
        auto b = window.value_or(PlaylistBuild{segmentCount(), 0, 0, false, 0});
        // A set window keeps its own refresh counter. Without one, the counter is the running call
        // count, so each build sees a new value.
        b.refreshCounter = window ? window->refreshCounter : builds;
        return b;
    }
    // Serving, waiting and subtitle cue hooks return nothing or succeed at once, since only the
    // text builders use this provider.
    std::optional<std::filesystem::path> mediaSegmentURL(std::int64_t) override { return std::nullopt; }
    std::optional<brisen::SegmentFile> serveSegment(std::int64_t) override { return std::nullopt; }
    bool waitForFirstLiveSegment(double) override { return true; }
    void waitForLiveSegment(std::int64_t, double) override { }
    std::vector<SubtitleRendition> nativeSubtitleRenditions() const override { return renditions; }
    std::optional<std::string> nativeSubtitleVTT(std::int64_t, std::int64_t) override { return std::nullopt; }

    // Public so each test can set attributes, segments, window and renditions directly before
    // calling a builder.
    Attributes a;
    std::vector<Segment> list;
    // Empty means notePlaylistBuild covers every listed segment.
    std::optional<PlaylistBuild> window;
    std::vector<SubtitleRendition> renditions;
    int builds = 0;

private:
    brisen::SegmentCache cache_;
};

// Lays segments back to back: each starts where the previous ended, with discontinuous false. For
// example, {6.006, 6.006, 2.002} gives starts 0, 6.006 and 12.012.
std::vector<Segment> durations(std::initializer_list<double> values, double start = 0)
{
    std::vector<Segment> out;
    for (const double d : values) {
        out.push_back({0, 0, start, d, false});
        start += d;
    }
    return out;
}

} // namespace

TEST(HLSLocalServerPlaylists, VodMediaPlaylist)
{
    TableProvider p;
    p.list = durations({6.006, 6.006, 2.002});
    // The longest segment, 6.006 s, rounds up to TARGETDURATION 7. Segment durations are written
    // with three decimals.
    EXPECT_EQ(
        HLSLocalServer::buildMediaPlaylistText(p, std::nullopt),
        "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:7\n#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-PLAYLIST-TYPE:VOD\n"
        "#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:6.006,\nseg0.mp4\n#EXTINF:6.006,\nseg1.mp4\n#EXTINF:2.002,\nseg2.mp4\n"
        "#EXT-X-ENDLIST\n");
    p.list.clear();
    // An empty list still gets TARGETDURATION 1 and ENDLIST. A base URL without a trailing slash
    // gets one added before init.mp4.
    EXPECT_EQ(HLSLocalServer::buildMediaPlaylistText(p, std::string("http://cdn.example/a")),
              "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-PLAYLIST-TYPE:VOD\n"
              "#EXT-X-MAP:URI=\"http://cdn.example/a/init.mp4\"\n#EXT-X-ENDLIST\n");
    p.list = durations({4, 4});
    p.list[1].discontinuous = true;
    // A base URL that already ends in a slash is not doubled, as the expected seg1 URL shows.
    const auto text = HLSLocalServer::buildMediaPlaylistText(p, std::string("http://cdn.example/a/"));
    EXPECT_NE(text.find("#EXT-X-DISCONTINUITY\n#EXTINF:4.000,\nhttp://cdn.example/a/seg1.mp4\n"), std::string::npos);
    // The per-segment subtitle playlist writes discontinuities only in the live form.
    EXPECT_EQ(HLSLocalServer::buildSubtitleMediaPlaylistText(2, p),
              "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-PLAYLIST-TYPE:VOD\n"
              "#EXTINF:4.000,\nsubs_2_0.vtt\n#EXTINF:4.000,\nsubs_2_1.vtt\n#EXT-X-ENDLIST\n");
    // Four builder calls (three media playlists and one subtitle playlist) leave builds at 4.
    EXPECT_EQ(p.builds, 4);
}

TEST(HLSLocalServerPlaylists, LiveMediaPlaylistWithAnInitVersionInTheWindow)
{
    TableProvider p;
    p.a.isLive = true;
    p.a.blockingReloadEnabled = true;
    // Fifteen 4 s segments. The expected target duration is still 6, and the playlist has no
    // PLAYLIST-TYPE or ENDLIST because it is live.
    p.list = durations({4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4});
    p.list[12].discontinuous = true;
    p.window = HLSSegmentProvider::PlaylistBuild{15, 10, 57, false, 2};
    // From segment 12 the map switches to init1.mp4, written after that segment's DISCONTINUITY
    // tag. Segments 10 and 11 keep init.mp4.
    p.cache().addInitVersion("v1", 12);
    EXPECT_EQ(HLSLocalServer::buildMediaPlaylistText(p, std::nullopt),
              "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES\n#EXT-X-TARGETDURATION:6\n"
              "#EXT-X-MEDIA-SEQUENCE:10\n#EXT-X-DISCONTINUITY-SEQUENCE:2\n#EXT-X-BRISEN-REFRESH:57\n"
              "#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:4.000,\nseg10.mp4\n#EXTINF:4.000,\nseg11.mp4\n"
              "#EXT-X-DISCONTINUITY\n#EXT-X-MAP:URI=\"init1.mp4\"\n#EXTINF:4.000,\nseg12.mp4\n"
              "#EXTINF:4.000,\nseg13.mp4\n#EXTINF:4.000,\nseg14.mp4\n");
    // A floor of 9.5 s rounds up to TARGETDURATION 10.
    p.a.targetDurationFloorSeconds = 9.5;
    EXPECT_NE(HLSLocalServer::buildMediaPlaylistText(p, std::nullopt).find("#EXT-X-TARGETDURATION:10\n"),
              std::string::npos);
    p.a.nativeSubtitleWholeProgram = true;
    // The whole-program form lists one cue file spanning 5000 + 400.25 = 5400.25 s, with target
    // 5401. It is written in VOD form even though isLive is still set.
    p.list = durations({5000, 400.25});
    p.window.reset();
    EXPECT_EQ(HLSLocalServer::buildSubtitleMediaPlaylistText(1, p),
              "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:5401\n#EXT-X-MEDIA-SEQUENCE:0\n"
              "#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:5400.250,\nsubs_1_0.vtt\n#EXT-X-ENDLIST\n");
}

TEST(HLSLocalServerPlaylists, MasterPlaylist)
{
    TableProvider p;
    p.a.codecsString = "hvc1.2.4.L123.B0,ec-3";
    p.a.width = 3840;
    p.a.height = 2160;
    p.a.frameRate = 24000.0 / 1001.0;
    p.a.videoRange = brisen::HLSVideoRange::pq;
    p.a.sourceBitrate = 0;
    // With sourceBitrate 0, the expected fallback is BANDWIDTH 50000000 and AVERAGE-BANDWIDTH
    // 25000000. A frame rate of 24000/1001 is written as 23.976.
    EXPECT_EQ(HLSLocalServer::buildMasterPlaylistText(p),
              "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-INDEPENDENT-SEGMENTS\n"
              "#EXT-X-STREAM-INF:BANDWIDTH=50000000,AVERAGE-BANDWIDTH=25000000,CODECS=\"hvc1.2.4.L123.B0,ec-3\","
              "RESOLUTION=3840x2160,FRAME-RATE=23.976,VIDEO-RANGE=PQ,CLOSED-CAPTIONS=NONE\nmedia.m3u8\n");
    // A 1,000,000 bitrate gives AVERAGE-BANDWIDTH 1000000 and BANDWIDTH 5000000.
    p.a.sourceBitrate = 1'000'000;
    p.a.frameRate = 25.0;
    p.a.supplementalCodecsString = "dvh1.08.06/db4h";
    p.a.hdcpLevel = "TYPE-0";
    // Each rendition's index names its URI (subs_0, subs_2). LANGUAGE is left out when none is
    // given, and FORCED=YES is written only for the forced one. Once any rendition exists, the
    // stream line gains SUBTITLES="subs".
    p.renditions = {{0, std::string("ar"), "العربية", false}, {2, std::nullopt, "Signs", true}};
    EXPECT_EQ(HLSLocalServer::buildMasterPlaylistText(p),
              "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-INDEPENDENT-SEGMENTS\n"
              "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"العربية\",LANGUAGE=\"ar\",DEFAULT=NO,AUTOSELECT=NO,"
              "URI=\"subs_0.m3u8\"\n"
              "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"Signs\",DEFAULT=NO,AUTOSELECT=NO,FORCED=YES,"
              "URI=\"subs_2.m3u8\"\n"
              "#EXT-X-STREAM-INF:BANDWIDTH=5000000,AVERAGE-BANDWIDTH=1000000,CODECS=\"hvc1.2.4.L123.B0,ec-3\","
              "SUPPLEMENTAL-CODECS=\"dvh1.08.06/db4h\",RESOLUTION=3840x2160,FRAME-RATE=25.000,VIDEO-RANGE=PQ,"
              "HDCP-LEVEL=TYPE-0,CLOSED-CAPTIONS=NONE,SUBTITLES=\"subs\"\nmedia.m3u8\n");
    // Building the master text never calls notePlaylistBuild.
    EXPECT_EQ(p.builds, 0);
}

// The source probe on real streams: HDR10, HLG, SDR, Dolby Vision records on a stream's side
// data, frame rates, liveness; and the decoder labels and codec predicates.
#include "engine/Demuxer/SourceProber.h"
#include "engine/IO/FileIOReader.h"
#include "tests/engine/Demuxer/DemuxerTestKit.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

extern "C" {
#include <libavutil/dovi_meta.h>
}

#include <cstring>

using namespace brisen;
using namespace vezl::test;

namespace {

TEST(SourceProber, ProbesRealStreams)
{
    // One expected probe per fixture: format, codec name, frame size, frame rate and number of
    // audio tracks. The rate is optional to match the probe's optional field, though every row
    // here has one.
    struct Case {
        std::string fixture;
        VideoFormat format;
        std::string codec;
        int width, height;
        std::optional<double> rate;
        size_t audio;
    };
    for (const Case& c : {
             Case{"hevc-hdr10.mkv", VideoFormat::hdr10, "hevc", 320, 180, 25.0, 0},
             Case{"hevc-hdr10.mp4", VideoFormat::hdr10, "hevc", 320, 180, 25.0, 0},
             Case{"hevc-hlg.mkv", VideoFormat::hlg, "hevc", 320, 180, 25.0, 0},
             Case{"hevc-main10-sdr.mp4", VideoFormat::sdr, "hevc", 320, 180, 25.0, 0},
             Case{"h264-aac.mp4", VideoFormat::sdr, "h264", 320, 240, 25.0, 1},
             Case{"mpeg2-interlaced.vob", VideoFormat::sdr, "mpeg2video", 720, 576, 25.0, 1},
             Case{"av1-opus.mkv", VideoFormat::sdr, "av1", 320, 240, 25.0, 1},
             Case{"hls-1080p/seg000.ts", VideoFormat::sdr, "h264", 1920, 1080, 30.0, 1},
         }) {
        // All rows run in one test, so the trace names the fixture in any failure.
        SCOPED_TRACE(c.fixture);
        std::string path;
        // rfind at position 0 is a starts-with test. The HLS segment lies next to whatever
        // mediaFixture returns for the directory name, so its path is built from that result's
        // parent.
        if (c.fixture.rfind("hls-1080p/", 0) == 0)
            path = (mediaFixture("hls-1080p").parent_path() / "seg000.ts").string();
        else
            path = mediaFixture(c.fixture).string();
        // Each row goes through the overload of probe that takes a path string, with default
        // options.
        const SourceProbe probe = SourceProber::probe(path, LoadOptions{});
        EXPECT_EQ(probe.url, path);
        EXPECT_EQ(probe.videoFormat, c.format);
        EXPECT_EQ(probe.videoCodecName, c.codec);
        EXPECT_EQ(probe.videoWidth, c.width);
        EXPECT_EQ(probe.videoHeight, c.height);
        EXPECT_EQ(probe.videoFrameRate, c.rate);
        // None of these fixtures carries a Dolby Vision record, so both the flag and the profile
        // stay unset, even for the HDR10 and HLG streams.
        EXPECT_FALSE(probe.isDolbyVision);
        EXPECT_FALSE(probe.dvProfile);
        EXPECT_EQ(probe.audioTracks.size(), c.audio);
        // A known duration is expected for every file; the bound only checks that one was read.
        EXPECT_GT(probe.durationSeconds, 1.5);
        EXPECT_FALSE(probe.isLive) << "a local file is never live";
    }
}

TEST(SourceProber, AudioOnlySourceAndCustomSourceWithMetadata)
{
    // The custom source wraps a reader over an audio-only file, so the probe sees no path and no
    // video stream.
    const SourceProbe probe = SourceProber::probe(
        MediaSource::custom(FileIOReader::open(mediaFixture("aac.m4a").string()), std::nullopt), LoadOptions{});
    // Having no path, a custom source reports this fixed URL.
    EXPECT_EQ(probe.url, "brisen-custom://source");
    // With no video stream the codec ID is 0 and there is no codec name; the format falls back to
    // sdr and no frame rate is given.
    EXPECT_EQ(probe.videoCodecID, 0);
    EXPECT_FALSE(probe.videoCodecName);
    EXPECT_EQ(probe.videoFormat, VideoFormat::sdr);
    EXPECT_FALSE(probe.videoFrameRate);
    ASSERT_EQ(probe.audioTracks.size(), 1u);
    // The title comes from the file's container metadata, read through the custom reader.
    EXPECT_EQ(probe.metadata.title, "Fixture Tone");
    EXPECT_FALSE(probe.isLive) << "a custom source is never live here";
}

TEST(SourceProber, HTTPSourceWithoutDurationIsLive)
{
    TestHttpServer server;
    // No length and no ranges: the reader streams it, and FFmpeg cannot learn a duration.
    server.serve("/live.ts", HttpAnswer::fromFile(mediaFixture("h264-aac.ts")).unsized().ignoringRange());
    // A header set in the load options must reach the server; the first request to the path is
    // checked for it below.
    LoadOptions options;
    options.httpHeaders = {{"X-Probe", "1"}};
    const SourceProbe live = SourceProber::probe(server.url("/live.ts"), options);
    // With no duration, the probe reports 0 seconds and marks the source live.
    EXPECT_EQ(live.durationSeconds, 0);
    EXPECT_TRUE(live.isLive);
    ASSERT_FALSE(server.requests("/live.ts").empty());
    EXPECT_EQ(server.requests("/live.ts")[0].header("X-Probe"), "1");

    // The same file served with its length and range support yields a duration and is not live, so
    // over HTTP liveness follows the duration, not the scheme.
    server.serve("/vod.ts", HttpAnswer::fromFile(mediaFixture("h264-aac.ts")));
    EXPECT_FALSE(SourceProber::probe(server.url("/vod.ts"), LoadOptions{}).isLive);
}

// Dolby Vision: no packaged encoder writes it, and FFmpeg keeps the configuration record on the
// stream, so the records are set on real HDR10 and HLG streams.
class SourceProberDolbyVision : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A real HDR10 stream is opened so that records land on a stream whose transfer already
        // reads as PQ.
        demuxer_.open(mediaFixture("hevc-hdr10.mkv").string());
        video_ = demuxer_.stream(SourceProber::bestVideoStreamIndex(demuxer_));
        ASSERT_NE(video_, nullptr);
    }

    // Adds a record of the given raw size as stream side data. av_stream_new_side_data leaves the
    // bytes unset, so they are zeroed first. Byte 2 is where dv_profile sits after major and minor
    // in the struct, and it is written only if the buffer reaches it.
    void addRecord(size_t size, uint8_t profile)
    {
        uint8_t* data = av_stream_new_side_data(video_, AV_PKT_DATA_DOVI_CONF, size);
        ASSERT_NE(data, nullptr);
        std::memset(data, 0, size);
        if (size > 2) data[2] = profile;
    }

    // The demuxer owns the stream; video_ points into it and stays valid for the fixture's life.
    Demuxer demuxer_;
    AVStream* video_ = nullptr;
};

TEST_F(SourceProberDolbyVision, RecordWinsOverPQAndGivesItsProfile)
{
    // Without a record the PQ stream reads as hdr10; the record added below must then take
    // precedence.
    EXPECT_EQ(SourceProber::detectVideoFormat(video_), VideoFormat::hdr10);
    // A full record as FFmpeg lays it out: major, minor, profile, level, flags.
    AVDOVIDecoderConfigurationRecord* record = av_dovi_alloc(nullptr);
    record->dv_version_major = 1;
    record->dv_profile = 8;
    record->dv_level = 4;
    record->rpu_present_flag = 1;
    record->bl_present_flag = 1;
    record->dv_bl_signal_compatibility_id = 1;
    // On success, av_stream_add_side_data takes over the av_malloc'd record, so the test does not
    // free it. The size passed is the whole struct, the full-length case.
    ASSERT_EQ(
        av_stream_add_side_data(video_, AV_PKT_DATA_DOVI_CONF, reinterpret_cast<uint8_t*>(record), sizeof *record), 0);
    EXPECT_EQ(SourceProber::detectVideoFormat(video_), VideoFormat::dolbyVision);
    EXPECT_EQ(SourceProber::dvProfile(video_), 8);
    // The probe is built from the already open demuxer, which now carries the record, so
    // isDolbyVision and dvProfile agree with the two checks above.
    const SourceProbe probe = SourceProber::makeSourceProbe(demuxer_, "file:///x.mkv");
    EXPECT_TRUE(probe.isDolbyVision);
    EXPECT_EQ(probe.dvProfile, 8);
}

TEST_F(SourceProberDolbyVision, ShortRecordIsDolbyVisionWithoutAProfile)
{
    // Five bytes with profile 5 at byte 2: enough for detectVideoFormat to report Dolby Vision,
    // yet dvProfile gives nothing, so a profile is read only from a longer record.
    addRecord(5, 5);
    EXPECT_EQ(SourceProber::detectVideoFormat(video_), VideoFormat::dolbyVision);
    EXPECT_FALSE(SourceProber::dvProfile(video_));
}

TEST(SourceProberFrameRate, BaseRateStandsInAndOddRatesSnapToNothing)
{
    // Only the two rate fields are set; the rest is zeroed.
    AVStream stream{};
    stream.avg_frame_rate = {0, 0};
    stream.r_frame_rate = {24000, 1001};
    // avg_frame_rate 0/0 gives no average, so r_frame_rate stands in: 24000/1001 is 23.976...,
    // which snaps to exactly 23.976.
    EXPECT_NEAR(*SourceProber::detectFrameRate(&stream), 23.976, 1e-3);
    EXPECT_EQ(SourceProber::snapFrameRate(*SourceProber::detectFrameRate(&stream)), 23.976);
    // A valid average takes precedence over r_frame_rate. detectFrameRate itself does not snap, so
    // 15 comes back as 15 even though snapFrameRate(15) is none.
    stream.avg_frame_rate = {15, 1};
    EXPECT_EQ(SourceProber::detectFrameRate(&stream), 15.0);
    // A negative average and a zero base rate leave no rate at all.
    stream.avg_frame_rate = {-1, 1};
    stream.r_frame_rate = {0, 1};
    EXPECT_FALSE(SourceProber::detectFrameRate(&stream));

    // Values near a listed rate snap to it and others give none. 24.0 snaps to 23.976 while 24.3
    // snaps to 24.0, and 23.49 is too far from both. 15, 27 and 120 have no listed neighbour, and
    // zero, negative, infinite and NaN inputs give none.
    const std::vector<std::pair<double, std::optional<double>>> table = {{24.0, 23.976},
                                                                         {23.98, 23.976},
                                                                         {24.3, 24.0},
                                                                         {23.49, std::nullopt},
                                                                         {25.0, 25.0},
                                                                         {29.97, 29.97},
                                                                         {29.9, 29.97},
                                                                         {30.2, 30.0},
                                                                         {47.9, 48.0},
                                                                         {59.94, 59.94},
                                                                         {60.4, 60.0},
                                                                         {27.0, std::nullopt},
                                                                         {15.0, std::nullopt},
                                                                         {120.0, std::nullopt},
                                                                         {0.0, std::nullopt},
                                                                         {-25.0, std::nullopt},
                                                                         {INFINITY, std::nullopt},
                                                                         {NAN, std::nullopt}};
    for (const auto& [fps, want] : table) EXPECT_EQ(SourceProber::snapFrameRate(fps), want) << fps;
}

TEST(SourceProberLabels, DecoderLabelsAndCodecKinds)
{
    // In videoDecoderLabel, true goes with "(SW)" and false with "(HW)"; the software name depends
    // on the codec, with AV1 named for dav1d.
    EXPECT_EQ(SourceProber::videoDecoderLabel(AV_CODEC_ID_VP9, true), "libavcodec VP9 (SW)");
    EXPECT_EQ(SourceProber::videoDecoderLabel(AV_CODEC_ID_AV1, true), "dav1d AV1 (SW)");
    EXPECT_EQ(SourceProber::videoDecoderLabel(AV_CODEC_ID_HEVC, false), "VAAPI HEVC (HW)");
    // Codec ID 0 has no label.
    EXPECT_FALSE(SourceProber::videoDecoderLabel(0, true));
    // nativeVideoDecoderLabel takes the decoder's element name as given and reads its flag the
    // other way round: false gives "(SW)" and true "(HW)".
    EXPECT_EQ(SourceProber::nativeVideoDecoderLabel(AV_CODEC_ID_H264, "avdec_h264", false), "avdec_h264 H264 (SW)");
    EXPECT_EQ(SourceProber::nativeVideoDecoderLabel(AV_CODEC_ID_HEVC, "vah265dec", true), "vah265dec HEVC (HW)");
    EXPECT_FALSE(SourceProber::nativeVideoDecoderLabel(0, "avdec_h264", false));

    // The audio label looks the track up by its id, not by its position: id 3 finds it, while -1
    // and an id no track carries give none.
    TrackInfo aac;
    aac.id = 3;
    aac.codec = "aac";
    EXPECT_EQ(SourceProber::softwareAudioDecoderLabel({aac}, 3), "libavcodec AAC \u2192 Qt Multimedia");
    EXPECT_FALSE(SourceProber::softwareAudioDecoderLabel({aac}, -1));
    EXPECT_FALSE(SourceProber::softwareAudioDecoderLabel({aac}, 4));

    // Matching ignores case, as DVB_SUBTITLE shows, and vobsub counts as a bitmap codec.
    for (const char* bitmap : {"hdmv_pgs_subtitle", "dvd_subtitle", "dvb_subtitle", "xsub", "DVB_SUBTITLE", "vobsub"})
        EXPECT_TRUE(SourceProber::isBitmapSubtitleCodec(bitmap)) << bitmap;
    // eia_608 is not a bitmap codec; it is counted as an embedded caption below.
    for (const char* text : {"subrip", "ass", "webvtt", "mov_text", "eia_608"})
        EXPECT_FALSE(SourceProber::isBitmapSubtitleCodec(text)) << text;
    // Matching ignores case, as EIA_608 shows.
    for (const char* caption : {"eia_608", "EIA_608", "eia_708", "cea708", "cea_708"})
        EXPECT_TRUE(SourceProber::isEmbeddedClosedCaptionCodec(caption)) << caption;
    // Only certain spellings pass: cea708 is accepted without a separator while eia608 is not,
    // cea-608 with a hyphen fails, and so does an empty name.
    for (const char* other : {"cea-608", "eia608", "subrip", ""})
        EXPECT_FALSE(SourceProber::isEmbeddedClosedCaptionCodec(other)) << other;
}

} // namespace

/*
 * Checks the media fixture helpers against what FFmpeg reads back from their output. Each listed
 * fixture must exist, be reused from cache on a second request, and probe to the promised codecs,
 * colour tags, HDR side data, track tags and byte layout. Files are opened through openProbed,
 * whose Input owner closes them, and codecs and tag turn probed streams into comparable strings.
 * Further tests put a failing ffmpeg script first on PATH against an empty cache to check the
 * error text and clean-up. Others check that seeded random files are reproducible, checksummed and
 * shared when several processes make them at once.
 */
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
}

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;
using vezl::test::mediaFixture;

namespace {

// The libav close and free functions take a pointer to the pointer, so each deleter passes the
// address of its by-value parameter.
struct InputClose {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using Input = std::unique_ptr<AVFormatContext, InputClose>;
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// Returns nullptr if the file cannot be opened or its streams cannot be probed. Ownership passes
// to Input only after a successful open, so a failed stream-info probe still closes the context
// through InputClose.
Input openProbed(const fs::path& path)
{
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return nullptr;
    Input in(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0) return nullptr;
    return in;
}

// Joins codec names in stream order with commas and no leading comma. For example, video, audio
// and AC-3 streams give "h264,aac,ac3", the form the expectation strings use.
std::string codecs(const AVFormatContext& in)
{
    std::string out;
    for (unsigned i = 0; i < in.nb_streams; ++i)
        out += std::string(out.empty() ? "" : ",") + avcodec_get_name(in.streams[i]->codecpar->codec_id);
    return out;
}

// A missing key gives an empty string, so a comparison with "eng" fails cleanly instead of
// dereferencing null. Flags 0 means the key match ignores case.
std::string tag(const AVStream& s, const char* key)
{
    const AVDictionaryEntry* e = av_dict_get(s.metadata, key, nullptr, 0);
    return e ? e->value : "";
}

// Reads the whole file as raw bytes, so tests can search for box names or playlist lines anywhere
// in it.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(MediaFixtures, EveryRecipeHasTheStreamsItPromises)
{
    // Only errors are logged, so probing every fixture does not flood the test output with FFmpeg
    // notices.
    av_log_set_level(AV_LOG_ERROR);
    const std::pair<const char*, const char*> cases[] = {
        {"h264-aac.mp4", "h264,aac"},
        {"h264-aac-faststart.mp4", "h264,aac"},
        {"h264-aac.mkv", "h264,aac"},
        {"h264-aac.ts", "h264,aac"},
        {"hevc-main10-sdr.mp4", "hevc"},
        {"hevc-hdr10.mp4", "hevc"},
        {"hevc-hlg.mp4", "hevc"},
        {"mpeg2-interlaced.ts", "mpeg2video,mp2"},
        {"vp9-opus.webm", "vp9,opus"},
        {"av1-aac.mp4", "av1,aac"},
        {"aac.m4a", "aac"},
        {"aac-cover.m4a", "aac,png"},
        {"ac3.ac3", "ac3"},
        {"eac3.eac3", "eac3"},
        {"flac.flac", "flac"},
        {"mp3.mp3", "mp3"},
        {"opus.opus", "opus"},
        {"multi-audio-subs.mkv", "h264,aac,ac3,eac3,subrip,ass"},
        {"hls-fmp4", "h264,aac"},
        {"hls-ts", "h264,aac"},
        {"hls-1080p", "h264,aac"},
        {"hls-fmp4-long", "h264,aac"},
        {"hevc-hdr10.mkv", "hevc"},
        {"hevc-hlg.mkv", "hevc"},
        {"h264-aac-offset.ts", "h264,aac"},
        {"mpeg2-interlaced.vob", "mpeg2video,ac3"},
        {"av1-opus.mkv", "av1,opus"},
        {"arabic-english-und.mkv", "h264,aac,aac,aac,subrip,ass"},
        {"h264-sparse-keys.mkv", "h264"},
        {"h264-keygap.mp4", "h264"},
        {"h264-one-gop-40s.mp4", "h264"},
        {"hevc-two-encodes.mkv", "hevc"},
        {"hevc10-eac3.mkv", "hevc,eac3"},
        {"mpeg2-combed.ts", "mpeg2video"},
        {"aac-60s.m4a", "aac"},
        {"vorbis.ogg", "vorbis"},
        {"mp2.mp2", "mp2"},
        {"pcm-s16le.wav", "pcm_s16le"},
        {"pcm-s24le-7.1.wav", "pcm_s24le"},
        {"dts-5.1.dts", "dts"},
        {"truehd-5.1.mka", "truehd"},
        {"aac-latm.ts", "aac_latm"},
        {"h264-aac-10s.mp4", "h264,aac"},
        {"h264-aac-ara-10s.mp4", "h264,aac"},
        {"h264-aac-offset-10s.ts", "h264,aac"},
        {"h264-aac-10s.ts", "h264,aac"},
        {"h264-aac-40s.mp4", "h264,aac"},
        {"h264-longgop-10s.ts", "h264,aac"},
        {"h264-bridge-audio.mkv", "h264,mp3,opus,vorbis,mp2,pcm_s16le,dts,truehd"},
        {"packed-aac-id3.aac", "aac"},
        {"adts.aac", "aac"},
        {"pgs.mkv", "h264,hdmv_pgs_subtitle"},
        {"dvdsub.mkv", "h264,dvd_subtitle"},
        {"dvbsub.ts", "h264,dvb_subtitle"},
        {"mov-text.mp4", "h264,mov_text"},
        {"webvtt.mkv", "h264,webvtt"},
        {"mpeg2-offset-10h.ts", "mpeg2video,mp2"},
        {"h264-cc608.mov", "h264,eia_608"},
        {"arabic-english-subs-12s.mkv", "h264,aac,subrip,subrip"},
        {"arabic-english-subs-150s.mkv", "h264,aac,subrip,subrip"},
        {"colour-steps.mp4", "h264"},
        {"colour-steps-hevc10.mkv", "hevc"},
        {"grey-bands-hdr10.mp4", "hevc"},
        {"opus-30s.opus", "opus"},
        {"ass-zero-length.mkv", "h264,ass"},
        {"h264-bframes-aac.mp4", "h264,aac"},
        {"h264-bframes-aac.mkv", "h264,aac"},
        {"h264-bframes-aac.ts", "h264,aac"},
        {"h264-bframes-g48.mp4", "h264,aac"},
        {"h264-bframes-g48.flv", "h264,aac"},
        {"h264-bframes-g48.mkv", "h264,aac"},
        {"h264-bframes-g48-nocues.mkv", "h264,aac"},
        {"h264-aac-88s-nocues.mkv", "h264,aac"},
        {"h264-aac-88s.flv", "h264,aac"},
        {"h264-aac-wrap.ts", "h264,aac"},
        {"h264-aac-offset-30s.ts", "h264,aac"},
        {"h264-aac-wrap-30s.ts", "h264,aac"},
        {"h264-aac-600s.m2ts", "h264,aac"},
        {"h264-bframes-aac-30s.mp4", "h264,aac"},
        {"h264-aac-vfr.mp4", "h264,aac"},
        {"h264-aac-overhang.ts", "h264,aac"},
        {"h264-pcm-96k.mkv", "h264,pcm_s24le"},
        {"pcm-s24le-88200.wav", "pcm_s24le"},
        {"pcm-s24le-96000.wav", "pcm_s24le"},
        {"pcm-s24le-176400.wav", "pcm_s24le"},
        {"pcm-s24le-192000.wav", "pcm_s24le"},
        {"truehd-96k.mka", "truehd"},
        {"h264-aac-joined.ts", "h264,aac"},
        {"h264-aac-joined-overlap.ts", "h264,aac"},
        {"h264-aac-joined-30s.ts", "h264,aac"},
        {"h264-aac-joined-lighter-40s.ts", "h264,aac"},
        {"mpeg2-joined-lighter-40s.ts", "mpeg2video,mp2"},
        {"h264-aac-joined-step-480s.ts", "h264,aac"},
        {"mpeg2-joined-step-480s.ts", "mpeg2video,mp2"},
        {"h264-aac-joined-step5-320s.ts", "h264,aac"},
        {"mpeg2-joined-step5-320s.ts", "mpeg2video,mp2"},
        {"mpeg2-gop48-12s.ts", "mpeg2video,mp2"},
        {"h264-bframes-aac-edit.mp4", "h264,aac"},
        {"h264-aac-late-video.mkv", "h264,aac"},
        {"storm-h264-aac.mkv", "h264,aac"},
        {"storm-h264-aac.mp4", "h264,aac"},
        {"storm-vp9-opus.webm", "vp9,opus"},
        {"storm-opus.opus", "opus"},
        {"storm-aac.m4a", "aac"},
        {"storm-flac.flac", "flac"},
        {"end-h264-aac-200s.mkv", "h264,aac"},
        {"h264-aac-live-before-stall.ts", "h264,aac"},
        {"h264-aac-live-after-stall.ts", "h264,aac"},
        {"aac-radio-60s.ts", "aac"},
        {"aac-radio-live-before-step.ts", "aac"},
        {"aac-radio-live-back-5s.ts", "aac"},
        {"aac-radio-10s-44100.ts", "aac"},
        {"aac-radio-10s-48000.ts", "aac"},
        {"h264-aac-live-back-5s.ts", "h264,aac"},
        {"h264-aac-live-forward-5s.ts", "h264,aac"},
        {"h264-aac-live-after-15s-stall.ts", "h264,aac"},
        {"end-h264-aac-200s.ts", "h264,aac"},
        {"mpeg2-gop300-60s.ts", "mpeg2video,mp2"},
        {"h264-onekey-60s.ts", "h264,aac"},
    };
    // + the subtitle and caption files (SubRip, ASS twice, WebVTT, PGS, SCC, a Matroska file
    // holding only a subtitle track), the raw H.264 stream, the live HLS segments and the
    // demuxed-audio HLS folder, which have no duration to check, and the joined MPEG-2
    // recordings and the two 14 MB joined ones, whose duration FFmpeg cannot give (checked below)
    EXPECT_EQ(vezl::test::mediaFixtureNames().size(), std::size(cases) + 13);
    // Each case checks, in order: the file exists, a second request gives the same path without
    // rewriting it, FFmpeg can probe it, the codec list matches, and it lasts over a second.
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        const fs::path path = mediaFixture(name);
        ASSERT_TRUE(fs::exists(path)) << path;
        // An unchanged write time after the second mediaFixture call shows the cached file was
        // returned rather than regenerated.
        const auto written = fs::last_write_time(path);
        EXPECT_EQ(mediaFixture(name), path);
        EXPECT_EQ(fs::last_write_time(path), written) << "cached: the file is not made again";
        const Input in = openProbed(path);
        ASSERT_TRUE(in) << path;
        EXPECT_EQ(codecs(*in), expected);
        // Duration is in AV_TIME_BASE units, 1,000,000 per second, so a 10 s file reads about
        // 10,000,000.
        EXPECT_GT(in->duration, AV_TIME_BASE); // over a second
    }
    // The second recording's clock crosses the point FFmpeg unwraps from, and ends before the
    // first one's start: FFmpeg finds no end to measure to.
    const Input joined = openProbed(mediaFixture("mpeg2-joined-30s.ts"));
    ASSERT_TRUE(joined);
    EXPECT_EQ(codecs(*joined), "mpeg2video,mp2");
    // A duration of zero or less is expected here. AV_NOPTS_VALUE is negative, so this accepts
    // both an unknown and a zero duration.
    EXPECT_LE(joined->duration, 0);
    // Only the codecs are compared. The expectation follows the name prefix: h264 gives "h264,aac"
    // and anything else gives "mpeg2video,mp2".
    for (const char* name : {"h264-aac-joined-14mb.ts", "mpeg2-joined-14mb.ts"}) {
        SCOPED_TRACE(name);
        const Input big = openProbed(mediaFixture(name));
        ASSERT_TRUE(big);
        EXPECT_EQ(codecs(*big), std::string(name).starts_with("h264") ? "h264,aac" : "mpeg2video,mp2");
    }
}

TEST(MediaFixtures, VideoCarriesItsColourAndFieldTags)
{
    // One expected set of video tags per fixture. UNSPECIFIED primaries mark a case whose colour
    // tags are not checked.
    struct Case {
        const char* name;
        AVPixelFormat format;
        AVColorPrimaries primaries;
        AVColorTransferCharacteristic transfer;
        AVFieldOrder fields;
    };
    const Case cases[] = {
        {"h264-aac.mp4", AV_PIX_FMT_YUV420P, AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED, AV_FIELD_PROGRESSIVE},
        {"hevc-main10-sdr.mp4", AV_PIX_FMT_YUV420P10LE, AVCOL_PRI_BT709, AVCOL_TRC_BT709, AV_FIELD_PROGRESSIVE},
        {"colour-steps-hevc10.mkv", AV_PIX_FMT_YUV420P10LE, AVCOL_PRI_BT709, AVCOL_TRC_BT709, AV_FIELD_PROGRESSIVE},
        {"hevc-hdr10.mp4", AV_PIX_FMT_YUV420P10LE, AVCOL_PRI_BT2020, AVCOL_TRC_SMPTE2084, AV_FIELD_PROGRESSIVE},
        {"hevc-hlg.mp4", AV_PIX_FMT_YUV420P10LE, AVCOL_PRI_BT2020, AVCOL_TRC_ARIB_STD_B67, AV_FIELD_PROGRESSIVE},
        {"mpeg2-interlaced.ts", AV_PIX_FMT_YUV420P, AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED, AV_FIELD_TT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Input in = openProbed(mediaFixture(c.name));
        ASSERT_TRUE(in);
        // Stream 0 is taken to be the video stream in every listed fixture.
        const AVCodecParameters& p = *in->streams[0]->codecpar;
        // Formats are compared by name, so a mismatch prints readable names such as yuv420p10le
        // instead of enum numbers.
        EXPECT_STREQ(av_get_pix_fmt_name(static_cast<AVPixelFormat>(p.format)), av_get_pix_fmt_name(c.format));
        // The h264 and mpeg2 cases expect no colour tags, so their primaries and transfer are
        // skipped and only pixel format and field order are checked.
        if (c.primaries != AVCOL_PRI_UNSPECIFIED) {
            EXPECT_EQ(p.color_primaries, c.primaries);
            EXPECT_EQ(p.color_trc, c.transfer);
        }
        // AV_FIELD_TT marks top-field-first interlaced video; every other case must report
        // progressive.
        EXPECT_EQ(p.field_order, c.fields);
    }
}

TEST(MediaFixtures, Hdr10FramesCarryMasteringAndLightLevels)
{
    const Input in = openProbed(mediaFixture("hevc-hdr10.mp4"));
    ASSERT_TRUE(in);
    // A decoder is opened from the stream parameters because the mastering and light-level data
    // are checked on a decoded frame, not on the container.
    const AVCodec* codec = avcodec_find_decoder(in->streams[0]->codecpar->codec_id);
    ASSERT_TRUE(codec);
    std::unique_ptr<AVCodecContext, CodecFree> decoder(avcodec_alloc_context3(codec));
    ASSERT_GE(avcodec_parameters_to_context(decoder.get(), in->streams[0]->codecpar), 0);
    ASSERT_GE(avcodec_open2(decoder.get(), codec, nullptr), 0);
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    bool decoded = false;
    // Feeds packets from stream 0 until one frame comes out. Each packet is unreferenced every
    // pass so av_read_frame can reuse it. A failed receive, such as when the decoder needs more
    // input, keeps the loop reading.
    while (!decoded && av_read_frame(in.get(), packet.get()) >= 0) {
        if (packet->stream_index == 0 && avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            decoded = avcodec_receive_frame(decoder.get(), frame.get()) >= 0;
        av_packet_unref(packet.get());
    }
    // At end of file, a null packet drains frames the decoder still holds back, so a file whose
    // first frame is delayed still yields one.
    if (!decoded) {
        avcodec_send_packet(decoder.get(), nullptr);
        decoded = avcodec_receive_frame(decoder.get(), frame.get()) >= 0;
    }
    ASSERT_TRUE(decoded);
    const AVFrameSideData* mastering = av_frame_get_side_data(frame.get(), AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
    ASSERT_TRUE(mastering);
    const auto* m = reinterpret_cast<const AVMasteringDisplayMetadata*>(mastering->data);
    EXPECT_TRUE(m->has_luminance);
    // max_luminance is a rational, so the tolerance allows for its conversion to double around
    // 1000.
    EXPECT_NEAR(av_q2d(m->max_luminance), 1000.0, 0.5);
    const AVFrameSideData* light = av_frame_get_side_data(frame.get(), AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
    ASSERT_TRUE(light);
    // MaxCLL 1000 and MaxFALL 400 are the content light levels the HDR10 fixture must carry.
    EXPECT_EQ(reinterpret_cast<const AVContentLightMetadata*>(light->data)->MaxCLL, 1000u);
    EXPECT_EQ(reinterpret_cast<const AVContentLightMetadata*>(light->data)->MaxFALL, 400u);
}

TEST(MediaFixtures, FaststartPutsTheMovieHeaderFirst)
{
    for (const auto& [name, moovFirst] :
         {std::pair{"h264-aac.mp4", false}, std::pair{"h264-aac-faststart.mp4", true}}) {
        const std::string bytes = readAll(mediaFixture(name));
        // Uses the first occurrence of each box name. A faststart file has moov before mdat; the
        // plain MP4 must have it after.
        const auto moov = bytes.find("moov");
        const auto mdat = bytes.find("mdat");
        ASSERT_NE(moov, std::string::npos);
        ASSERT_NE(mdat, std::string::npos);
        EXPECT_EQ(moov < mdat, moovFirst) << name;
    }
}

TEST(MediaFixtures, MultiTrackMkvCarriesLanguagesTitlesAndDispositions)
{
    const Input in = openProbed(mediaFixture("multi-audio-subs.mkv"));
    ASSERT_TRUE(in);
    // Stream order is fixed: video, English AAC, German AC-3, commentary, then two subtitle
    // tracks, so the indices below address them directly.
    ASSERT_EQ(in->nb_streams, 6u);
    const AVStream& aac = *in->streams[1];
    const AVStream& ac3 = *in->streams[2];
    const AVStream& commentary = *in->streams[3];
    EXPECT_EQ(tag(aac, "language"), "eng");
    EXPECT_TRUE(aac.disposition & AV_DISPOSITION_DEFAULT);
    EXPECT_EQ(tag(ac3, "language"), "ger");
    EXPECT_FALSE(ac3.disposition & AV_DISPOSITION_DEFAULT);
    EXPECT_EQ(ac3.codecpar->ch_layout.nb_channels, 6);
    EXPECT_EQ(tag(commentary, "title"), "Commentary");
    EXPECT_TRUE(commentary.disposition & AV_DISPOSITION_COMMENT);
    EXPECT_EQ(tag(*in->streams[4], "language"), "eng");
    EXPECT_EQ(tag(*in->streams[5], "language"), "ara");
    EXPECT_EQ(tag(*in->streams[5], "title"), "Styled");

    // The sidecar subtitle files are checked as text: the SRT for a cue timing line, the ASS for
    // its Events section.
    EXPECT_NE(readAll(mediaFixture("subtitles.srt")).find("00:00:00,500 --> 00:00:01,200"), std::string::npos);
    EXPECT_NE(readAll(mediaFixture("subtitles.ass")).find("[Events]"), std::string::npos);
}

TEST(MediaFixtures, HlsRenditionsListTheirSegments)
{
    const fs::path fmp4 = mediaFixture("hls-fmp4");
    // A folder fixture resolves to its playlist file, and segments sit beside it in the same
    // directory.
    EXPECT_EQ(fmp4.filename(), "index.m3u8");
    const std::string playlist = readAll(fmp4);
    // The fMP4 playlist must point at an init segment and be closed with ENDLIST, so it reads as a
    // finished recording rather than a live one.
    EXPECT_NE(playlist.find("#EXT-X-MAP:URI=\"init.mp4\""), std::string::npos);
    EXPECT_NE(playlist.find("#EXT-X-ENDLIST"), std::string::npos);
    for (const char* file : {"init.mp4", "seg000.m4s", "seg001.m4s", "seg002.m4s"}) {
        EXPECT_NE(playlist.find(file), std::string::npos) << file;
        EXPECT_TRUE(fs::exists(fmp4.parent_path() / file)) << file;
    }
    const fs::path ts = mediaFixture("hls-ts");
    EXPECT_TRUE(fs::exists(ts.parent_path() / "seg002.ts"));
    // No ffmpeg.log may be left in the rendition folder beside the segments.
    EXPECT_FALSE(fs::exists(ts.parent_path() / "ffmpeg.log"));
}

// Names outside the known list throw std::runtime_error instead of producing or returning a path.
TEST(MediaFixtures, RefusesAnUnknownName) { EXPECT_THROW(mediaFixture("no-such-fixture.mp4"), std::runtime_error); }

TEST(MediaFixtures, AFailingFfmpegFailsWithItsOwnWordsAndLeavesNothing)
{
    // A stand-in ffmpeg first in PATH and an empty cache, so the recipe really runs.
    const fs::path root = fs::path(VEZL_BINARY_DIR) / "test-tmp" / ("broken-ffmpeg-" + std::to_string(getpid()));
    // The directory name carries the process id, so parallel test processes do not share it.
    // Clearing it first removes anything an earlier run left behind.
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    // PATH is saved so it can be restored after the test. An unset PATH is treated as empty.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Pointing the cache at an empty directory keeps flac.flac from being found ready-made, so the
    // recipe must call ffmpeg.
    setenv("VEZL_FIXTURE_CACHE", (root / "cache").c_str(), 1);
    // Putting the test bin directory first makes the script named ffmpeg win over any installed
    // one.
    setenv("PATH", ((root / "bin").string() + ":" + oldPath).c_str(), 1);

    struct Case {
        const char* script;
        const char* expected;
    };
    // The first script exits 1 and writes its reason to stderr, which must reach the exception.
    // The second exits 0 but writes no file, which must be reported as "made no output".
    const Case cases[] = {
        {"#!/bin/sh\necho 'Unknown encoder libfoo' >&2\nexit 1\n", "Unknown encoder libfoo"},
        {"#!/bin/sh\necho 'wrote nothing' >&2\nexit 0\n", "made no output"},
    };
    for (const auto& c : cases) {
        {
            // The stream closes at the end of this block, so the script is fully written before it
            // is made executable and run.
            std::ofstream script(root / "bin" / "ffmpeg");
            script << c.script;
        }
        // owner_all adds execute permission, without which the shell could not run the script.
        fs::permissions(root / "bin" / "ffmpeg", fs::perms::owner_all);
        try {
            mediaFixture("flac.flac");
            // Reached only if mediaFixture returned instead of throwing.
            ADD_FAILURE() << "no error for: " << c.expected;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
            // Each error message must also name the fixture whose recipe failed.
            EXPECT_NE(std::string(e.what()).find("flac.flac"), std::string::npos) << e.what();
        }
        // Any regular file other than the lock left in the cache would be partial output from the
        // failed run.
        std::size_t leftovers = 0;
        for (const auto& entry : fs::recursive_directory_iterator(root / "cache"))
            if (entry.is_regular_file() && entry.path().filename() != ".lock") ++leftovers;
        EXPECT_EQ(leftovers, 0u) << c.expected;
    }
    // PATH and the cache variable are restored so later tests use the real ffmpeg and cache.
    setenv("PATH", oldPath.c_str(), 1);
    unsetenv("VEZL_FIXTURE_CACHE");
    fs::remove_all(root);
}

TEST(MediaFixtures, RandomFilesAreDeterministicAndChecksummed)
{
    const std::uint64_t size = 3 * 1024 * 1024 + 5; // several blocks, not word-aligned at the end
    // Seed 7 is used throughout, so the same size and seed must give the same file and digest.
    const auto file = vezl::test::randomFile(size, 7);
    ASSERT_EQ(fs::file_size(file.path), size);
    EXPECT_EQ(file.sha256, vezl::test::sha256OfFile(file.path));
    EXPECT_EQ(vezl::test::randomFile(size, 7).sha256, file.sha256);
    // A different seed over the same 4096 bytes must give a different digest.
    EXPECT_NE(vezl::test::randomFile(4096, 8).sha256, vezl::test::sha256Hex(vezl::test::randomBytes(0, 4096, 7)));

    const std::string bytes = readAll(file.path);
    // The offsets cover the file start, the 8-byte boundary, both sides of the 1 MiB mark, and the
    // tail.
    for (const std::uint64_t offset : {0ull, 1ull, 7ull, 8ull, 1048575ull, 1048576ull, 3145725ull}) {
        // Each slice is at most 10 bytes and clipped at the end. Size is 3,145,733, so offset
        // 3,145,725 reads the last 8 bytes.
        const std::size_t n = std::min<std::uint64_t>(10, size - offset);
        EXPECT_EQ(vezl::test::randomBytes(offset, n, 7), bytes.substr(offset, n)) << offset;
    }
    // Checks sha256Hex itself against a fixed digest of a three-byte input, so the comparisons
    // above rest on a correct hash.
    EXPECT_EQ(vezl::test::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(MediaFixtures, ConcurrentProcessesShareOneRandomFile)
{
    // A seed no earlier run used, so the processes race to make it.
    const std::uint64_t seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // 8 MiB, large enough that the writers overlap rather than finish one after another.
    const std::uint64_t size = 8 * 1024 * 1024;
    std::vector<pid_t> children;
    // Three children and the parent all call randomFile with the same seed at nearly the same
    // time.
    for (int i = 0; i < 3; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const auto f = vezl::test::randomFile(size, seed);
            // A child reports only through its exit code: 0 if the file has full size and a
            // 64-character hex digest. _exit skips the destructors and atexit handlers the forked
            // copy inherited.
            _exit(fs::file_size(f.path) == size && f.sha256.size() == 64 ? 0 : 1);
        }
        children.push_back(pid);
    }
    // The parent takes part in the race too, before collecting the children.
    const auto mine = vezl::test::randomFile(size, seed);
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Every child must exit normally with status 0. A crash or a wrong size fails here.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The shared file's content must match its recorded digest, and both must equal a fresh hash
    // of the generated bytes.
    EXPECT_EQ(vezl::test::sha256OfFile(mine.path), mine.sha256);
    EXPECT_EQ(vezl::test::sha256Hex(vezl::test::randomBytes(0, size, seed)), mine.sha256);
    // No temporary ".part" file for this seed may remain after all writers finish.
    for (const auto& entry : fs::directory_iterator(mine.path.parent_path()))
        EXPECT_EQ(entry.path().extension() == ".part" && entry.path().stem() == mine.path.stem(), false);
    // Each run uses a new seed, so its data, digest and lock files are deleted to keep the cache
    // from growing.
    for (const char* extension : {".bin", ".sha256", ".lock"})
        fs::remove(fs::path(mine.path).replace_extension(extension));
}

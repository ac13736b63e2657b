/*
 * Checks CodecRoute::resolve. It turns video codec parameters, an optional Dolby Vision
 * configuration record and two flags into a sample-entry tag, a video range, codec strings, three
 * processing switches and a Dolby Vision variant. A table-driven test builds AVCodecParameters
 * from Params and compares whole CodecRoute values. Further tests cover refused profiles, the log
 * lines, the CODECS attribute joined with audio strings, and routing of real fixture files through
 * doviConfigSideData.
 */
#include "engine/Video/Producer/AudioCodecCompat.h"
#include "engine/Video/Bitstream/CodecRoute.h"

#include "tests/engine/Video/MediaInput.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <vector>

using namespace brisen;

namespace {

// The defaults describe HEVC with no profile, level, bit depth or transfer, so each case lists
// only what it changes.
struct Params {
    AVCodecID codec = AV_CODEC_ID_HEVC;
    int profile = 0;
    int level = 0;
    AVColorTransferCharacteristic trc = AVCOL_TRC_UNSPECIFIED;
    int bits = 0;
};

struct ParamsFree {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};

std::unique_ptr<AVCodecParameters, ParamsFree> makeParams(const Params& p)
{
    // Only these fields are set on freshly allocated parameters; everything else keeps the
    // allocator's defaults.
    std::unique_ptr<AVCodecParameters, ParamsFree> par(avcodec_parameters_alloc());
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = p.codec;
    par->profile = p.profile;
    par->level = p.level;
    par->color_trc = p.trc;
    par->bits_per_raw_sample = p.bits;
    return par;
}

// FFmpeg's 8-byte record: version, profile, level, rpu, el, bl, compatibility.
std::vector<uint8_t> record(int profile, int level, int compat)
{
    // The el byte is 1 only for profile 7, while the rpu and bl bytes are always 1.
    return {1, 0, uint8_t(profile), uint8_t(level), 1, uint8_t(profile == 7), 1, uint8_t(compat)};
}

// dvMode and keepTag are passed to resolve as its last two arguments.
struct Flags {
    bool dvMode;
    bool keepTag;
};

struct Case {
    const char* name;
    Params params;
    std::vector<uint8_t> dovi;
    Flags flags;
    CodecRoute expected;
};

// The arguments follow the CodecRoute member order: tag, range, primary codecs and supplemental
// codecs, then the strip, convert and rewrite switches, and finally the variant.
CodecRoute route(const char* tag, HLSVideoRange range, const char* primary, std::optional<std::string> supplemental,
                 bool strip, bool convert, bool rewrite, DVVariant variant)
{
    return {tag, range, primary, std::move(supplemental), strip, convert, rewrite, variant};
}

} // namespace

TEST(CodecRoute, ResolvesTagsCodecStringsRangesAndDolbyVisionHandling)
{
    using R = HLSVideoRange;
    using V = DVVariant;
    const auto no = std::nullopt;
    // display sets dvMode, keep sets keepTag, and none sets neither.
    const Flags display{true, false}, none{false, false}, keep{false, true};
    const Params hevc{AV_CODEC_ID_HEVC, 2, 0, AVCOL_TRC_SMPTE2084};
    // H.264 and HEVC with a zero level fall back to 640028 and L150. Otherwise H.264 shows profile
    // and level in hex (77 and 31 give 4D001F) and HEVC shows the level in decimal. With neither
    // flag, profiles 7 and 8 strip and get no supplemental string, while profile 5 routes as dvh1
    // regardless. Compat 2 strips in every row where it appears. A four-byte record counts as no
    // record, and AV1 profile 7 with level 31 comes out as profile 0, level 08.
    const std::vector<Case> cases = {
        {"h264 defaults",
         {AV_CODEC_ID_H264},
         {},
         none,
         route("avc1", R::sdr, "avc1.640028", no, false, false, false, V::none)},
        {"h264 main 3.1",
         {AV_CODEC_ID_H264, 77, 31},
         {},
         none,
         route("avc1", R::sdr, "avc1.4D001F", no, false, false, false, V::none)},
        {"h264 with DV (profile 9)",
         {AV_CODEC_ID_H264, 100, 40},
         record(9, 5, 2),
         display,
         route("avc1", R::sdr, "avc1.640028", no, true, false, false, V::none)},
        {"hevc hlg level 0",
         {AV_CODEC_ID_HEVC, 2, 0, AVCOL_TRC_ARIB_STD_B67},
         {},
         none,
         route("hvc1", R::hlg, "hvc1.2.4.L150", no, false, false, false, V::none)},
        {"hevc sdr level 120",
         {AV_CODEC_ID_HEVC, 1, 120},
         {},
         none,
         route("hvc1", R::sdr, "hvc1.2.4.L120", no, false, false, false, V::none)},
        {"hevc 8.1 with display", hevc, record(8, 6, 1), display,
         route("hvc1", R::pq, "hvc1.2.4.L150", "dvh1.08.06/db1p", false, false, false, V::profile81)},
        {"hevc 8.1 without display", hevc, record(8, 6, 1), none,
         route("hvc1", R::pq, "hvc1.2.4.L150", no, true, false, false, V::profile81)},
        {"hevc 8.1 kept tag", hevc, record(8, 0, 1), keep,
         route("hvc1", R::pq, "hvc1.2.4.L150", "dvh1.08.06/db1p", false, false, false, V::profile81)},
        {"hevc 8.6 with display", hevc, record(8, 9, 6), display,
         route("hvc1", R::pq, "hvc1.2.4.L150", "dvh1.08.09/db1p", false, false, true, V::profile81)},
        {"hevc 8.4 with display", hevc, record(8, 6, 4), display,
         route("hvc1", R::hlg, "hvc1.2.4.L150", "dvh1.08.06/db4h", false, false, false, V::profile84)},
        {"hevc 8.4 without display", hevc, record(8, 6, 4), none,
         route("hvc1", R::hlg, "hvc1.2.4.L150", no, true, false, false, V::profile84)},
        {"hevc 8.2",
         {AV_CODEC_ID_HEVC, 2, 93, AVCOL_TRC_BT709},
         record(8, 6, 2),
         display,
         route("hvc1", R::sdr, "hvc1.2.4.L93", no, true, false, false, V::profile82)},
        {"hevc 7 with display", hevc, record(7, 6, 6), display,
         route("hvc1", R::pq, "hvc1.2.4.L150", "dvh1.08.06/db1p", false, true, true, V::profile7)},
        {"hevc 7 without display", hevc, record(7, 6, 6), none,
         route("hvc1", R::pq, "hvc1.2.4.L150", no, true, false, false, V::profile7)},
        {"hevc 5 any flags", hevc, record(5, 7, 0), none,
         route("dvh1", R::pq, "dvh1.05.07", no, false, false, false, V::profile5)},
        {"hevc short record",
         hevc,
         {1, 0, 7, 6},
         display,
         route("hvc1", R::pq, "hvc1.2.4.L150", no, false, false, false, V::none)},
        {"av1 sdr",
         {AV_CODEC_ID_AV1, 0, 8},
         {},
         none,
         route("av01", R::sdr, "av01.0.08M.08.0.111.01.01.01.0", no, false, false, false, V::none)},
        {"av1 bad level",
         {AV_CODEC_ID_AV1, 7, 31, AVCOL_TRC_SMPTE2084},
         {},
         none,
         route("av01", R::pq, "av01.0.08M.10.0.111.09.16.09.0", no, false, false, false, V::none)},
        {"av1 hlg 10-bit",
         {AV_CODEC_ID_AV1, 0, 9, AVCOL_TRC_ARIB_STD_B67, 10},
         {},
         none,
         route("av01", R::hlg, "av01.0.09M.10.0.111.09.18.09.0", no, false, false, false, V::none)},
        {"av1 10 unwanted",
         {AV_CODEC_ID_AV1, 0, 8},
         record(10, 6, 1),
         none,
         route("av01", R::sdr, "av01.0.08M.08.0.111.01.01.01.0", no, false, false, false, V::none)},
        {"av1 10.1",
         {AV_CODEC_ID_AV1, 0, 8, AVCOL_TRC_SMPTE2084},
         record(10, 6, 1),
         display,
         route("dav1", R::pq, "dav1.10.06", no, false, false, false, V::av1Profile101)},
        {"av1 10.0",
         {AV_CODEC_ID_AV1, 0, 8, AVCOL_TRC_SMPTE2084},
         record(10, 4, 0),
         keep,
         route("dav1", R::pq, "dav1.10.04", no, false, false, false, V::av1Profile10)},
        {"av1 10.4",
         {AV_CODEC_ID_AV1, 0, 8, AVCOL_TRC_ARIB_STD_B67},
         record(10, 6, 4),
         display,
         route("av01", R::hlg, "av01.0.08M.10.0.111.09.18.09.0", "dav1.10.06/db4h", false, false, false,
               V::av1Profile104)},
        {"av1 10.2",
         {AV_CODEC_ID_AV1, 0, 8},
         record(10, 6, 2),
         display,
         route("av01", R::sdr, "av01.0.08M.08.0.111.01.01.01.0", no, true, false, false, V::av1Profile102)},
    };
    // Each case gets fresh parameters, and its name in the message identifies a failing row.
    for (const auto& c : cases) {
        const auto par = makeParams(c.params);
        EXPECT_EQ(CodecRoute::resolve(par.get(), c.dovi, c.flags.dvMode, c.flags.keepTag), c.expected) << c.name;
    }
}

TEST(CodecRoute, RefusesDolbyVisionProfilesOutsideTheTables)
{
    const auto hevc = makeParams({AV_CODEC_ID_HEVC});
    // A try block is used so the exception's fields and text can be checked, which EXPECT_THROW
    // cannot do.
    try {
        CodecRoute::resolve(hevc.get(), record(4, 6, 2), true, false);
        FAIL() << "profile 4 was routed";
    } catch (const UnsupportedDVProfileError& e) {
        EXPECT_EQ(e.profile, 4);
        EXPECT_EQ(e.compatID, 2);
        EXPECT_STREQ(e.what(), "HLSRemuxSession: unsupported Dolby Vision profile 4.2");
    }
    const auto av1 = makeParams({AV_CODEC_ID_AV1});
    // A profile 9 record is refused for AV1 when Dolby Vision is wanted, although the H.264 row
    // above accepts one and only strips it.
    EXPECT_THROW(CodecRoute::resolve(av1.get(), record(9, 6, 1), true, false), UnsupportedDVProfileError);
    // Without Dolby Vision wanted an AV1 record is not even read.
    EXPECT_NO_THROW(CodecRoute::resolve(av1.get(), record(9, 6, 1), false, false));
}

TEST(CodecRoute, LogsTheDolbyVisionSourceAndTheCasesItNormalises)
{
    vezl::test::EngineLogCapture log;
    const auto hevc = makeParams({AV_CODEC_ID_HEVC, 2, 0, AVCOL_TRC_SMPTE2084});
    // Profile 8 with compat 6 in display mode produces both the source description and the
    // normalising message, which must match these strings.
    CodecRoute::resolve(hevc.get(), record(8, 6, 6), true, false);
    EXPECT_TRUE(log.has("[HLSRemuxSession] DV source: profile=8 compat=6 level=6 rpu=1 el=0 bl=1 "
                        "color_primaries=2 color_trc=16 color_space=2"));
    EXPECT_TRUE(log.has("[HLSRemuxSession] HEVC DV Profile 8 with invalid compat=6 (\"P8.6\"); normalizing "
                        "container dvcC to P8.1 (compat=1) for the system player on DV panel"));
}

TEST(CodecRoute, CodecsAttributeJoinsTheAudioRoutesString)
{
    const auto par = makeParams({AV_CODEC_ID_HEVC, 2, 0, AVCOL_TRC_SMPTE2084});
    // An empty record with both flags off gives the plain HEVC PQ route, hvc1.2.4.L150.
    const auto route = CodecRoute::resolve(par.get(), {}, false, false);
    struct Case {
        AVCodecID audio;
        std::optional<std::string> codecs;
    };
    // Audio codecs that have an HLS string are appended after a comma. MP3, Opus and no audio
    // leave the video string alone.
    const std::vector<Case> cases = {
        {AV_CODEC_ID_AAC, "hvc1.2.4.L150,mp4a.40.2"}, {AV_CODEC_ID_AC3, "hvc1.2.4.L150,ac-3"},
        {AV_CODEC_ID_EAC3, "hvc1.2.4.L150,ec-3"},     {AV_CODEC_ID_FLAC, "hvc1.2.4.L150,fLaC"},
        {AV_CODEC_ID_ALAC, "hvc1.2.4.L150,alac"},     {AV_CODEC_ID_MP3, "hvc1.2.4.L150"},
        {AV_CODEC_ID_OPUS, "hvc1.2.4.L150"},          {AV_CODEC_ID_NONE, "hvc1.2.4.L150"},
    };
    for (const auto& c : cases) {
        const auto audio = AudioCodecCompatTable::hlsCodecsString(AudioCodecCompatTable::from(c.audio));
        EXPECT_EQ(route.codecsAttribute(audio), c.codecs) << avcodec_get_name(c.audio);
    }
    // Only little-endian 24-bit PCM maps to pcm. The big-endian form is unsupported, and LATM AAC
    // has a class of its own.
    EXPECT_EQ(AudioCodecCompatTable::from(AV_CODEC_ID_PCM_S24LE), AudioCodecCompat::pcm);
    EXPECT_EQ(AudioCodecCompatTable::from(AV_CODEC_ID_PCM_S24BE), AudioCodecCompat::unsupported);
    EXPECT_EQ(AudioCodecCompatTable::from(AV_CODEC_ID_AAC_LATM), AudioCodecCompat::aacLatm);
}

TEST(CodecRoute, RoutesRealStreamsFromTheirParameters)
{
    struct Case {
        const char* fixture;
        const char* codecs;
        HLSVideoRange range;
    };
    // Only a prefix is listed, because the levels depend on each fixture.
    const std::vector<Case> cases = {
        {"h264-aac.mp4", "avc1.", HLSVideoRange::sdr},
        {"hevc-hdr10.mp4", "hvc1.2.4.L", HLSVideoRange::pq},
        {"hevc-hlg.mp4", "hvc1.2.4.L", HLSVideoRange::hlg},
        {"av1-aac.mp4", "av01.0.", HLSVideoRange::sdr},
    };
    for (const auto& c : cases) {
        vezl::test::MediaInput in(vezl::test::mediaFixture(c.fixture));
        AVStream* s = in.stream(in.best(AVMEDIA_TYPE_VIDEO));
        const auto route = CodecRoute::resolve(s->codecpar, CodecRoute::doviConfigSideData(s), false, false);
        // rfind starting at position 0 can only match at the start, which makes this a prefix
        // test.
        EXPECT_EQ(route.primaryCodecs.rfind(c.codecs, 0), 0u) << c.fixture << ": " << route.primaryCodecs;
        EXPECT_EQ(route.videoRange, c.range) << c.fixture;
    }
}

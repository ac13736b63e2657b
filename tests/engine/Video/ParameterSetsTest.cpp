/*
 * Tests H.264 SPS parsing and the rebuilding of HEVC hvcC parameter-set arrays. spsNal builds SPS
 * NAL units bit by bit from SpsFields, so each picture-size rule gets its own case. fileBytes and
 * firstVideoPacket read real fixtures through MediaInput. These feed H264SPS::extractSPSandPPS,
 * dimensions, unescape and BitReader. The HEVC tests clear a real hvcC record's array count (byte
 * 22) and cut it to its 23-byte fixed header. They then check that rebuildWithInBandParameterSets
 * fills it from in-band sets read through the engine's Demuxer or a packet-reading callback, or
 * declines without reading.
 */
#include "engine/Demuxer/Demuxer.h"
#include "engine/Video/Bitstream/H264SPS.h"
#include "engine/Video/Bitstream/HEVCParameterSets.h"
#include "engine/Video/Bitstream/DolbyVision/DoviBitWriter.h"
#include "engine/Video/Bitstream/DolbyVision/DoviNalFraming.h"

#include "tests/engine/Video/MediaInput.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace brisen;
using vezl::test::mediaFixture;
using vezl::test::MediaInput;
using Bytes = std::vector<uint8_t>;

namespace {

// The defaults give 1080p High: (119+1)*16 = 1920 wide, (67+1)*16 = 1088 tall, and a bottom crop
// of 4 units of 2 rows each (4:2:0, frame-only), giving 1080.
struct SpsFields {
    int profile = 100;
    int widthMbsMinus1 = 119;
    int heightUnitsMinus1 = 67;
    bool frameMbsOnly = true;
    int cropBottom = 4;
    bool scalingMatrix = false;
};

// An SPS NAL unit (header byte 0x67) written field by field, with emulation prevention.
Bytes spsNal(const SpsFields& f)
{
    brisen::dovi::DoviBitWriter w;
    // Writes profile_idc, then a zero constraint-flags byte, then level_idc 40.
    w.u(uint64_t(f.profile), 8);
    w.u(0, 8);
    w.u(40, 8);
    w.ue(0); // seq_parameter_set_id
    // Only profile 100 writes the chroma and bit-depth fields, so the baseline cases (66) leave
    // them out, as the SPS syntax does for that profile.
    if (f.profile == 100) {
        w.ue(1); // 4:2:0
        w.ue(0);
        w.ue(0);
        w.flag(false);
        // Sets seq_scaling_matrix_present_flag; when set, only list 0 is sent, as 16 deltas that
        // take the scale from 8 to 16 and then keep it there.
        w.flag(f.scalingMatrix);
        if (f.scalingMatrix)
            for (int i = 0; i < 8; ++i) {
                w.flag(i == 0);
                if (i == 0)
                    for (int j = 0; j < 16; ++j)
                        w.se(j == 0 ? 8 : 0); // first delta moves the scale, later ones keep it
            }
    }
    w.ue(0); // log2_max_frame_num_minus4
    w.ue(0); // pic_order_cnt_type
    w.ue(0);
    w.ue(1); // max_num_ref_frames
    w.flag(false);
    w.ue(uint64_t(f.widthMbsMinus1));
    w.ue(uint64_t(f.heightUnitsMinus1));
    w.flag(f.frameMbsOnly);
    // mb_adaptive_frame_field_flag exists only when field coding is allowed.
    if (!f.frameMbsOnly) w.flag(false);
    w.flag(true); // direct_8x8_inference_flag
    // Sets frame_cropping_flag; when it is set, the left, right and top offsets are 0 and only the
    // bottom offset is written.
    w.flag(f.cropBottom != 0);
    if (f.cropBottom) {
        w.ue(0);
        w.ue(0);
        w.ue(0);
        w.ue(uint64_t(f.cropBottom));
    }
    w.flag(false); // vui
    w.flag(true);  // stop bit
    w.alignZero();
    Bytes nal{0x67};
    // Only the payload after the 0x67 header (nal_ref_idc 3, type 7) is escaped.
    const auto escaped = brisen::dovi::DoviNalFraming::escape(w.bytes());
    nal.insert(nal.end(), escaped.begin(), escaped.end());
    return nal;
}

Bytes fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Reads the whole file, then returns the first packet of the best video stream, or an empty vector
// if that stream has no packet.
Bytes firstVideoPacket(const std::filesystem::path& path)
{
    MediaInput in(path);
    const int v = in.best(AVMEDIA_TYPE_VIDEO);
    for (auto& p : in.readAll())
        if (p->stream_index == v) return Bytes(p->data, p->data + p->size);
    return {};
}

} // namespace

TEST(H264SPS, ReadsThePictureSizeAfterCropping)
{
    struct Case {
        const char* name;
        SpsFields fields;
        std::optional<std::pair<int, int>> size;
    };
    const std::vector<Case> cases = {
        {"1080p High", {}, std::pair{1920, 1080}},
        {"scaling lists", {100, 119, 67, true, 4, true}, std::pair{1920, 1080}},
        {"interlaced doubles map units", {100, 119, 33, false, 2, false}, std::pair{1920, 1080}},
        {"baseline, no crop", {66, 19, 14, true, 0, false}, std::pair{320, 240}},
        {"cropped to nothing", {66, 0, 0, true, 8, false}, std::nullopt},
    };
    // Interlaced: 34 map units doubled to 68 rows, i.e. 1088 minus 2*4 = 1080; baseline 20x15 MBs
    // gives 320x240; one MB (16x16) cropped by 8*2 rows has no height.
    for (const auto& c : cases) EXPECT_EQ(H264SPS::dimensions(spsNal(c.fields)), c.size) << c.name;
    EXPECT_FALSE(H264SPS::dimensions(Bytes{0x68, 0xff})); // a PPS
    const Bytes sps = spsNal({});
    // Keeps from the header byte alone up to all but the last three bytes; each cut must give no
    // size and must not read past the end.
    for (size_t cut = 1; cut < sps.size() - 2; ++cut) // every truncation fails softly
        EXPECT_FALSE(H264SPS::dimensions(Bytes(sps.begin(), sps.begin() + long(cut)))) << cut;
}

TEST(H264SPS, FindsParameterSetsInRealStreams)
{
    struct Case {
        std::filesystem::path source;
        Bytes data;
        std::pair<int, int> size;
    };
    // The HLS segment sits next to the fixture path, in the same folder.
    const auto hls = mediaFixture("hls-1080p").parent_path() / "seg000.ts";
    const std::vector<Case> cases = {
        {"h264-aac.ts", firstVideoPacket(mediaFixture("h264-aac.ts")), {320, 240}},
        {"hls-1080p", firstVideoPacket(hls), {1920, 1080}},
        {"interlaced raw", fileBytes(mediaFixture("h264-interlaced-crop.264")), {200, 88}},
    };
    for (const auto& c : cases) {
        const auto sets = H264SPS::extractSPSandPPS(c.data);
        ASSERT_TRUE(sets) << c.source;
        // The low five bits of an H.264 NAL header hold its type: 7 for an SPS, 8 for a PPS.
        EXPECT_EQ(sets->sps[0] & 0x1F, 7);
        EXPECT_EQ(sets->pps[0] & 0x1F, 8);
        EXPECT_EQ(H264SPS::dimensions(sets->sps), c.size) << c.source;
    }
}

TEST(H264SPS, SplitsAnnexBOnBothStartCodesAndUnescapes)
{
    const Bytes threeByte = {0, 0, 1, 0x67, 0xAA, 0xBB, 0, 0, 1, 0x68, 0xCC, 0, 0, 1, 0x65, 0x11};
    const auto sets = H264SPS::extractSPSandPPS(threeByte);
    ASSERT_TRUE(sets);
    // Each set keeps its header byte and ends at the next start code; the 0x65 slice is ignored.
    EXPECT_EQ(sets->sps, (Bytes{0x67, 0xAA, 0xBB}));
    EXPECT_EQ(sets->pps, (Bytes{0x68, 0xCC}));
    // A lone SPS with no PPS gives no result.
    EXPECT_FALSE(H264SPS::extractSPSandPPS(Bytes{0, 0, 0, 1, 0x67, 0xAA}));

    // 00 00 03 followed by 01 loses the 03; a trailing 03, or a 03 followed by a byte above 3, is
    // kept as data.
    EXPECT_EQ(H264SPS::unescape(Bytes{0, 0, 3, 1}), (Bytes{0, 0, 1}));
    EXPECT_EQ(H264SPS::unescape(Bytes{0, 0, 3}), (Bytes{0, 0, 3}));
    EXPECT_EQ(H264SPS::unescape(Bytes{0, 0, 3, 4}), (Bytes{0, 0, 3, 4}));

    H264SPS::BitReader zeros{Bytes(5, 0), 0};
    // Forty zero bits with no terminating 1 leave ue() with nothing to return.
    EXPECT_FALSE(zeros.ue());
    H264SPS::BitReader r{Bytes{0b00101011}, 0};
    // 00101 is a ue of two leading zeros plus 01, i.e. 2^2-1+1 = 4; the remaining 011 is 3, and no
    // bit is left for u(1).
    EXPECT_EQ(r.ue(), 4);
    EXPECT_EQ(r.u(3), 3);
    EXPECT_FALSE(r.u(1));
}

TEST(HEVCParameterSets, RebuildsAnEmptyRecordFromTheFirstInBandSets)
{
    // Two encodes in one stream: the first packet's sets differ from the second encode's.
    const auto path = mediaFixture("hevc-two-encodes.mkv");
    MediaInput probe(path);
    const int v = probe.best(AVMEDIA_TYPE_VIDEO);
    const AVCodecParameters* par = probe.stream(v)->codecpar;
    // The record must have at least its 23-byte fixed header.
    ASSERT_GT(par->extradata_size, 23);
    const auto recordSets = HEVCParameterSets::parseHVCCParameterSets({par->extradata, size_t(par->extradata_size)});

    // The same header with no arrays, as a source that carries its sets in-band only.
    std::unique_ptr<AVCodecParameters, void (*)(AVCodecParameters*)> empty(
        avcodec_parameters_alloc(), [](AVCodecParameters* p) { avcodec_parameters_free(&p); });
    avcodec_parameters_copy(empty.get(), par);
    // Byte 22 of an hvcC record is numOfArrays; zeroing it and cutting to 23 bytes leaves the
    // header with no sets.
    empty->extradata[22] = 0;
    empty->extradata_size = 23;

    // Read through the engine's demuxer, as the session start does.
    Demuxer demuxer;
    demuxer.openLocal(path.string());
    const auto rebuilt = HEVCParameterSets::rebuildWithInBandParameterSets(demuxer, v, empty.get());
    ASSERT_TRUE(rebuilt);
    // The rebuilt record keeps the source's 22 header bytes and gets three arrays.
    EXPECT_TRUE(std::equal(rebuilt->begin(), rebuilt->begin() + 22, par->extradata));
    EXPECT_EQ((*rebuilt)[22], 3);
    const auto sets = HEVCParameterSets::parseHVCCParameterSets(*rebuilt);
    ASSERT_EQ(sets.size(), 3u);
    // An HEVC NAL type is bits 1-6 of the first byte: 32 VPS, 33 SPS, 34 PPS, in that order.
    for (int i = 0; i < 3; ++i) EXPECT_EQ((sets[size_t(i)][0] >> 1) & 0x3F, 32 + i);
    // They are the first encode's sets (as the record has them), not the second's.
    ASSERT_GE(recordSets.size(), 3u);
    EXPECT_EQ(sets[1], recordSets[1]);

    // The second encode's SPS, further in, is a different one.
    MediaInput later(path);
    bool sawOtherSps = false;
    for (auto& p : later.readAll()) {
        // Walks 4-byte length-prefixed units, stopping on a zero length or one that runs past the
        // packet.
        for (size_t o = 0; o + 4 <= size_t(p->size);) {
            const size_t len =
                size_t(p->data[o]) << 24 | size_t(p->data[o + 1]) << 16 | size_t(p->data[o + 2]) << 8 | p->data[o + 3];
            if (len == 0 || len > size_t(p->size) - o - 4) break;
            const Bytes unit(p->data + o + 4, p->data + o + 4 + len);
            sawOtherSps |= ((unit[0] >> 1) & 0x3F) == 33 && unit != sets[1];
            o += 4 + len;
        }
    }
    EXPECT_TRUE(sawOtherSps);
}

TEST(HEVCParameterSets, GivesUpSoftlyWhenNoRebuildIsNeededOrPossible)
{
    MediaInput real(mediaFixture("hevc-hdr10.mp4"));
    const int v = real.best(AVMEDIA_TYPE_VIDEO);
    const AVCodecParameters* par = real.stream(v)->codecpar;
    int reads = 0;
    const auto counting = [&](AVPacket* p) {
        ++reads;
        return real.read(p);
    };
    // Arrays already present: nothing is read.
    EXPECT_FALSE(HEVCParameterSets::rebuildWithInBandParameterSets(counting, v, par));
    EXPECT_EQ(reads, 0);

    std::unique_ptr<AVCodecParameters, void (*)(AVCodecParameters*)> empty(
        avcodec_parameters_alloc(), [](AVCodecParameters* p) { avcodec_parameters_free(&p); });
    avcodec_parameters_copy(empty.get(), par);
    empty->extradata[22] = 0;
    // The low two bits of byte 21 are lengthSizeMinusOne; a value of 1 means 2-byte lengths, and
    // the rebuild is refused before any read.
    empty->extradata[21] = uint8_t((empty->extradata[21] & ~3) | 1); // 2-byte NAL lengths
    EXPECT_FALSE(HEVCParameterSets::rebuildWithInBandParameterSets(counting, v, empty.get()));
    EXPECT_EQ(reads, 0);

    // Sixteen packets holding a VPS and SPS but never a PPS: nothing, after exactly 16 reads.
    empty->extradata[21] |= 3;
    // Two 4-byte length-prefixed units: 0x40 0x01 is a VPS (type 32) and 0x42 0x01 an SPS (type
    // 33).
    const Bytes vpsSps = {0, 0, 0, 3, 0x40, 0x01, 0xAA, 0, 0, 0, 3, 0x42, 0x01, 0xBB};
    const auto noPps = [&](AVPacket* p) {
        ++reads;
        av_new_packet(p, int(vpsSps.size()));
        std::copy(vpsSps.begin(), vpsSps.end(), p->data);
        p->stream_index = v;
        return 0;
    };
    EXPECT_FALSE(HEVCParameterSets::rebuildWithInBandParameterSets(noPps, v, empty.get()));
    // The search gives up after 16 packets; reads was still 0 before this call.
    EXPECT_EQ(reads, 16);

    // Damaged records list what they hold up to the damage.
    const Bytes record(par->extradata, par->extradata + par->extradata_size);
    const auto whole = HEVCParameterSets::parseHVCCParameterSets(record);
    ASSERT_GE(whole.size(), 3u);
    // Cut 0 covers empty input; no prefix may list more sets than the whole record.
    for (size_t cut = 0; cut < record.size(); ++cut)
        EXPECT_LE(HEVCParameterSets::parseHVCCParameterSets(Bytes(record.begin(), record.begin() + long(cut))).size(),
                  whole.size());
}

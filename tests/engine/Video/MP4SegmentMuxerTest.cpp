/*
 * Exercises MP4SegmentMuxer both through remuxFile, which cuts real fixtures into an init segment
 * plus one fragment file per planned segment, and directly through writePacket,
 * cutFragmentForNextSegment and finalize. Each segment is joined to the init and run through the
 * ffmpeg and gst-launch-1.0 command lines, and success is judged by exit status and empty error
 * output. Other tests read boxes back out of the init to check the colour, HDR and Dolby Vision
 * boxes in the video sample entry. The rest cover construction failures, the small helpers and
 * OutputTimestampSanitizer.
 */
#include "engine/Video/Muxing/MP4SegmentMuxer.h"
#include "engine/Video/Bitstream/HEVCParameterSets.h"
#include "engine/Video/Muxing/OutputTimestampSanitizer.h"
#include "engine/Video/Bitstream/DolbyVision/DoviConfigRecord.h"

#include "tests/engine/Video/Mp4Boxes.h"
#include "tests/engine/Video/RemuxHarness.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestTools.h"

extern "C" {
#include <libavutil/mastering_display_metadata.h>
}

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

using namespace brisen;
using namespace vezl::test;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Runs a shell command; its exit status and everything it wrote.
std::pair<int, std::string> run(const std::string& command)
{
    std::string out;
    // stderr is merged into the pipe so that error text ends up in out.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int status = ::pclose(pipe);
    // A child that did not exit normally, for example one killed by a signal, reports -1 instead
    // of an exit code.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Writes the init followed by segment k to a new file, so each segment can be decoded on its own;
// k keeps the names distinct within one folder.
fs::path joined(const fs::path& dir, const Bytes& init, const fs::path& segment, size_t k)
{
    const fs::path out = dir / ("joined-" + std::to_string(k) + ".mp4");
    // f is flushed and closed when it goes out of scope at return, before the caller opens the
    // file.
    std::ofstream f(out, std::ios::binary);
    f.write(reinterpret_cast<const char*>(init.data()), std::streamsize(init.size()));
    const auto seg = readFile(segment);
    f.write(reinterpret_cast<const char*>(seg.data()), std::streamsize(seg.size()));
    return out;
}

void expectDecodes(const fs::path& file, bool withGStreamer, bool gstreamerDecoder)
{
    // With -v error, ffmpeg prints nothing on a clean decode, so any output at all counts as a
    // failure.
    const auto [rc, out] = run("ffmpeg -nostdin -v error -i '" + file.string() + "' -f null -");
    EXPECT_EQ(rc, 0) << file;
    EXPECT_EQ(out, "") << file;
    if (!withGStreamer) return;
    // Without a decoder, the pipeline only demuxes the video track into fakesink, which still
    // shows that qtdemux accepts the file.
    const std::string sink =
        gstreamerDecoder ? "d.video_0 ! queue ! decodebin ! fakesink" : "d.video_0 ! queue ! fakesink";
    const auto [grc, gout] = run("gst-launch-1.0 -q filesrc location='" + file.string() + "' ! qtdemux name=d " + sink);
    EXPECT_EQ(grc, 0) << file << "\n" << gout;
}

// Returns the first child of the video sample entry with this type; entry, when given, receives
// the sample entry's own type.
std::optional<Box> sampleEntryBox(const Bytes& init, const std::string& type, std::string* entry = nullptr)
{
    for (const auto& b : videoSampleEntryChildren(init, entry))
        if (b.type == type) return b;
    return std::nullopt;
}

struct FixtureCase {
    const char* fixture;
    PlanKind plan;
    const char* entry;     // sample entry written
    bool gstreamerDecoder; // GStreamer has a decoder for it here
    int primaries;         // nclx colour primaries in colr (0: no colr expected)
    // This is the expected nclx transfer value, checked only when primaries is nonzero.
    int transfer;
};

} // namespace

TEST(MP4SegmentMuxer, SegmentsOfRealSourcesDecodeAfterTheInitAndStartAtTheirPlannedTimes)
{
    // Each case names the sample entry expected for its fixture. For the HEVC MP4 sources, it also
    // gives the nclx primaries and transfer their colr must carry; the MKV and AV1 cases skip the
    // colr check.
    const std::vector<FixtureCase> cases = {
        {"h264-aac.mkv", PlanKind::everyKeyframe, "avc1", true, 0, 0},
        {"hevc-main10-sdr.mp4", PlanKind::everyKeyframe, "hvc1", true, 1, 1},
        {"hevc-hdr10.mp4", PlanKind::everyKeyframe, "hvc1", true, 9, 16},
        {"hevc-hlg.mp4", PlanKind::everyKeyframe, "hvc1", true, 9, 18},
        {"hevc10-eac3.mkv", PlanKind::fourSecond, "hvc1", true, 0, 0},
        {"av1-aac.mp4", PlanKind::everyKeyframe, "av01", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        TempFolder dir("remux-test");
        const auto r = remuxFile(mediaFixture(c.fixture), dir.path(), c.plan, [&](MP4SegmentMuxer::VideoConfig& v) {
            // Only the HEVC cases force hvc1; the other codecs keep the entry the muxer chooses.
            if (std::string(c.entry) == "hvc1") v.codecTagOverride = "hvc1";
        });
        // The init must arrive exactly once, with one segment file per plan entry.
        ASSERT_EQ(r.initDeliveries, 1);
        ASSERT_EQ(r.segments.size(), r.plan.size());
        std::string entry;
        videoSampleEntryChildren(r.init, &entry);
        EXPECT_EQ(entry, c.entry);
        const auto top = topBoxes(r.init);
        ASSERT_EQ(top.size(), 2u);
        EXPECT_EQ(top[0].type, "ftyp");
        EXPECT_EQ(top[1].type, "moov");
        if (c.primaries) {
            const auto colr = sampleEntryBox(r.init, "colr");
            ASSERT_TRUE(colr);
            // A colr body is a 4-byte colour type followed by 16-bit primaries, transfer and
            // matrix. Offsets 5 and 7 are therefore the low bytes of primaries and transfer.
            EXPECT_EQ(std::string(r.init.begin() + long(colr->bodyOffset), r.init.begin() + long(colr->bodyOffset) + 4),
                      "nclx");
            EXPECT_EQ(r.init[colr->bodyOffset + 5], c.primaries);
            EXPECT_EQ(r.init[colr->bodyOffset + 7], c.transfer);
        }
        for (size_t k = 0; k < r.segments.size(); ++k) {
            const auto seg = readFile(r.segments[k]);
            // Segment files may hold only moof and mdat; an styp or sidx would fail here.
            for (const auto& b : topBoxes(seg)) EXPECT_TRUE(b.type == "moof" || b.type == "mdat") << b.type;
            // Segment files must be readable and writable by their owner only.
            EXPECT_EQ(modeOf(r.segments[k]), mode_t(0600));
            const auto tfdt = firstTfdt(seg, 1);
            ASSERT_TRUE(tfdt) << k;
            // Converts tfdt ticks with the muxer's video time base; 90000 ticks at 1/90000, for
            // example, is 1.0 second. The result must match the planned start to within a
            // microsecond.
            const double seconds = double(*tfdt) * av_q2d(r.muxerVideoTimeBase);
            EXPECT_NEAR(seconds, r.plan[k].startSeconds, 1e-6) << "segment " << k;
            // GStreamer reads the first segment; FFmpeg decodes every one.
            expectDecodes(joined(dir.path(), r.init, r.segments[k], k), k == 0, c.gstreamerDecoder);
        }
    }
}

TEST(MP4SegmentMuxer, WritesHdrBoxesAndKeptDolbyVisionSignalling)
{
    // Mastering display and light level as a source stream would carry them.
    AVMasteringDisplayMetadata mdm{};
    const AVRational p[3][2] = {
        {{34000, 50000}, {16000, 50000}}, {{13250, 50000}, {34500, 50000}}, {{7500, 50000}, {3000, 50000}}};
    // The 3x2 array is copied flat into display_primaries as three x,y pairs, in array order.
    std::copy(&p[0][0], &p[0][0] + 6, &mdm.display_primaries[0][0]);
    mdm.white_point[0] = {15635, 50000};
    mdm.white_point[1] = {16450, 50000};
    mdm.max_luminance = {1000, 1};
    mdm.min_luminance = {1, 10000};
    mdm.has_primaries = mdm.has_luminance = 1;
    // The fields are max content light level, then max frame-average light level, in
    // AVContentLightMetadata's field order.
    AVContentLightMetadata cll{1000, 400};
    // The side data is the raw struct bytes, in the form FFmpeg attaches to streams.
    const Bytes mdmBytes(reinterpret_cast<uint8_t*>(&mdm), reinterpret_cast<uint8_t*>(&mdm) + sizeof mdm);
    const Bytes cllBytes(reinterpret_cast<uint8_t*>(&cll), reinterpret_cast<uint8_t*>(&cll) + sizeof cll);

    struct Case {
        const char* name;
        const char* tag;
        std::vector<uint8_t> record; // FFmpeg's 8-byte form
        bool strip, rewrite;
        const char* entry;
        const char* dvBox; // nullptr: none expected
        Bytes dvBody;      // first 5 bytes of the written record
    };
    // Stripping alone removes the 8.1 record. A profile 7 record that is stripped and rewritten
    // must come out byte-identical to the kept 8.1 one. Profile 5 under dvh1 is written as dvcC
    // rather than dvvC.
    const std::vector<Case> cases = {
        {"no DV", "hvc1", {}, false, false, "hvc1", nullptr, {}},
        {"8.1 kept", "hvc1", {1, 0, 8, 6, 1, 0, 1, 1}, false, false, "hvc1", "dvvC", {1, 0, 0x10, 0x35, 0x10}},
        {"8.1 stripped", "hvc1", {1, 0, 8, 6, 1, 0, 1, 1}, true, false, "hvc1", nullptr, {}},
        {"7 rewritten", "hvc1", {1, 0, 7, 6, 1, 1, 1, 6}, true, true, "hvc1", "dvvC", {1, 0, 0x10, 0x35, 0x10}},
        {"5 as dvh1", "dvh1", {1, 0, 5, 6, 1, 0, 1, 0}, false, false, "dvh1", "dvcC", {1, 0, 0x0A, 0x35, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir("remux-test");
        const auto r = remuxFile(mediaFixture("hevc-hdr10.mp4"), dir.path(), PlanKind::everyKeyframe,
                                 [&](MP4SegmentMuxer::VideoConfig& v) {
                                     v.codecTagOverride = c.tag;
                                     v.stripDolbyVisionMetadata = c.strip;
                                     v.rewriteDoviConfigTo81 = c.rewrite;
                                     // Mastering and light-level data are attached in every case,
                                     // so mdcv and clli must appear whatever happens to the Dolby
                                     // Vision record.
                                     v.sideData.push_back({AV_PKT_DATA_MASTERING_DISPLAY_METADATA, mdmBytes});
                                     v.sideData.push_back({AV_PKT_DATA_CONTENT_LIGHT_LEVEL, cllBytes});
                                     if (!c.record.empty()) v.sideData.push_back({AV_PKT_DATA_DOVI_CONF, c.record});
                                 });
        std::string entry;
        videoSampleEntryChildren(r.init, &entry);
        EXPECT_EQ(entry, c.entry);
        ASSERT_TRUE(sampleEntryBox(r.init, "hvcC"));
        const auto mdcv = sampleEntryBox(r.init, "mdcv");
        ASSERT_TRUE(mdcv);
        // mdcv stores each chromaticity in units of 0.00002, so 13250/50000 stays 13250 and
        // 34500/50000 stays 34500, packed x then y.
        EXPECT_EQ(readBe32(r.init, mdcv->bodyOffset), (13250u << 16) | 34500u); // green first
        EXPECT_EQ(readBe32(r.init, mdcv->bodyOffset + 16), 10000000u);          // 1000 cd/m2 in 0.0001
        const auto clli = sampleEntryBox(r.init, "clli");
        ASSERT_TRUE(clli);
        // clli holds the two 16-bit levels back to back: 1000, then 400.
        EXPECT_EQ(readBe32(r.init, clli->bodyOffset), (1000u << 16) | 400u);
        // Both Dolby Vision box types are checked in every case, so a box of the wrong type fails
        // just as a missing one does.
        for (const char* t : {"dvcC", "dvvC"}) {
            const auto box = sampleEntryBox(r.init, t);
            if (c.dvBox && std::string(t) == c.dvBox) {
                ASSERT_TRUE(box) << t;
                // The 32 bytes are an 8-byte header plus a 24-byte record.
                EXPECT_EQ(box->size, 32u);
                EXPECT_TRUE(std::equal(c.dvBody.begin(), c.dvBody.end(), r.init.begin() + long(box->bodyOffset)));
            } else {
                EXPECT_FALSE(box) << t;
            }
        }
        // FFmpeg still reads the patched init and decodes what follows it.
        expectDecodes(joined(dir.path(), r.init, r.segments[0], 0), true, std::string(c.entry) != "dvh1");
    }
}

TEST(MP4SegmentMuxer, HoldsTheFirstFragmentUntilAnEac3PacketWasParsed)
{
    MediaInput in(mediaFixture("hevc10-eac3.mkv"));
    const int v = in.best(AVMEDIA_TYPE_VIDEO), a = in.best(AVMEDIA_TYPE_AUDIO);
    TempFolder dir("remux-test");
    int inits = 0;
    auto video = MP4SegmentMuxer::VideoConfig::fromStream(in.stream(v));
    // The arguments are segment 0, no plan, 0.2-second fragments, and an init callback that only
    // counts deliveries.
    MP4SegmentMuxer muxer(0, dir.path(), video,
                          MP4SegmentMuxer::AudioConfig{in.stream(a)->codecpar, in.stream(a)->time_base}, 0.2,
                          [&](Bytes) { ++inits; });
    // All packets are read up front, so video and audio can be written in an order the test
    // chooses rather than file order.
    auto packets = in.readAll();
    const auto write = [&](AVPacket* p) {
        const bool isVideo = p->stream_index == v;
        // Timestamps are rescaled into the muxer's time bases, and streams are renumbered so video
        // is 0 and audio is 1.
        av_packet_rescale_ts(p, in.stream(p->stream_index)->time_base,
                             isVideo ? muxer.muxerVideoTimeBase() : muxer.muxerAudioTimeBase());
        p->stream_index = isVideo ? 0 : 1;
        return muxer.writePacket(p);
    };
    int videoWritten = 0;
    // Only the first 20 video packets are written, and no audio.
    for (auto& p : packets)
        if (p->stream_index == v && videoWritten < 20) {
            EXPECT_GE(write(p.get()), 0);
            ++videoWritten;
        }
    EXPECT_EQ(inits, 0); // the 0.2-second window passed many times, but no audio was parsed yet
    // A single audio packet is enough to release the held init.
    for (auto& p : packets)
        if (p->stream_index == a) {
            EXPECT_GE(write(p.get()), 0);
            break;
        }
    EXPECT_EQ(inits, 1);
    EXPECT_GT(muxer.lifetimeFragmentBytes(), 0);
    // finalize returns the last segment; after that, writePacket refuses with -1.
    const auto last = muxer.finalize();
    ASSERT_TRUE(last);
    EXPECT_EQ(muxer.writePacket(packets[0].get()), -1);
}

TEST(MP4SegmentMuxer, EmptyCutsRemoveTheirFileAndLeaveTheMuxerWithoutOne)
{
    MediaInput in(mediaFixture("h264-aac.mkv"));
    TempFolder dir("remux-test");
    const auto video = MP4SegmentMuxer::VideoConfig::fromStream(in.stream(in.best(AVMEDIA_TYPE_VIDEO)));
    // The muxer starts at segment index 3, with no audio and no init callback.
    MP4SegmentMuxer muxer(3, dir.path(), video, std::nullopt, 8.0, {});
    EXPECT_EQ(muxer.currentSegmentIndex(), 3);
    // Construction alone opens exactly one staging file in the folder.
    ASSERT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    const auto staging = fs::directory_iterator(dir.path())->path();
    // rfind from position 0 checks that the name starts with staging-3-.
    EXPECT_EQ(staging.filename().string().rfind("staging-3-", 0), 0u);
    EXPECT_EQ(modeOf(staging), mode_t(0600));
    // Cutting with nothing written returns no segment, deletes the empty staging file and opens no
    // new one. The next cut and finalize therefore also return nothing and leave the folder empty.
    EXPECT_FALSE(muxer.cutFragmentForNextSegment(4));
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_FALSE(muxer.cutFragmentForNextSegment(5));
    EXPECT_FALSE(muxer.finalize());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(MP4SegmentMuxer, FailsConstructionCleanlyAndProbesStreamSets)
{
    MediaInput in(mediaFixture("h264-aac.mkv"));
    AVStream* vs = in.stream(in.best(AVMEDIA_TYPE_VIDEO));
    AVStream* as = in.stream(in.best(AVMEDIA_TYPE_AUDIO));
    const auto video = MP4SegmentMuxer::VideoConfig::fromStream(vs);
    TempFolder dir("remux-test");

    // A staging folder that does not exist.
    try {
        // The folder does not exist, so opening the staging file fails with ENOENT, errno 2, which
        // the message reports.
        MP4SegmentMuxer(0, dir.path() / "missing", video, std::nullopt, 8.0, {});
        FAIL();
    } catch (const MP4SegmentMuxer::MuxerError& e) {
        EXPECT_EQ(e.kind, MP4SegmentMuxer::MuxerError::Kind::openStagingFileFailed);
        EXPECT_EQ(std::string(e.what()), "MP4SegmentMuxer: open() staging file failed errno=2");
    }
    // A tag the mp4 muxer refuses for the codec: the header fails and the staging file goes.
    auto badTag = video;
    badTag.codecTagOverride = "hvc1";
    EXPECT_THROW(MP4SegmentMuxer(0, dir.path(), badTag, std::nullopt, 8.0, {}), MP4SegmentMuxer::MuxerError);
    EXPECT_TRUE(fs::is_empty(dir.path()));
    // Not four ASCII characters: the tag is left to FFmpeg.
    auto odd = video;
    odd.codecTagOverride = "avc";
    // A three-character tag is not applied, so the muxer keeps its own tag and construction
    // succeeds.
    EXPECT_NO_THROW(MP4SegmentMuxer(0, dir.path(), odd, std::nullopt, 8.0, {}));

    // probeWriteHeader returns 0 when the mp4 muxer accepts the stream set and a negative code
    // when it does not, as with Cook audio below.
    EXPECT_EQ(MP4SegmentMuxer::probeWriteHeader(video, MP4SegmentMuxer::AudioConfig{as->codecpar, as->time_base}), 0);
    // avcodec_parameters_free takes a pointer to the pointer, hence the lambda deleter.
    std::unique_ptr<AVCodecParameters, void (*)(AVCodecParameters*)> cook(
        avcodec_parameters_alloc(), [](AVCodecParameters* p) { avcodec_parameters_free(&p); });
    cook->codec_type = AVMEDIA_TYPE_AUDIO;
    cook->codec_id = AV_CODEC_ID_COOK;
    cook->sample_rate = 44100;
    av_channel_layout_default(&cook->ch_layout, 2);
    EXPECT_LT(MP4SegmentMuxer::probeWriteHeader(video, MP4SegmentMuxer::AudioConfig{cook.get(), {1, 44100}}), 0);
}

TEST(MP4SegmentMuxer, SmallHelpersFollowTheirRules)
{
    EXPECT_EQ(MP4SegmentMuxer::mkTag("hvc1"), MKTAG('h', 'v', 'c', '1'));
    // mkTag needs four ASCII characters. The last case is four bytes long, but two of them are not
    // ASCII.
    EXPECT_FALSE(MP4SegmentMuxer::mkTag("hvc"));
    EXPECT_FALSE(MP4SegmentMuxer::mkTag("hv\xc3\xa9"));
    // 8 seconds at 1/90000 is 8 * 90000 = 720000 ticks, while a zero duration or a zero-numerator
    // time base gives 0.
    EXPECT_EQ(MP4SegmentMuxer::bufferedFragmentTicks(8.0, {1, 90000}), 720000);
    EXPECT_EQ(MP4SegmentMuxer::bufferedFragmentTicks(0.0, {1, 90000}), 0);
    EXPECT_EQ(MP4SegmentMuxer::bufferedFragmentTicks(8.0, {0, 1}), 0);

    OutputTimestampSanitizer s;
    struct Step {
        int stream;
        int64_t pts, dts, outPts, outDts;
    };
    // dts is kept strictly increasing per stream, and pts is raised to at least its own dts. In
    // step 2, dts 10 repeats the previous 10 and becomes 11. In step 3, dts 9 becomes 12 and lifts
    // pts 5 to 12. A missing pts takes the dts, and a missing dts passes through. Stream 1 is
    // tracked separately, so its repeated 3 becomes 4.
    const std::vector<Step> steps = {{0, 10, 10, 10, 10},
                                     {0, 20, 10, 20, 11},
                                     {0, 5, 9, 12, 12},
                                     {0, AV_NOPTS_VALUE, 30, 30, 30},
                                     {0, 7, AV_NOPTS_VALUE, 7, AV_NOPTS_VALUE},
                                     {1, 3, 3, 3, 3},
                                     {1, 3, 3, 4, 4}};
    for (const auto& st : steps)
        EXPECT_EQ(s.sanitize(st.stream, st.pts, st.dts), (std::pair{st.outPts, st.outDts})) << st.pts << "/" << st.dts;
}

TEST(MP4SegmentMuxer, PresentsAv1DolbyVisionAsDav1WithItsRecord)
{
    TempFolder dir("remux-test");
    const Bytes record = {1, 0, 10, 6, 1, 0, 1, 1};
    const auto r = remuxFile(mediaFixture("av1-aac.mp4"), dir.path(), PlanKind::everyKeyframe,
                             [&](MP4SegmentMuxer::VideoConfig& v) {
                                 // dav1 sets the entry type, while the av1C configuration box is
                                 // still written inside it.
                                 v.codecTagOverride = "dav1";
                                 v.sideData.push_back({AV_PKT_DATA_DOVI_CONF, record});
                             });
    std::string entry;
    const auto children = videoSampleEntryChildren(r.init, &entry);
    EXPECT_EQ(entry, "dav1");
    ASSERT_TRUE(sampleEntryBox(r.init, "av1C"));
    const auto dvvc = sampleEntryBox(r.init, "dvvC");
    ASSERT_TRUE(dvvc);
    const Bytes expected = brisen::dovi::DoviConfigRecord::fromFFmpegRecord(record)->box();
    // The whole box, header included, is compared from the box offset rather than the body offset.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), r.init.begin() + long(dvvc->offset)));
    // Every size on the way to the entry grew with it: the moov still spans the whole init.
    const auto top = topBoxes(r.init);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].size + top[1].size, r.init.size());
}

TEST(MP4SegmentMuxer, AppliesColourAndExtradataOverrides)
{
    TempFolder dir("remux-test");
    const auto source = mediaFixture("hevc-two-encodes.mkv");
    MediaInput probe(source);
    const AVCodecParameters* par = probe.stream(probe.best(AVMEDIA_TYPE_VIDEO))->codecpar;
    // The record the session would rebuild from the in-band sets: header, then VPS, SPS, PPS.
    const Bytes record(par->extradata, par->extradata + par->extradata_size);
    const auto sets = HEVCParameterSets::parseHVCCParameterSets(record);
    ASSERT_GE(sets.size(), 3u);
    // The first 22 bytes of an hvcC record are its fixed header; the array count and the arrays
    // follow.
    Bytes rebuilt(record.begin(), record.begin() + 22);
    rebuilt.push_back(3);
    for (int i = 0; i < 3; ++i) {
        const auto& u = sets[size_t(i)];
        // Each array starts with a type byte of 0xA0 + i, meaning the completeness bit plus NAL
        // type 32, 33 or 34. A 16-bit count of 1 and the unit's 16-bit length come next.
        rebuilt.insert(rebuilt.end(), {uint8_t(0xA0 + i), 0, 1, uint8_t(u.size() >> 8), uint8_t(u.size())});
        rebuilt.insert(rebuilt.end(), u.begin(), u.end());
    }
    const auto r = remuxFile(source, dir.path(), PlanKind::everyKeyframe, [&](MP4SegmentMuxer::VideoConfig& v) {
        v.codecTagOverride = "hvc1";
        v.extradataOverride = rebuilt;
        // These are the BT.2020, PQ and BT.2020 non-constant-luminance constants, which appear in
        // colr as 9, 16 and 9.
        v.colorOverride = MP4SegmentMuxer::ColorOverride{AVCOL_PRI_BT2020, AVCOL_TRC_SMPTE2084, AVCOL_SPC_BT2020_NCL,
                                                         AVCOL_RANGE_MPEG};
    });
    const auto hvcc = sampleEntryBox(r.init, "hvcC");
    ASSERT_TRUE(hvcc);
    // The hvcC body must equal the rebuilt record byte for byte, so the override replaces the
    // source extradata entirely.
    EXPECT_EQ(Bytes(r.init.begin() + long(hvcc->bodyOffset), r.init.begin() + long(hvcc->offset + hvcc->size)),
              rebuilt);
    const auto colr = sampleEntryBox(r.init, "colr");
    ASSERT_TRUE(colr);
    // Offset 4 holds primaries and transfer as two 16-bit fields; offset 9 is the low byte of the
    // matrix field.
    EXPECT_EQ(readBe32(r.init, colr->bodyOffset + 4), (9u << 16) | 16u); // primaries, transfer
    EXPECT_EQ(r.init[colr->bodyOffset + 9], 9);                          // matrix
    ASSERT_FALSE(r.segments.empty());
    // Only FFmpeg decodes here, since the GStreamer flag is false.
    expectDecodes(joined(dir.path(), r.init, r.segments[0], 0), false, true);
}

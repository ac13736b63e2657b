/*
 * Tests DiscReader::wrap, which recognizes a DVD or Blu-ray image behind a reader. On success it
 * returns the titles, a format hint, the selected index and a reader over the chosen title's
 * stream. It returns nothing for other media and throws DiscError for some damage. Streams are
 * compared byte for byte with the fixture files joined in order, probed with exact seeks across
 * file boundaries, and demuxed through FFmpeg via CustomIOReaderBridge. The process-wide
 * DiscRecognitionCache is cleared around every test, because cached results would otherwise let
 * one test answer for another.
 */
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Disc/DiscError.h"
#include "engine/Disc/DiscReader.h"
#include "engine/Disc/DiscRecognitionCache.h"
#include "engine/Disc/ISO9660Reader.h"
#include "engine/IO/CustomIOReaderBridge.h"
#include "engine/IO/FileIOReader.h"
#include "tests/engine/Disc/DiscTestReaders.h"
#include "tests/support/DiscFixtures.h"
#include "tests/support/DiscStructWriter.h"
#include "tests/support/DiscUDFBuilder.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/FFmpegPackets.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <random>

using namespace brisen;
using vezl::test::DiscUDFBuilder;
using vezl::test::ProbeReader;
using vezl::test::readToEnd;
namespace F = vezl::test::DiscFixtures;
namespace W = vezl::test::DiscStructWriter;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Joins the files in the order given, which is what a title's stream should read as.
Bytes joined(const std::vector<fs::path>& files)
{
    Bytes out;
    for (const auto& f : files) {
        const Bytes b = F::readFile(f);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Reads at random positions and lengths, many of them across file boundaries, and compares.
void expectExactSeeks(IOReader& r, const Bytes& expected, const std::vector<int64_t>& boundaries)
{
    // A fixed seed keeps the random starts and sizes the same on every run.
    std::mt19937 rng(42);
    std::vector<int64_t> starts;
    // Starts fall 4096 bytes and 1 byte before each boundary, on it, and 1 and 2047 bytes after
    // it, clamped into 0..size.
    for (int64_t b : boundaries)
        for (int64_t d : {-4096, -1, 0, 1, 2047})
            starts.push_back(std::clamp<int64_t>(b + d, 0, int64_t(expected.size())));
    for (int i = 0; i < 40; ++i) starts.push_back(int64_t(rng() % expected.size()));
    for (int64_t at : starts) {
        // Sizes reach 300,000 bytes, so most reads cross at least one boundary.
        const int32_t size = int32_t(1 + rng() % 300000);
        ASSERT_EQ(r.seek(at, IOReader::kSeekSet), at);
        Bytes buf(static_cast<size_t>(size));
        const int32_t n = r.read(buf.data(), size);
        // A read must return exactly min(size, bytes left), not fewer.
        ASSERT_EQ(n, int32_t(std::min<int64_t>(size, int64_t(expected.size()) - at))) << at;
        ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + n, expected.begin() + at)) << at;
    }
}

std::vector<DiscChapter> chapters(std::vector<uint64_t> starts)
{
    std::vector<DiscChapter> out;
    // Chapter ids follow their order in the list, starting at 0.
    for (size_t i = 0; i < starts.size(); ++i) out.push_back({int64_t(i), starts[i]});
    return out;
}

DiscTitle dvdTitle(int64_t id, uint64_t ticks, std::vector<uint64_t> starts, int64_t vtsn)
{
    // DVD titles carry a title set number and no clip list.
    DiscTitle t{id, ticks, chapters(std::move(starts)), std::nullopt, vtsn};
    return t;
}

DiscTitle bdTitle(int64_t id, uint64_t ticks, std::vector<uint64_t> starts, std::vector<std::string> clips)
{
    // Blu-ray titles carry a clip list and no title set number.
    return DiscTitle{id, ticks, chapters(std::move(starts)), std::move(clips), std::nullopt};
}

// Opens the stream with FFmpeg through the custom I/O bridge and counts video packets.
int videoPacketsThroughFFmpeg(const std::shared_ptr<IOReader>& reader, const std::string& format)
{
    // The bridge lets FFmpeg read from the IOReader.
    CustomIOReaderBridge bridge(reader);
    bridge.open();
    AVFormatContext* ctx = avformat_alloc_context();
    ctx->pb = bridge.context();
    // −1 means the input could not be opened or analysed, and 0 means no video stream was found.
    int packets = -1;
    // The format is forced from the hint instead of being probed.
    if (avformat_open_input(&ctx, nullptr, av_find_input_format(format.c_str()), nullptr) == 0) {
        if (avformat_find_stream_info(ctx, nullptr) >= 0) {
            const int video = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
            packets = video < 0 ? 0 : int(vezl::test::countPackets(ctx, video));
        }
        avformat_close_input(&ctx);
    } else {
        avformat_free_context(ctx);
    }
    bridge.markClosed();
    bridge.close();
    return packets;
}

struct BDVolume {
    std::vector<std::pair<std::string, Bytes>> files;
    std::vector<std::string> dirs;
    // Directories are added before files, and options pass straight to the builder.
    Bytes build(DiscUDFBuilder::Options o = {}) const
    {
        DiscUDFBuilder b(o);
        for (const auto& d : dirs) b.addDirectory(d);
        for (const auto& [path, bytes] : files) b.addFile(path, bytes);
        return b.build().bytes;
    }
};

class DiscReaderTest : public ::testing::Test {
protected:
    void SetUp() override { DiscRecognitionCache::clear(); }
    void TearDown() override { DiscRecognitionCache::clear(); }
};

} // namespace

TEST_F(DiscReaderTest, DVDImagePlaysTheLargestTitleSetAsItsVOBsBackToBack)
{
    const auto& dvd = F::dvdVideo();
    const auto file = FileIOReader::open(dvd.image.string());
    ASSERT_TRUE(file);
    // With no title index, title 0 is used: set 1, the larger one, whose two VOBs play back to
    // back.
    const auto info = DiscReader::wrap(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->formatHint, "mpeg");
    EXPECT_EQ(info->selectedTitleIndex, 0);
    // Set 1 is 180,000 ticks (4 s) with a chapter at 90,000 (2 s); set 2 is 66,600 ticks (1.48 s).
    EXPECT_EQ(info->titles,
              (std::vector<DiscTitle>{dvdTitle(0, 180'000, {0, 90'000}, 1), dvdTitle(1, 66'600, {0}, 2)}));

    const fs::path v = dvd.folder / "VIDEO_TS";
    const Bytes expected = joined({v / "VTS_01_1.VOB", v / "VTS_01_2.VOB"});
    // kSeekSize reports the joined length without moving through the data.
    EXPECT_EQ(info->reader->seek(0, IOReader::kSeekSize), int64_t(expected.size()));
    EXPECT_EQ(readToEnd(*info->reader), expected);
    expectExactSeeks(*info->reader, expected, {int64_t(fs::file_size(v / "VTS_01_1.VOB"))});
    EXPECT_GT(videoPacketsThroughFFmpeg(info->reader, info->formatHint), 100);

    // Index 1 selects set 2, whose single VOB is the whole stream.
    const auto second = DiscReader::wrap(file, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->selectedTitleIndex, 1);
    EXPECT_EQ(readToEnd(*second->reader), F::readFile(v / "VTS_02_1.VOB"));
}

TEST_F(DiscReaderTest, DVDInformationFilesFilterAndDescribeTheTitleSets)
{
    const auto& dvd = F::dvdVideo();
    const Bytes image = F::readFile(dvd.image);
    ISO9660Reader iso(ProbeReader::over(image));
    std::map<std::string, int64_t> offsets;
    // Each file's byte offset is its start sector times the sector size, so patches land on that
    // file's contents.
    for (const DiscFile& f : iso.list("VIDEO_TS")) offsets[f.name] = f.startSector * iso.sectorSize();
    const auto patched = [&](const std::string& name, const Bytes& bytes) {
        Bytes b = image;
        std::copy(bytes.begin(), bytes.end(), b.begin() + offsets.at(name));
        return b;
    };
    Bytes brokenVTS = F::readFile(dvd.folder / "VIDEO_TS" / "VTS_01_0.IFO");
    // Changing the first byte of set 1's information file makes it unreadable.
    brokenVTS[0] = 'X';
    struct Case {
        const char* what;
        Bytes image;
        std::vector<int64_t> vtsns;
        uint64_t firstDuration;
    };
    // A manager file that lists only set 2 limits the titles to set 2. Listing no set on the disc,
    // or being unreadable, falls back to every VOB set. An unreadable title-set file keeps the
    // title, but with zero duration.
    const Case cases[] = {
        {"manager lists set 2 only", patched("VIDEO_TS.IFO", W::vmgIFO({{2, 1, 1, 1}}, 1)), {2}, 66'600},
        {"manager lists no set on the disc", patched("VIDEO_TS.IFO", W::vmgIFO({{9, 1, 1, 1}}, 1)), {1, 2}, 180'000},
        {"manager unreadable", patched("VIDEO_TS.IFO", Bytes(300, 0)), {1, 2}, 180'000},
        {"title set information unreadable", patched("VTS_01_0.IFO", brokenVTS), {1, 2}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto info = DiscReader::wrap(ProbeReader::over(c.image));
        ASSERT_TRUE(info);
        std::vector<int64_t> vtsns;
        for (const DiscTitle& t : info->titles) vtsns.push_back(t.dvdVTSN.value_or(-1));
        EXPECT_EQ(vtsns, c.vtsns);
        EXPECT_EQ(info->titles[0].durationTicks, c.firstDuration);
        // Chapters are missing exactly when the duration could not be read.
        EXPECT_EQ(info->titles[0].chapters.empty(), c.firstDuration == 0);
    }
}

TEST_F(DiscReaderTest, BluRayImagesPlayTheLongestPlaylistsClips)
{
    const auto& bd = F::bluRay();
    const fs::path s = bd.folder / "BDMV" / "STREAM";
    const Bytes main = joined({s / "00001.m2ts", s / "00002.m2ts"});
    for (const fs::path& image : {bd.udf102, bd.udf250}) {
        SCOPED_TRACE(image.filename().string());
        vezl::test::EngineLogCapture log;
        const auto file = FileIOReader::open(image.string());
        ASSERT_TRUE(file);
        const auto info = DiscReader::wrap(file);
        ASSERT_TRUE(info);
        // Blu-ray streams are hinted as MPEG transport stream.
        EXPECT_EQ(info->formatHint, "mpegts");
        // Title 0 is 35 s × 45,000 ticks with a chapter at 20 s over clips 00001 and 00002. Title
        // 1 is 12 s over 00002 alone.
        EXPECT_EQ(info->titles,
                  (std::vector<DiscTitle>{bdTitle(0, 35 * 45'000, {0, 20 * 45'000}, {"00001", "00002"}),
                                          bdTitle(1, 12 * 45'000, {}, {"00002"})}));
        EXPECT_EQ(readToEnd(*info->reader), main);
        expectExactSeeks(*info->reader, main, {int64_t(fs::file_size(s / "00001.m2ts"))});
        EXPECT_GT(videoPacketsThroughFFmpeg(info->reader, info->formatHint), 50);
        // A successful wrap logs exactly these two lines, and the byte count is the two clips
        // added together.
        EXPECT_EQ(
            log.lines(),
            (std::vector<std::string>{"[disc] UDF anchor present; attempting Blu-ray BDMV",
                                      "[disc] Blu-ray recognized: 2 title(s), selected 0 clips=[\"00001\", \"00002\"] "
                                      "m2ts-extents=2 bytes=" +
                                          std::to_string(main.size())}));

        const auto second = DiscReader::wrap(file, 1);
        ASSERT_TRUE(second);
        EXPECT_EQ(readToEnd(*second->reader), F::readFile(s / "00002.m2ts"));
    }
}

TEST_F(DiscReaderTest, CachedRecognitionSkipsTheSource)
{
    const auto& dvd = F::dvdVideo();
    const auto file = FileIOReader::open(dvd.image.string());
    ASSERT_TRUE(file);
    // Title 5 does not exist, so title 0 plays. The result is cached under both the requested 5
    // and the played 0, but not under "no index".
    const auto first = DiscReader::wrap(file, 5, "key"); // no title 5: plays 0
    ASSERT_TRUE(first);
    EXPECT_EQ(first->selectedTitleIndex, 0);
    EXPECT_TRUE(DiscRecognitionCache::lookup("key", 5));
    EXPECT_TRUE(DiscRecognitionCache::lookup("key", 0));
    EXPECT_FALSE(DiscRecognitionCache::lookup("key", std::nullopt));

    // A call with no index adds the entry that the lookup above lacked.
    DiscReader::wrap(file, std::nullopt, "key");
    EXPECT_TRUE(DiscRecognitionCache::lookup("key", std::nullopt));

    // The ProbeReader wraps the file only to count the reads and seeks made on it.
    const auto probe = std::make_shared<ProbeReader>(file);
    const auto hit = DiscReader::wrap(probe, std::nullopt, "key");
    ASSERT_TRUE(hit);
    // A cache hit touches the source not at all, yet yields the same titles and bytes.
    EXPECT_EQ(probe->reads + probe->seeks, 0);
    EXPECT_EQ(hit->titles, first->titles);
    EXPECT_EQ(hit->selectedTitleIndex, 0);
    EXPECT_EQ(readToEnd(*hit->reader), readToEnd(*first->reader));
}

TEST_F(DiscReaderTest, PlainMediaCostsTwoProbesAndNothingElse)
{
    vezl::test::EngineLogCapture log;
    const auto probe = ProbeReader::over(Bytes(600'000, 0x47));
    EXPECT_FALSE(DiscReader::wrap(probe, std::nullopt, "plain"));
    // Rejecting plain data costs only 7 bytes of reads.
    EXPECT_EQ(probe->bytesRead, 7);
    // Non-discs are not cached.
    EXPECT_FALSE(DiscRecognitionCache::lookup("plain", std::nullopt));

    const auto clip = FileIOReader::open((F::bluRay().folder / "BDMV" / "STREAM" / "00001.m2ts").string());
    EXPECT_FALSE(DiscReader::wrap(clip, std::nullopt, "clip"));
    // 100 zero bytes, too short for any disc structure, also give nothing.
    EXPECT_FALSE(DiscReader::wrap(ProbeReader::over(Bytes(100, 0))));
    // None of these rejections writes a log line.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(DiscReaderTest, BluRayStructuresThatCannotPlayLogWhyAndGiveNothing)
{
    const Bytes m2ts(5000, 0x47);
    struct Case {
        const char* what;
        BDVolume volume;
        std::string line;
    };
    // Cases cover a lower-case bdmv directory and an empty root. They also cover a PLAYLIST whose
    // two entries, an upper-case .MPLS and a two-byte x.mpls, both go unparsed, and a playlist
    // whose clips 00009 and 00008 resolve to no stream file; 00009 exists only with an upper-case
    // extension.
    const Case cases[] = {
        {"lower-case bdmv",
         {{{"bdmv/STREAM/00001.m2ts", m2ts}}, {"CERTIFICATE"}},
         "[disc] no BDMV directory in UDF root (entries: CERTIFICATE, bdmv); not a Blu-ray"},
        {"empty root", {{}, {}}, "[disc] no BDMV directory in UDF root (entries: <none>); not a Blu-ray"},
        {"no playlists",
         {{{"BDMV/PLAYLIST/00000.MPLS", W::mpls({{"00001", 0, 450'000}})}, {"BDMV/PLAYLIST/x.mpls", {1, 2}}}, {}},
         "[disc] BDMV present but no parseable .mpls (2 PLAYLIST entries, 0 parsed); cannot select a title"},
        {"missing clips",
         {{{"BDMV/PLAYLIST/00001.mpls", W::mpls({{"00009", 0, 450'000}, {"00008", 0, 1}})},
           {"BDMV/STREAM/00001.m2ts", m2ts},
           {"BDMV/STREAM/00009.M2TS", m2ts}},
          {}},
         "[disc] selected title 0 clips=[\"00009\", \"00008\"] but resolved no m2ts extents in BDMV/STREAM "
         "(2 entries); cannot build stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vezl::test::EngineLogCapture log;
        EXPECT_FALSE(DiscReader::wrap(ProbeReader::over(c.volume.build())));
        const auto lines = log.lines();
        // The first line is the UDF-anchor line, and the second gives the reason.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], c.line);
    }
}

TEST_F(DiscReaderTest, RepeatedClipsAndSplitFilesAllCount)
{
    Bytes a(7000), b(3000);
    for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(i);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(255 - i);
    const BDVolume volume{
        {{"BDMV/PLAYLIST/00001.mpls", W::mpls({{"00001", 0, 450'000}, {"00002", 0, 1}, {"00001", 0, 1}})},
         {"BDMV/STREAM/00001.m2ts", a},
         {"BDMV/STREAM/00002.m2ts", b}},
        {}};
    // fileExtentBlocks = 1 is passed to the builder so the stream files are stored as the split
    // files the test name refers to.
    const auto info = DiscReader::wrap(ProbeReader::over(volume.build({.fileExtentBlocks = 1})));
    ASSERT_TRUE(info);
    // Playlist order 00001, 00002, 00001 plays a, b, then a again; the repeated clip is read
    // twice.
    Bytes expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    expected.insert(expected.end(), a.begin(), a.end());
    EXPECT_EQ(readToEnd(*info->reader), expected);
}

TEST_F(DiscReaderTest, DamagedImagesGiveDiscErrorsOrNothingNeverAWrongTitle)
{
    const Bytes dvd = F::readFile(F::dvdVideo().image);
    const Bytes bd = F::readFile(F::bluRay().udf250);
    enum class Outcome { error, nothing, title };
    struct Case {
        const char* what;
        const Bytes* image;
        std::function<void(Bytes&)> damage;
        Outcome outcome;
    };
    // Writes a 32-bit value low byte first.
    const auto le32 = [](Bytes& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    // The root directory record sits 156 bytes into the volume descriptor at sector 16. At +2 is
    // its extent location and at +10 its data length, each in little-endian form first.
    const size_t rootRecord = 16 * 2048 + 156;
    // The expected outcomes differ by case. An absurd root length, a missing logical volume or a
    // wrong metadata tag throw DiscError. A root outside the image or a missing anchor give
    // nothing. An absurd sequence length or cut stream data still give a title.
    const Case cases[] = {
        {"ISO root length absurd", &dvd, [&](Bytes& b) { le32(b, rootRecord + 10, 0xFFFFFFF0); }, Outcome::error},
        {"ISO root outside the image", &dvd, [&](Bytes& b) { le32(b, rootRecord + 2, 0x00FFFFFF); }, Outcome::nothing},
        {"UDF anchor gone", &bd, [](Bytes& b) { b[256 * 2048] = 0; }, Outcome::nothing},
        {"UDF logical volume gone", &bd, [](Bytes& b) { b[34 * 2048] = 0; }, Outcome::error},
        {"UDF metadata file entry wrong tag", &bd, [](Bytes& b) { b[288 * 2048] = 1; }, Outcome::error},
        {"UDF sequence length absurd", &bd, [&](Bytes& b) { le32(b, 256 * 2048 + 16, 0xFFFFFFFF); }, Outcome::title},
        {"UDF stream data cut short", &bd, [](Bytes& b) { b.erase(b.end() - 50'000, b.end()); }, Outcome::title},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = *c.image;
        c.damage(b);
        const auto source = ProbeReader::over(b);
        // The outcome stays "nothing" unless wrap returns a title or throws.
        Outcome got = Outcome::nothing;
        try {
            got = DiscReader::wrap(source) ? Outcome::title : Outcome::nothing;
        } catch (const DiscError&) {
            got = Outcome::error;
        }
        // Outcomes are compared as ints so gtest can print them.
        EXPECT_EQ(int(got), int(c.outcome));
        // Each damaged image must be handled after reading less than 2 MiB.
        EXPECT_LT(source->bytesRead, 2 * 1024 * 1024);
    }
}

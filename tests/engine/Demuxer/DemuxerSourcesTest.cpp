// Every way in (local path, file URL, the HTTP reader over loopback, a custom byte source, a disc
// image) gives the tracks, times and packets FFmpeg's own tool reports for the same file.
#include "engine/Demuxer/Demuxer.h"
#include "engine/IO/FileIOReader.h"
#include "tests/engine/Demuxer/DemuxerTestKit.h"
#include "tests/support/DiscFixtures.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <cmath>

using namespace brisen;
using namespace vezl::test;

namespace {

// The four routes into the demuxer. Each parameterised case pairs one fixture with one of them, so
// every fixture is opened all four ways.
enum class Way { localPath, fileURL, http, customReader };

// Supplies the suffix used in generated test names. The trailing "?" is only reached for a value
// outside the four enumerators.
std::string wayName(Way way)
{
    switch (way) {
    case Way::localPath: return "localPath";
    case Way::fileURL: return "fileURL";
    case Way::http: return "http";
    case Way::customReader: return "customReader";
    }
    return "?";
}

// A file cut short in the middle of its media data (the index comes first, so it still opens).
std::filesystem::path truncatedFixture()
{
    // Because this is a function-local static, the truncated copy is written once per process and
    // shared by every case that asks for it. It keeps the first 60% of the bytes: a 1,000,000-byte
    // fixture gives a 600,000-byte cut.mp4.
    static const std::filesystem::path path = [] {
        const auto bytes = fileBytes(mediaFixture("h264-aac-faststart.mp4"));
        const auto out = scratchFolder("truncated") / "cut.mp4";
        writeBytes(out, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() * 6 / 10)));
        return out;
    }();
    return path;
}

std::filesystem::path fixturePath(const std::string& name)
{
    // "cut.mp4" is the only name resolved to a generated file. Every other name is looked up among
    // the stored fixtures.
    return name == "cut.mp4" ? truncatedFixture() : mediaFixture(name);
}

const FFprobeReport& reportFor(const std::string& name)
{
    // ffprobe reports are cached by fixture name. ffprobe then runs once per fixture, although
    // four ways and several tests ask for the same report.
    static std::map<std::string, FFprobeReport> reports;
    auto it = reports.find(name);
    if (it == reports.end()) it = reports.emplace(name, ffprobe(fixturePath(name).string())).first;
    return it->second;
}

TestHttpServer& server()
{
    static TestHttpServer instance;
    return instance;
}

void openBy(Demuxer& demuxer, Way way, const std::filesystem::path& path)
{
    switch (way) {
    case Way::localPath: demuxer.open(path.string()); return;
    case Way::fileURL: demuxer.open("file://" + path.string()); return;
    case Way::http: {
        const std::string route = "/media/" + path.filename().string();
        // The route is built from the file name alone, so opening the same fixture over HTTP again
        // registers the same route once more.
        server().serve(route, HttpAnswer::fromFile(path));
        demuxer.open(server().url(route));
        return;
    }
    case Way::customReader:
        // This route gives no format hint (std::nullopt), so the format must be found from the
        // bytes the reader supplies.
        demuxer.open(FileIOReader::open(path.string()), std::nullopt, DemuxerOpenProfile::standard());
        return;
    }
}

// Reads to the end, or to the read error a cut file ends in.
std::map<int, int64_t> readAll(Demuxer& demuxer)
{
    std::map<int, int64_t> counts;
    // Packets are counted until readPacket returns empty. A cut file instead ends in a thrown
    // DemuxerError, and only the readFailed kind is accepted. Counts gathered before the throw are
    // still returned.
    try {
        while (auto packet = demuxer.readPacket()) ++counts[packet->stream_index];
    } catch (const DemuxerError& error) {
        EXPECT_EQ(error.kind(), DemuxerError::Kind::readFailed);
    }
    return counts;
}

void expectAgreement(Demuxer& demuxer, const FFprobeReport& expected)
{
    const AVFormatContext* context = demuxer.formatContext();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(context->nb_streams, expected.streams.size());
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVCodecParameters* codecpar = context->streams[i]->codecpar;
        EXPECT_EQ(av_get_media_type_string(codecpar->codec_type), expected.streams[i].codecType) << "stream " << i;
        EXPECT_EQ(avcodec_get_name(codecpar->codec_id), expected.streams[i].codecName) << "stream " << i;
    }
    if (expected.durationSeconds) {
        // The 2e-6 s tolerance allows about two ticks of FFmpeg's microsecond time base between
        // the two reports.
        EXPECT_NEAR(context->duration / 1e6, *expected.durationSeconds, 2e-6);
    }
    if (expected.startSeconds) {
        EXPECT_NEAR(context->start_time / 1e6, *expected.startSeconds, 2e-6);
    }

    // A stream that never appears in the counts is taken as zero packets, so a stream with no
    // packets still compares equal to ffprobe's zero.
    const auto counts = readAll(demuxer);
    for (unsigned i = 0; i < expected.streams.size(); ++i)
        EXPECT_EQ(counts.count(i) ? counts.at(i) : 0, expected.streams[i].packets) << "packets of stream " << i;
}

class DemuxerSources : public PacketBalancedTest,
                       public ::testing::WithParamInterface<std::tuple<std::string, Way>> { };

TEST_P(DemuxerSources, AgreeWithFFprobe)
{
    const auto& [name, way] = GetParam();
    const auto path = fixturePath(name);
    const FFprobeReport& expected = reportFor(name);
    Demuxer demuxer;
    openBy(demuxer, way, path);
    // A provider is present exactly for HTTP and the custom reader. Local paths and file URLs are
    // expected to have none.
    EXPECT_EQ(demuxer.avioProvider() == nullptr, way == Way::localPath || way == Way::fileURL);
    expectAgreement(demuxer, expected);
    // After close, the format context is null and readPacket returns null rather than throwing.
    demuxer.close();
    EXPECT_EQ(demuxer.formatContext(), nullptr);
    EXPECT_EQ(demuxer.readPacket(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DemuxerSources,
    ::testing::Combine(::testing::Values("h264-aac.mp4", "h264-aac-faststart.mp4", "hevc-hdr10.mkv", "hevc-hlg.mkv",
                                         "h264-aac-offset.ts", "mpeg2-interlaced.ts", "mpeg2-interlaced.vob",
                                         "vp9-opus.webm", "av1-opus.mkv", "opus.opus", "arabic-english-und.mkv",
                                         "cut.mp4"),
                       ::testing::Values(Way::localPath, Way::fileURL, Way::http, Way::customReader)),
    [](const auto& info) {
        // Characters other than letters and digits become underscores, as test names require. For
        // example, "h264-aac.mp4" with http becomes "h264_aac_mp4_http".
        std::string name = std::get<0>(info.param) + "_" + wayName(std::get<1>(info.param));
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

class DemuxerDiscImage : public PacketBalancedTest { };

// The DVD image's first title is VTS 1's content VOBs played back to back.
FFprobeReport dvdTitleReport()
{
    const auto& dvd = DiscFixtures::dvdVideo();
    const auto vts = dvd.folder / "VIDEO_TS";
    // ffprobe's concat protocol reads the two VOBs as one byte stream, giving the reference counts
    // for the whole title.
    return ffprobe("concat:" + (vts / "VTS_01_1.VOB").string() + "|" + (vts / "VTS_01_2.VOB").string());
}

TEST_F(DemuxerDiscImage, LocalImageOpensItsTitleWithTheDiscFormat)
{
    Demuxer demuxer;
    demuxer.open(DiscFixtures::dvdVideo().image.string());
    ASSERT_FALSE(demuxer.discTitles().empty());
    EXPECT_EQ(demuxer.selectedDiscTitleIndex(), 0);
    // The disc's title is read with FFmpeg's MPEG program-stream demuxer, named "mpeg".
    EXPECT_STREQ(demuxer.formatContext()->iformat->name, "mpeg");
    ASSERT_EQ(demuxer.discTitleInfos().size(), demuxer.discTitles().size());
    EXPECT_EQ(demuxer.discTitleInfos()[0].name, "Title 1");
    const FFprobeReport expected = dvdTitleReport();
    ASSERT_EQ(demuxer.formatContext()->nb_streams, expected.streams.size());
    const auto counts = readAll(demuxer);
    for (unsigned i = 0; i < expected.streams.size(); ++i)
        EXPECT_EQ(counts.count(i) ? counts.at(i) : 0, expected.streams[i].packets) << "packets of stream " << i;
    demuxer.close();
    EXPECT_FALSE(demuxer.discTitles().empty()) << "titles outlive close()";
}

TEST_F(DemuxerDiscImage, RemoteImageGoesThroughTheDiscReaderAndUpperCaseExtensionCounts)
{
    // The path ends in ".ISO" in upper case, yet the image must still be recognised as a disc and
    // its title opened.
    server().serve("/films/DISC.ISO", HttpAnswer::fromFile(DiscFixtures::dvdVideo().image));
    Demuxer demuxer;
    demuxer.open(server().url("/films/DISC.ISO"));
    ASSERT_FALSE(demuxer.discTitles().empty());
    const FFprobeReport expected = dvdTitleReport();
    const auto counts = readAll(demuxer);
    for (unsigned i = 0; i < expected.streams.size(); ++i)
        EXPECT_EQ(counts.count(i) ? counts.at(i) : 0, expected.streams[i].packets) << "packets of stream " << i;
}

TEST_F(DemuxerDiscImage, CustomReaderOverAnImageIsRecognisedAndTheTitleChoiceHolds)
{
    const auto& dvd = DiscFixtures::dvdVideo();
    Demuxer demuxer;
    // The reader carries an "mp4" hint, and the final argument 1 asks for the second title. Both
    // the title choice and the disc format are checked below.
    demuxer.open(FileIOReader::open(dvd.image.string()), std::string("mp4"), DemuxerOpenProfile::standard(), false, 1);
    ASSERT_GE(demuxer.discTitles().size(), 2u);
    EXPECT_EQ(demuxer.selectedDiscTitleIndex(), 1);
    EXPECT_STREQ(demuxer.formatContext()->iformat->name, "mpeg") << "the disc's format wins over the hint";
    EXPECT_FALSE(packetsPerStream(demuxer).empty());
}

TEST(DemuxerDiscImageURL, ExtensionsIgnoreCaseQueryAndFragment)
{
    // Only the extension at the end of the URL path counts, whatever its case, and any query or
    // fragment is ignored. A ".iso" inside a query, a bare "iso" segment or ".isoo" is not a disc
    // image.
    for (const char* url : {"http://h/a.iso", "http://h/A.ISO", "https://h/x/y.Img?token=1", "http://h/z.udf#t"})
        EXPECT_TRUE(Demuxer::isDiscImageURL(url)) << url;
    for (const char* url : {"http://h/a.mp4", "http://h/iso", "http://h/a.isoo", "http://h/?f=a.iso"})
        EXPECT_FALSE(Demuxer::isDiscImageURL(url)) << url;
}

} // namespace

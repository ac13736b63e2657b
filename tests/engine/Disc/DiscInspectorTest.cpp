/*
 * Tests the diagnostic inspection that records what each stage of disc recognition found. This
 * includes the kind, ISO 9660 and UDF signatures, root entries, BDMV and playlist findings, the
 * selected clips, resolved stream extents, whether wrapping succeeded and per-title summaries.
 * Inputs are synthetic images served by ProbeReader, fixture DVD and Blu-ray images, and a hybrid
 * image built with genisoimage. The last test checks that the verbose flag turns UDF logging on
 * only for that call.
 */
#include "engine/Disc/DiscInspector.h"
#include "engine/Disc/UDFReader.h"
#include "tests/engine/Disc/DiscTestReaders.h"
#include "tests/support/DiscFixtures.h"
#include "tests/support/DiscISOBuilder.h"
#include "tests/support/DiscStructWriter.h"
#include "tests/support/DiscUDFBuilder.h"
#include "tests/support/EngineLogCapture.h"

#include <gtest/gtest.h>

using namespace brisen;
using vezl::test::DiscUDFBuilder;
using vezl::test::ProbeReader;
namespace F = vezl::test::DiscFixtures;
namespace W = vezl::test::DiscStructWriter;
namespace fs = std::filesystem;
using Kind = DiscInspection::Kind;

namespace {
using Bytes = std::vector<uint8_t>;

// Inspects in-memory bytes through a ProbeReader instead of a file.
DiscInspection inspectBytes(Bytes bytes) { return DiscInspector::inspect(ProbeReader::over(std::move(bytes))); }

// Removes any earlier contents first, so each run starts from an empty directory.
fs::path scratch(const std::string& name)
{
    const fs::path p = fs::path(VEZL_BINARY_DIR) / "test-tmp" / "disc-inspector" / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}
} // namespace

TEST(DiscInspection, KindRawValues)
{
    // Every kind must survive a round trip through its raw string.
    for (Kind k : {Kind::notADisc, Kind::dvdVideo, Kind::bluRay, Kind::iso9660NoTitle, Kind::udfNoBDMV,
                   Kind::udfNoTitle, Kind::udfParseFailed})
        EXPECT_EQ(DiscInspection::kindFromRaw(DiscInspection::toRaw(k)), k);
    EXPECT_EQ(DiscInspection::toRaw(Kind::udfNoBDMV), "udfNoBDMV");
    // A string that is no raw name gives an empty result rather than a default kind.
    EXPECT_FALSE(DiscInspection::kindFromRaw("bluray"));
}

TEST(DiscInspector, FilesThatAreNoDiscs)
{
    // A path that cannot be opened yields a default-constructed inspection, not an error.
    EXPECT_EQ(DiscInspector::inspectDisc("/nonexistent/vezl/disc.iso", false), DiscInspection{});

    // Bytes filled with 0x47, the transport-stream sync byte, are not recognized as a disc.
    const DiscInspection plain = inspectBytes(Bytes(600'000, 0x47));
    EXPECT_EQ(plain.kind, Kind::notADisc);
    EXPECT_FALSE(plain.wrapRecognized);

    namespace B = vezl::test::DiscISOBuilder;
    // An ISO 9660 image whose root holds only its self and parent entries has the signature but no
    // title.
    const DiscInspection data =
        inspectBytes(B::image(30 * 2048, 2048, 20, 2048, {{20 * 2048, B::selfAndParent(20, 2048)}}));
    EXPECT_EQ(data.kind, Kind::iso9660NoTitle);
    EXPECT_TRUE(data.iso9660Signature);
    EXPECT_FALSE(data.udfAnchor);
    EXPECT_TRUE(data.dvdVOBFiles.empty());
}

TEST(DiscInspector, DVDImageBridgedWithUDF)
{
    const DiscInspection r = DiscInspector::inspectDisc(F::dvdVideo().image.string(), false);
    EXPECT_EQ(r.kind, Kind::dvdVideo);
    EXPECT_TRUE(r.iso9660Signature);
    EXPECT_TRUE(r.udfAnchor);
    EXPECT_TRUE(r.rootEntries.empty());
    EXPECT_FALSE(r.bdmvPresent);
    EXPECT_EQ(r.dvdVOBFiles.size(), 10u);
    EXPECT_TRUE(r.wrapRecognized);
    EXPECT_EQ(r.wrapFormatHint, "mpeg");
    // Summaries hold index, seconds and chapter starts in seconds. Title 0 is 180,000 ticks = 4 s
    // with a chapter at 90,000 = 2 s, and title 1 is 66,600 ticks = 1.48 s.
    EXPECT_EQ(r.titles, (std::vector<DiscInspection::TitleSummary>{{0, 4, {0, 2}}, {1, 1.48, {0}}}));
}

TEST(DiscInspector, BluRayImageReportsEveryStage)
{
    const auto& bd = F::bluRay();
    const fs::path s = bd.folder / "BDMV" / "STREAM";
    const DiscInspection r = DiscInspector::inspectDisc(bd.udf250.string(), false);
    EXPECT_EQ(r.kind, Kind::bluRay);
    EXPECT_FALSE(r.iso9660Signature);
    EXPECT_TRUE(r.udfAnchor);
    EXPECT_EQ(r.rootEntries, (std::vector<std::string>{"[D] BDMV", "[D] CERTIFICATE"}));
    EXPECT_TRUE(r.bdmvPresent);
    EXPECT_EQ(r.playlistFiles, (std::vector<std::string>{"00000.mpls", "00001.mpls", "00002.mpls"}));
    EXPECT_EQ(r.parsedPlaylists,
              (std::vector<DiscInspection::PlaylistSummary>{
                  {"00000.mpls", 1, 4}, {"00001.mpls", 2, 35}, {"00002.mpls", 1, 12}}));
    // Playlist 00001 is the longest (35 s), so its two clips are selected.
    EXPECT_EQ(r.selectedTitleClipIDs, (std::vector<std::string>{"00001", "00002"}));
    EXPECT_EQ(r.streamFiles, (std::vector<std::string>{"00001.m2ts", "00002.m2ts", "00003.m2ts"}));
    EXPECT_EQ(r.resolvedM2TSExtentCount, 2);
    // The resolved size is the two selected stream files added together; 00003.m2ts is not
    // counted.
    EXPECT_EQ(r.resolvedM2TSBytes, int64_t(fs::file_size(s / "00001.m2ts") + fs::file_size(s / "00002.m2ts")));
    EXPECT_TRUE(r.wrapRecognized);
    EXPECT_EQ(r.wrapFormatHint, "mpegts");
    // Three playlists parse, but only two titles appear: the 35 s one with a chapter at 20 s, and
    // the 12 s one with none.
    EXPECT_EQ(r.titles, (std::vector<DiscInspection::TitleSummary>{{0, 35, {0, 20}}, {1, 12, {}}}));
}

TEST(DiscInspector, UDFVolumesThatAreNoPlayableBluRay)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, Bytes>> files;
        Kind kind;
        std::vector<std::string> clips;
        size_t parsed;
    };
    const Bytes m2ts(4000, 0x47);
    // A valid playlist is padded to one byte over 8 MiB, so it is not parsed and nothing is
    // selected.
    Bytes huge = W::mpls({{"00001", 0, 900'000}});
    huge.resize(8 * 1024 * 1024 + 1, 0);
    // The lower-case directory does not count as BDMV. The playlist pointing at clip 00007 is
    // selected, but that clip has no stream file.
    const Case cases[] = {
        {"lower-case bdmv", {{"bdmv/STREAM/00001.m2ts", m2ts}}, Kind::udfNoBDMV, {}, 0},
        {"stream files missing",
         {{"BDMV/PLAYLIST/00001.mpls", W::mpls({{"00007", 0, 900'000}})}, {"BDMV/STREAM/00001.m2ts", m2ts}},
         Kind::udfNoTitle,
         {"00007"},
         1},
        {"playlist over 8 MiB",
         {{"BDMV/PLAYLIST/00001.mpls", huge}, {"BDMV/STREAM/00001.m2ts", m2ts}},
         Kind::udfNoTitle,
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiscUDFBuilder b;
        for (const auto& [path, bytes] : c.files) b.addFile(path, bytes);
        const DiscInspection r = inspectBytes(b.build().bytes);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.selectedTitleClipIDs, c.clips);
        EXPECT_EQ(r.parsedPlaylists.size(), c.parsed);
        EXPECT_EQ(r.resolvedM2TSExtentCount, 0);
        EXPECT_EQ(r.resolvedM2TSBytes, 0);
        EXPECT_FALSE(r.wrapRecognized);
        // The playlist listing is still reported when no title results.
        if (c.kind == Kind::udfNoTitle) {
            EXPECT_EQ(r.playlistFiles, std::vector<std::string>{"00001.mpls"});
        }
    }

    Bytes broken = DiscUDFBuilder().build().bytes;
    // Zeroing the first byte of sector 34 makes UDF parsing fail, and the error text is kept in
    // the result.
    broken[34 * 2048] = 0;
    const DiscInspection failed = inspectBytes(broken);
    EXPECT_EQ(failed.kind, Kind::udfParseFailed);
    EXPECT_EQ(failed.udfParseError, "malformed(\"no LVD\")");
}

TEST(DiscInspector, ISOWithoutTitleSetsIsExaminedAsUDF)
{
    // The tree has a VIDEO_TS.IFO but no VOBs, plus a BDMV stream file without playlists, and is
    // written with both ISO 9660 and UDF structures.
    const fs::path tree = scratch("hybrid") / "tree";
    fs::create_directories(tree / "VIDEO_TS");
    F::writeFile(tree / "VIDEO_TS" / "VIDEO_TS.IFO", W::vmgIFO({{1, 1, 1, 1}}, 1));
    fs::create_directories(tree / "BDMV" / "STREAM");
    F::writeFile(tree / "BDMV" / "STREAM" / "00001.m2ts", Bytes(3000, 0x47));
    const fs::path image = tree.parent_path() / "hybrid.iso";
    F::run("genisoimage -quiet -udf -o '" + image.string() + "' '" + tree.string() + "'");

    const DiscInspection r = DiscInspector::inspectDisc(image.string(), false);
    EXPECT_TRUE(r.iso9660Signature);
    EXPECT_TRUE(r.udfAnchor);
    // dvdVOBFiles lists what VIDEO_TS holds, the lone IFO included. With no title-set VOBs,
    // inspection moves on to UDF and finds BDMV but no title.
    EXPECT_EQ(r.dvdVOBFiles, std::vector<std::string>{"VIDEO_TS.IFO"});
    EXPECT_TRUE(r.bdmvPresent);
    EXPECT_EQ(r.kind, Kind::udfNoTitle);
}

TEST(DiscInspector, VerboseSwitchesUDFLinesOnForTheCallOnly)
{
    const auto image = F::bluRay().udf250.string();
    {
        vezl::test::EngineLogCapture log;
        // The flag is switched on beforehand, yet it reads false after the verbose call.
        UDFReader::diagnostics = true;
        DiscInspector::inspectDisc(image, true);
        EXPECT_FALSE(UDFReader::diagnostics);
        // The verbose call emits many UDF lines, and the non-verbose call below emits none.
        EXPECT_GT(log.matching("[udf] ").size(), 10u);
        EXPECT_TRUE(log.has("[disc] UDF anchor present; attempting Blu-ray BDMV"));
    }

    vezl::test::EngineLogCapture log;
    DiscInspector::inspectDisc(image, false);
    EXPECT_TRUE(log.matching("[udf] ").empty());
}

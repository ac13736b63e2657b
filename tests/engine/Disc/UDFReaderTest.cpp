/*
 * Checks UDFReader against small UDF images that DiscUDFBuilder builds, and against one mastered
 * image. Most tests take a built image and patch single bytes of its descriptors to hit edge cases
 * and damage. They then check either the listed names and read contents, or the exact DiscError
 * thrown by construction or by a later call. readEntry turns the reader's extents into a
 * concatenated read. fidAt walks a directory's identifier descriptors so patches land on the right
 * entry. UDFReader::diagnostics is a static switch, so the test that turns it on also turns it
 * off.
 */
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Disc/DiscError.h"
#include "engine/Disc/DiscReader.h"
#include "engine/Disc/UDFReader.h"
#include "engine/IO/FileIOReader.h"
#include "tests/engine/Disc/DiscTestReaders.h"
#include "tests/support/DiscFixtures.h"
#include "tests/support/DiscUDFBuilder.h"
#include "tests/support/EngineLogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

using namespace brisen;
using vezl::test::DiscUDFBuilder;
using vezl::test::errorOf;
using vezl::test::ProbeReader;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    // The i / 2048 term makes equal offsets in different sectors differ, so a sector read from the
    // wrong place shows up. With seed 2, byte 0 is 2 and byte 2048 is (14336 + 2 + 1) & 0xFF = 3.
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + seed + i / 2048);
    return b;
}

DiscUDFBuilder::Image sample(DiscUDFBuilder::Options o = {})
{
    DiscUDFBuilder b(o);
    b.addFile("BDMV/index.bdmv", pattern(100, 1));
    // Five full sectors plus 17 bytes, so the last extent ends partway through a sector.
    b.addFile("BDMV/STREAM/00001.m2ts", pattern(5 * 2048 + 17, 2));
    b.addFile("BDMV/STREAM/00002.m2ts", pattern(3000, 3));
    b.addDirectory("BDMV/PLAYLIST");
    b.addDirectory("CERTIFICATE");
    return b.build();
}

Bytes readEntry(const std::shared_ptr<IOReader>& source, const UDFReader& udf, const UDFEntry& e)
{
    std::vector<ConcatIOReader::Extent> parts;
    // Extents keep the reader's order, so readAll concatenates them in file order.
    for (const auto& x : udf.extents(e)) parts.push_back({x.offset, x.length});
    return DiscReader::readAll(source, parts);
}

UDFEntry find(const std::vector<UDFEntry>& entries, const std::string& name)
{
    for (const auto& e : entries)
        if (e.name == name) return e;
    // The failure does not stop the test, so an empty entry is returned and the test carries on.
    ADD_FAILURE() << "no entry " << name;
    return {};
}

std::vector<std::string> names(const std::vector<UDFEntry>& entries)
{
    std::vector<std::string> out;
    // The D:/F: prefix makes the kind of each entry part of the comparison, and vector equality
    // also checks the listing order.
    for (const auto& e : entries) out.push_back((e.isDir ? "D:" : "F:") + e.name);
    return out;
}

void put32(Bytes& b, size_t at, uint32_t v)
{
    // Little-endian, as UDF stores its fields; put16 below writes the same way.
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

void put16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// Byte offset of the n-th identifier descriptor (0 = the parent entry) of a directory.
size_t fidAt(const DiscUDFBuilder::Image& img, const std::string& dir, int n)
{
    // Each directory's data starts at a sector boundary, and entry 0 there is the parent entry.
    size_t off = size_t(img.directorySector.at(dir) * 2048);
    for (int i = 0; i < n; ++i)
        off += (38 + img.bytes[off + 19] + (img.bytes[off + 36] | img.bytes[off + 37] << 8) + 3) & ~size_t(3);
    return off;
}

} // namespace

TEST(UDFReader, ListsAndReadsFilesInEveryLayout)
{
    struct Case {
        const char* what;
        DiscUDFBuilder::Options options;
    };
    DiscUDFBuilder::Options physicalFE{
        .metadataPartition = false, .extendedFileEntries = false, .longADsForFiles = false};
    DiscUDFBuilder::Options physicalChains = physicalFE;
    // One-block extents with a few descriptors per entry force files across continuation extents.
    physicalChains.fileExtentBlocks = 1;
    physicalChains.adsPerEntry = 2;
    const Case cases[] = {
        {"metadata partition, extended entries", {}},
        {"metadata partition, plain entries", {.extendedFileEntries = false}},
        {"metadata file in 4 pieces with slack", {.metadataFileExtents = 4, .metadataExtentSlack = 2047}},
        {"metadata partition, extent chains", {.fileExtentBlocks = 1, .adsPerEntry = 3}},
        {"one partition, short descriptors", physicalFE},
        {"one partition, extent chains", physicalChains},
        {"UTF-16 names", {.utf16Names = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto img = sample(c.options);
        const auto source = ProbeReader::over(img.bytes);
        const UDFReader udf(source);
        // Listings come in the order entries were added, not sorted: STREAM was created through a
        // file path before PLAYLIST was added.
        EXPECT_EQ(names(udf.list({})), (std::vector<std::string>{"D:BDMV", "D:CERTIFICATE"}));
        EXPECT_EQ(names(udf.list({"BDMV"})), (std::vector<std::string>{"F:index.bdmv", "D:STREAM", "D:PLAYLIST"}));
        // An empty directory lists nothing rather than failing.
        EXPECT_TRUE(udf.list({"BDMV", "PLAYLIST"}).empty());
        const auto streams = udf.list({"BDMV", "STREAM"});
        EXPECT_EQ(readEntry(source, udf, find(streams, "00001.m2ts")), pattern(5 * 2048 + 17, 2));
        EXPECT_EQ(readEntry(source, udf, find(streams, "00002.m2ts")), pattern(3000, 3));
        EXPECT_EQ(readEntry(source, udf, find(udf.list({"BDMV"}), "index.bdmv")), pattern(100, 1));
    }
}

TEST(UDFReader, ContinuationChainsAreFollowedSixteenLevelsDeep)
{
    DiscUDFBuilder b({.fileExtentBlocks = 1, .adsPerEntry = 1});
    b.addFile("LONG.BIN", pattern(20 * 2048, 9));
    const auto img = b.build();
    const auto source = ProbeReader::over(img.bytes);
    const UDFReader udf(source);
    const auto exts = udf.extents(find(udf.list({}), "LONG.BIN"));
    // The entry's own extent plus sixteen continuations gives 17 extents. The last 3 of the 20
    // blocks are dropped without an error.
    ASSERT_EQ(exts.size(), 17u);
    const Bytes all = pattern(20 * 2048, 9);
    EXPECT_EQ(readEntry(source, udf, find(udf.list({}), "LONG.BIN")), Bytes(all.begin(), all.begin() + 17 * 2048));
}

TEST(UDFReader, PathLookupIsExactAndNeedsDirectories)
{
    const auto img = sample();
    const UDFReader udf(ProbeReader::over(img.bytes));
    // Lookup is case-sensitive, and the error names the component that failed.
    EXPECT_EQ(errorOf([&] { udf.list({"bdmv"}); }), DiscError::directoryNotFound("bdmv"));
    // A file in the middle of a path counts as a missing directory.
    EXPECT_EQ(errorOf([&] { udf.list({"BDMV", "index.bdmv"}); }), DiscError::directoryNotFound("index.bdmv"));
}

TEST(UDFReader, IdentifierDescriptorsEdgeCases)
{
    auto img = sample();
    // BDMV lists index.bdmv, STREAM, PLAYLIST: mark index.bdmv deleted, give PLAYLIST no name.
    img.bytes[fidAt(img, "BDMV", 1) + 18] |= 0x04;
    // An identifier length of 0 leaves the entry nameless, and it is dropped.
    img.bytes[fidAt(img, "BDMV", 3) + 19] = 0;
    // Root lists BDMV then CERTIFICATE: a foreign tag in place of CERTIFICATE's descriptor.
    put16(img.bytes, fidAt(img, "", 2), 9);
    const UDFReader udf(ProbeReader::over(img.bytes));
    EXPECT_EQ(names(udf.list({"BDMV"})), (std::vector<std::string>{"F:index.bdmv", "D:STREAM"}));
    EXPECT_EQ(names(udf.list({})), (std::vector<std::string>{"D:BDMV"}));

    auto code8 = sample({.utf16Names = true});
    // Byte 38 is the compression code at the start of the identifier. With 8, the UTF-16 bytes are
    // taken one per character, zeros included.
    code8.bytes[fidAt(code8, "", 1) + 38] = 8; // same bytes, read as UTF-8
    EXPECT_EQ(UDFReader(ProbeReader::over(code8.bytes)).list({})[0].name, std::string("\0B\0D\0M\0V", 8));
}

TEST(UDFReader, DirectoryLoopsOnlyGoAsDeepAsThePath)
{
    auto img = sample();
    // BDMV/STREAM's descriptor points back at the root's file entry.
    put32(img.bytes, fidAt(img, "BDMV", 2) + 24, uint32_t(img.entryBlock.at("")));
    const auto source = ProbeReader::over(img.bytes);
    const UDFReader udf(source);
    // Each path component is looked up once, so a loop on disk costs only as many steps as the
    // path has components.
    EXPECT_EQ(names(udf.list({"BDMV", "STREAM", "BDMV", "STREAM", "BDMV"})),
              (std::vector<std::string>{"F:index.bdmv", "D:STREAM", "D:PLAYLIST"}));
    EXPECT_FALSE(DiscReader::wrap(source));
}

TEST(UDFReader, VolumeStructureRules)
{
    const auto img = sample();
    {
        // A later logical volume descriptor replaces an earlier one.
        Bytes b = img.bytes;
        // Sector 34 holds the logical volume descriptor, and the copy lands later in the sequence,
        // which starts at sector 32.
        std::memcpy(b.data() + 37 * 2048, b.data() + 34 * 2048, 2048);
        // Offset 252 is the block of the file set descriptor, so only the copy at 37 still leads
        // to a valid file set.
        put32(b, 34 * 2048 + 252, 1); // the first one points its file set at the terminator
        EXPECT_EQ(UDFReader(ProbeReader::over(b)).list({}).size(), 2u);
        put32(b, 37 * 2048 + 252, 1);
        // With both copies broken, construction fails.
        EXPECT_EQ(errorOf([&] { UDFReader r(ProbeReader::over(b)); }), DiscError::malformed("no FSD"));
    }
    {
        // A sequence length of 0 still reads one sector at its location.
        Bytes b = img.bytes;
        // In the anchor at sector 256, offset 16 is the main sequence length and offset 20 its
        // start. At sector 34 only the volume descriptor is read, so no partition is known.
        put32(b, 256 * 2048 + 16, 0);
        put32(b, 256 * 2048 + 20, 34);
        EXPECT_EQ(errorOf([&] { UDFReader r(ProbeReader::over(b)); }),
                  DiscError::malformed("metadata block 0 out of range"));
        // At sector 33 only the partition descriptor is read.
        put32(b, 256 * 2048 + 20, 33);
        EXPECT_EQ(errorOf([&] { UDFReader r(ProbeReader::over(b)); }), DiscError::malformed("no LVD"));
    }
    {
        // An absurd sequence length reads no more than 256 sectors.
        Bytes b = img.bytes;
        put32(b, 256 * 2048 + 16, 0xFFFFFFFF);
        const auto source = ProbeReader::over(b);
        EXPECT_EQ(UDFReader(source).list({}).size(), 2u);
        // The sequence is clamped to kMaxSequenceSectors, and the 16 extra sectors leave room for
        // the other reads made by construction and by the listing.
        EXPECT_LE(source->bytesRead, (UDFReader::kMaxSequenceSectors + 16) * 2048);
    }
}

TEST(UDFReader, DamagedVolumesGiveDiscErrors)
{
    const auto img = sample();
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        std::function<void(const UDFReader&)> use;
        DiscError expected;
    };
    const auto listAll = [](const UDFReader& u) { u.list({"BDMV", "STREAM"}); };
    const auto extentsOfFirstStream = [](const UDFReader& u) { u.extents(u.list({"BDMV", "STREAM"})[0]); };
    // Index 1 skips the parent entry and gives the first stream's descriptor.
    const size_t streamFid = fidAt(img, "BDMV/STREAM", 1);
    const int64_t streamSector = img.entrySector.at("BDMV/STREAM");
    const int64_t rootData = img.directorySector.at("");
    const Case cases[] = {
        {"anchor tag", [](Bytes& b) { b[256 * 2048] = 3; }, nullptr, DiscError::notUDF()},
        {"no LVD", [](Bytes& b) { b[34 * 2048] = 9; }, nullptr, DiscError::malformed("no LVD")},
        {"file set tag", [&](Bytes& b) { b[size_t(img.fsdSector * 2048)] = 7; }, nullptr,
         DiscError::malformed("no FSD")},
        {"truncated image", [&](Bytes& b) { b.resize(size_t(rootData * 2048 + 100)); }, listAll,
         DiscError::malformed("short read at sector " + std::to_string(rootData))},
        {"file entry tag", [&](Bytes& b) { put16(b, size_t(streamSector * 2048), 0); }, listAll,
         DiscError::malformed("not a file entry @" + std::to_string(streamSector) + ": tag 0")},
        {"partition reference", [&](Bytes& b) { put16(b, streamFid + 28, 5); }, extentsOfFirstStream,
         DiscError::malformed("partRef 5")},
        {"metadata block", [&](Bytes& b) { put32(b, streamFid + 24, uint32_t(img.metadataBlocks)); },
         extentsOfFirstStream,
         DiscError::malformed("metadata block " + std::to_string(img.metadataBlocks) + " out of range")},
        {"metadata partition without descriptor", [](Bytes& b) { put16(b, 33 * 2048 + 22, 4); }, nullptr,
         DiscError::malformed("metadata block 0 out of range")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = img.bytes;
        c.damage(b);
        EXPECT_EQ(errorOf([&] {
                      UDFReader udf(ProbeReader::over(b));
                      // A null use means construction alone must throw the expected error.
                      if (c.use) c.use(udf);
                  }),
                  c.expected);
    }

    Bytes physical = sample({.metadataPartition = false}).bytes;
    // The same damage on the single-partition layout fails on the physical partition instead.
    put16(physical, 33 * 2048 + 22, 4);
    EXPECT_EQ(errorOf([&] { UDFReader r(ProbeReader::over(physical)); }), DiscError::malformed("phys part"));
}

TEST(UDFReader, DirectoriesAreReadUpToEightMegabytes)
{
    DiscUDFBuilder b;
    b.addDirectory("BIG");
    auto img = b.build();
    const size_t adLength = size_t(img.entrySector.at("BIG") * 2048 + 216);
    // 4200 zero sectors keep an 8 MiB directory (4096 sectors) inside the image. Zero bytes hold
    // no descriptors, so the listing is empty.
    img.bytes.resize(img.bytes.size() + 4200 * 2048, 0);
    put32(img.bytes, adLength, 8'388'608);
    EXPECT_TRUE(UDFReader(ProbeReader::over(img.bytes)).list({"BIG"}).empty());
    // One byte over the 8,388,608 limit is refused before anything is read.
    put32(img.bytes, adLength, 8'388'609);
    EXPECT_EQ(errorOf([&] { UDFReader(ProbeReader::over(img.bytes)).list({"BIG"}); }),
              DiscError::malformed("directory too large"));
}

TEST(UDFReader, DiagnosticLinesDescribeTheVolume)
{
    vezl::test::EngineLogCapture log;
    // The flag is static and shared by all readers, so it is reset before any expectation runs.
    UDFReader::diagnostics = true;
    const auto img = sample({.metadataFileExtents = 1});
    UDFReader udf(ProbeReader::over(img.bytes));
    udf.list({});
    UDFReader::diagnostics = false;
    // 32768 bytes is 16 sectors of 2048.
    EXPECT_TRUE(log.has("[udf] vds loc=32 len=32768 sectors=16"));
    EXPECT_TRUE(log.has("[udf] physPartStart=[0: 288]"));
    EXPECT_TRUE(log.has("[udf] partMaps=[\"phys(0)\", \"meta(phys=0,fileBlk=0)\"]"));
    EXPECT_TRUE(log.has("[udf] metaExtents=[(290, " + std::to_string(img.metadataBlocks) + ")]"));
    EXPECT_TRUE(log.has("[udf] fsd block=0 partRef=1"));
    EXPECT_TRUE(log.has("[udf] fsd resolved sector=290 tag=256"));
    EXPECT_TRUE(log.has("[udf] root block=2 partRef=1"));
    EXPECT_TRUE(log.has("[udf] FE @288: tag=266 adType=0 lEA=0 lAD=8 exts=[\"(blk:2,len:" +
                        std::to_string(img.metadataBlocks * 2048) + ",ref:-)\"]"));
    const size_t before = log.lines().size();
    udf.list({});
    EXPECT_EQ(log.lines().size(), before); // off again
}

TEST(UDFReader, ReadsAMasteredUDF102Image)
{
    const auto& bd = vezl::test::DiscFixtures::bluRay();
    const auto file = FileIOReader::open(bd.udf102.string());
    ASSERT_TRUE(file);
    const UDFReader udf(file);
    const auto streams = udf.list({"BDMV", "STREAM"});
    ASSERT_EQ(streams.size(), 3u);
    for (const UDFEntry& e : streams)
        EXPECT_EQ(readEntry(file, udf, e), vezl::test::DiscFixtures::readFile(bd.folder / "BDMV" / "STREAM" / e.name))
            << e.name;
}

/*
 * Tests directory listing in ISO 9660 images built in memory by DiscISOBuilder, and in one
 * mastered DVD image. imageWith places the root directory at LBA 20 and VIDEO_TS at 21, so most
 * tests supply only the records inside VIDEO_TS. ProbeReader wraps the bytes so a test can count
 * bytes read or make seeks and reads fail. errorOf catches the DiscError thrown, so it can be
 * compared as a value.
 */
#include "engine/Disc/DiscError.h"
#include "engine/Disc/ISO9660Reader.h"
#include "engine/Disc/DiscReader.h"
#include "engine/IO/FileIOReader.h"
#include "tests/engine/Disc/DiscTestReaders.h"
#include "tests/support/DiscFixtures.h"
#include "tests/support/DiscISOBuilder.h"

#include <gtest/gtest.h>

using namespace brisen;
using vezl::test::errorOf;
using vezl::test::ProbeReader;
namespace B = vezl::test::DiscISOBuilder;

namespace {

using Bytes = std::vector<uint8_t>;

// Root at LBA 20 holding VIDEO_TS (LBA 21) and a file; VIDEO_TS holds `videoTS` after its
// self and parent records.
Bytes imageWith(const Bytes& videoTS, uint32_t videoTSLength = 2048, uint16_t blockSize = 2048,
                uint8_t descriptorType = 1, size_t size = 40 * 2048)
{
    // A block size of 0 is laid out as 2048, the size the reader is expected to fall back to.
    const int64_t unit = blockSize ? blockSize : 2048;
    const Bytes root = B::cat({B::selfAndParent(20, 2048), B::record("README.TXT;1", 30, 10, false),
                               B::record("VIDEO_TS", 21, videoTSLength, true)});
    const Bytes dir = B::cat({B::selfAndParent(21, videoTSLength), videoTS});
    // Each directory goes at its LBA times the block size, in an image of 40 blocks of 2048 by
    // default.
    return B::image(size, blockSize, 20, 2048, {{size_t(20 * unit), root}, {size_t(21 * unit), dir}}, descriptorType);
}

std::vector<DiscFile> listVideoTS(const Bytes& image)
{
    ISO9660Reader reader(ProbeReader::over(image));
    return reader.list("VIDEO_TS");
}

} // namespace

TEST(ISO9660Reader, ListsPlainFilesInRecordOrderWithoutVersions)
{
    // SUBDIR is a directory and is left out. The ";1" versions are cut, which leaves "NOEXT." with
    // its dot.
    const Bytes records = B::cat({B::record("VTS_01_1.VOB;1", 100, 5000, false), B::record("SUBDIR", 30, 2048, true),
                                  B::record("NOEXT.;1", 101, 7, false), B::record("A", 102, 1, false)});
    EXPECT_EQ(listVideoTS(imageWith(records)),
              (std::vector<DiscFile>{{"VTS_01_1.VOB", 100, 5000}, {"NOEXT.", 101, 7}, {"A", 102, 1}}));
}

TEST(ISO9660Reader, RecordsContinueInTheNextBlockAfterAZeroLength)
{
    // Block 0 holds only the self and parent records; its rest is zero padding.
    const Bytes second = B::cat({B::record("X.VOB;1", 5, 1, false), B::record("Y.VOB;1", 6, 2, false)});
    // A 4096-byte VIDEO_TS spans blocks 21 and 22, so records copied to 22 × 2048 follow the zero
    // padding of block 21.
    Bytes image = imageWith({}, 4096);
    std::copy(second.begin(), second.end(), image.begin() + 22 * 2048);
    EXPECT_EQ(listVideoTS(image), (std::vector<DiscFile>{{"X.VOB", 5, 1}, {"Y.VOB", 6, 2}}));
}

TEST(ISO9660Reader, ListingStopsAtABadRecord)
{
    // B is built with an extra argument that makes it a bad record. The listing keeps A and stops
    // there, so C is dropped.
    const Bytes records = B::cat(
        {B::record("A.VOB;1", 1, 1, false), B::record("B.VOB;1", 2, 2, false, 33), B::record("C.VOB;1", 3, 3, false)});
    EXPECT_EQ(listVideoTS(imageWith(records)), (std::vector<DiscFile>{{"A.VOB", 1, 1}}));
    // A VIDEO_TS holding only a subdirectory lists nothing.
    EXPECT_TRUE(listVideoTS(imageWith(B::cat({B::record("ONLY", 30, 2048, true)}))).empty());
}

TEST(ISO9660Reader, SourceEndingInsideTheDirectoryKeepsWholeRecords)
{
    const Bytes records = B::cat({B::record("A.VOB;1", 1, 1, false), B::record("B.VOB;1", 2, 2, false)});
    Bytes image = imageWith(records);
    // The records start after the self and parent records, 68 bytes into block 21. The cut falls 5
    // bytes before their end, so B is incomplete and only A is listed.
    image.resize(21 * 2048 + 68 + records.size() - 5);
    EXPECT_EQ(listVideoTS(image), (std::vector<DiscFile>{{"A.VOB", 1, 1}}));
}

TEST(ISO9660Reader, BlockSizeAndDescriptorType)
{
    struct Case {
        uint16_t blockSize;
        uint8_t descriptorType;
        int64_t expected;
    };
    // Every case must still list F.VOB. A zero block size reads as 2048, 512 is used as given, and
    // descriptor types 0 and 2 do not stop the listing.
    for (const Case c : {Case{0, 1, 2048}, Case{512, 1, 512}, Case{2048, 0, 2048}, Case{2048, 2, 2048}}) {
        const Bytes image = imageWith(B::record("F.VOB;1", 9, 9, false), 2048, c.blockSize, c.descriptorType);
        ISO9660Reader reader(ProbeReader::over(image));
        EXPECT_EQ(reader.sectorSize(), c.expected);
        EXPECT_EQ(reader.list("VIDEO_TS"), (std::vector<DiscFile>{{"F.VOB", 9, 9}})) << c.blockSize;
    }
}

TEST(ISO9660Reader, NamesCompareExactlyUpToCanonicalEquivalence)
{
    // Directory names are matched case-sensitively, so lower-case video_ts is not found.
    const Bytes composed = imageWith({});
    EXPECT_EQ(errorOf([&] { ISO9660Reader(ProbeReader::over(composed)).list("video_ts"); }),
              DiscError::directoryNotFound("video_ts"));

    // The root holds the directory name in composed form, and the lookup below uses the decomposed
    // form.
    const Bytes root = B::cat({B::selfAndParent(20, 2048), B::record("CAF\xC3\x89", 21, 2048, true)});
    const Bytes dir = B::cat({B::selfAndParent(21, 2048), B::record("Z;1", 3, 4, false)});
    const Bytes image = B::image(30 * 2048, 2048, 20, 2048, {{20 * 2048, root}, {21 * 2048, dir}});
    ISO9660Reader reader(ProbeReader::over(image));
    EXPECT_EQ(reader.list("CAFE\xCC\x81").size(), 1u); // decomposed form of the same name
}

TEST(ISO9660Reader, DamagedImagesGiveDiscErrors)
{
    const Bytes good = imageWith(B::record("F.VOB;1", 9, 9, false));
    Bytes noRoot = good;
    // Zeroes the 8 length bytes of the root directory record, found at offset 156 of the
    // descriptor in block 16 plus 10, which the reader reports as an empty root.
    std::fill_n(noRoot.begin() + 16 * 2048 + 156 + 10, 8, 0);
    // VIDEO_TS claims an extent of 0x7FFFFFFF bytes.
    Bytes hugeDir = imageWith({}, 0x7FFFFFFF);
    Bytes notCD = good;
    // Spoils the standard identifier of the descriptor in block 16.
    notCD[16 * 2048 + 3] = 'X';

    // An image cut 189 bytes into block 16 (32768 = 16 × 2048) is too short to be taken as ISO
    // 9660.
    EXPECT_EQ(errorOf([&] { ISO9660Reader r(ProbeReader::over(Bytes(good.begin(), good.begin() + 32768 + 189))); }),
              DiscError::notISO9660());
    EXPECT_EQ(errorOf([&] { ISO9660Reader r(ProbeReader::over(notCD)); }), DiscError::notISO9660());
    EXPECT_EQ(errorOf([&] { ISO9660Reader r(ProbeReader::over(noRoot)); }),
              DiscError::malformed("empty root directory"));

    auto huge = ProbeReader::over(hugeDir);
    EXPECT_EQ(errorOf([&] { ISO9660Reader(huge).list("VIDEO_TS"); }),
              DiscError::malformed("directory extent too large: 2147483647"));
    // The size is refused before the extent is read, so under 64 KiB is read in all.
    EXPECT_LT(huge->bytesRead, 64 * 1024);

    auto seeks = ProbeReader::over(good);
    seeks->failSeeks = true;
    // The first seek, to block 16 at 32768, already fails.
    EXPECT_EQ(errorOf([&] { ISO9660Reader r(seeks); }), DiscError::malformed("seek failed at 32768"));

    auto reads = ProbeReader::over(good);
    reads->failFrom = 21 * 2048;
    reads->failTo = 22 * 2048;
    // Reads within VIDEO_TS's block 21 fail, and 21 × 2048 = 43008.
    EXPECT_EQ(errorOf([&] { ISO9660Reader(reads).list("VIDEO_TS"); }), DiscError::malformed("read error at 43008"));
}

TEST(ISO9660Reader, ListsTheFilesOfAMasteredDVDImage)
{
    const auto& dvd = vezl::test::DiscFixtures::dvdVideo();
    const auto file = FileIOReader::open(dvd.image.string());
    ASSERT_TRUE(file);
    ISO9660Reader reader(file);
    const auto files = reader.list("VIDEO_TS");
    ASSERT_GE(files.size(), 10u);
    for (const DiscFile& f : files) {
        const Bytes expected = vezl::test::DiscFixtures::readFile(dvd.folder / "VIDEO_TS" / f.name);
        ASSERT_EQ(f.length, int64_t(expected.size())) << f.name;
        // Each file's sectors, read from startSector × sectorSize, must hold the same bytes as the
        // file of that name in the DVD folder.
        EXPECT_EQ(DiscReader::readAll(file, {{f.startSector * reader.sectorSize(), f.length}}), expected) << f.name;
    }
}

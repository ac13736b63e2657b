/*
 * Checks the file-backed reader against real files in a temporary directory made for each test.
 * open returns null when the path cannot be opened. Reads return a count, 0 at the end or -1 when
 * refused. The later cases change the file on disk after opening, by removing, cutting or growing
 * it. An open reader keeps the size it recorded at open, while makeIndependentReader gives a
 * reader that sees the current size and has its own position.
 */
#include "engine/IO/FileIOReader.h"
#include "tests/engine/IO/SeekTable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

using brisen::FileIOReader;
using brisen::IOReader;

namespace {

class FileIOReaderTest : public ::testing::Test {
protected:
    // Writes size bytes of i % 251 and returns the path. For files of up to 251 bytes each byte
    // equals its offset, which the value checks below rely on.
    std::string makeFile(const std::string& name, size_t size)
    {
        const std::string path = QDir(dir.path()).filePath(QString::fromStdString(name)).toStdString();
        std::ofstream out(path, std::ios::binary);
        for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(i % 251));
        return path;
    }
    // QTemporaryDir removes the directory and everything made in it when the fixture is destroyed.
    QTemporaryDir dir;
};

} // namespace

TEST_F(FileIOReaderTest, ReadsSizeAndEnd)
{
    const auto path = makeFile("ten.bin", 10);
    auto r = FileIOReader::open(path);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->url(), path);
    uint8_t buf[16];
    EXPECT_EQ(r->seek(0, IOReader::kSeekSize), 10);
    EXPECT_EQ(r->read(buf, 4), 4);
    EXPECT_EQ(buf[3], 3);
    EXPECT_EQ(r->read(buf, 16), 6);
    EXPECT_EQ(buf[0], 4);
    EXPECT_EQ(r->read(buf, 16), 0);
    EXPECT_EQ(r->read(nullptr, 4), -1);
    EXPECT_EQ(r->read(buf, 0), -1);
}

TEST_F(FileIOReaderTest, SeekTable)
{
    const auto path = makeFile("hundred.bin", 100);
    // Rows read as in the data reader test, with a fresh file opened for each row. With size 100,
    // a position past the end is kept as given, so kSeekEnd 100 gives 200. kSeekEnd -101 gives -1
    // and fails. 100 plus INT64_MAX is refused, not clamped.
    vezl::test::expectSeeks([&] { return FileIOReader::open(path); },
                            {
                                {0, 200, IOReader::kSeekSet, 200, 200}, // past the end is not clamped
                                {10, 5, IOReader::kSeekCur, 15, 15},
                                {10, -11, IOReader::kSeekCur, -1, 10},
                                {0, -1, IOReader::kSeekEnd, 99, 99},
                                {0, 100, IOReader::kSeekEnd, 200, 200},
                                {7, -101, IOReader::kSeekEnd, -1, 7},
                                {7, 0, IOReader::kSeekForce, -1, 7},
                                {7, 0, IOReader::kSeekSet | IOReader::kSeekForce, -1, 7},
                                {7, 0, 5, -1, 7},
                                {7, INT64_MAX, IOReader::kSeekEnd, -1, 7},
                            });
}

TEST_F(FileIOReaderTest, SeekPastTheEndThenReadGivesEnd)
{
    auto r = FileIOReader::open(makeFile("f.bin", 50));
    ASSERT_NE(r, nullptr);
    // Seeking to 150 in a 50-byte file succeeds, but a read there finds the end. After moving back
    // to 48, only 2 bytes remain.
    EXPECT_EQ(r->seek(150, IOReader::kSeekSet), 150);
    uint8_t buf[8];
    EXPECT_EQ(r->read(buf, 8), 0);
    EXPECT_EQ(r->seek(48, IOReader::kSeekSet), 48);
    EXPECT_EQ(r->read(buf, 8), 2);
}

TEST_F(FileIOReaderTest, MissingFileAndUnreadablePaths)
{
    EXPECT_EQ(FileIOReader::open(QDir(dir.path()).filePath("absent.mkv").toStdString()), nullptr);
    EXPECT_EQ(FileIOReader::open(""), nullptr);

    // A directory opens on Linux but is no byte source: reads fail instead of crashing.
    auto d = FileIOReader::open(dir.path().toStdString());
    ASSERT_NE(d, nullptr);
    uint8_t buf[4];
    EXPECT_EQ(d->read(buf, 4), -1);
}

// A file removed while open stays readable through the open handle; a second reader can no
// longer be made.
TEST_F(FileIOReaderTest, VanishedFile)
{
    const auto path = makeFile("gone.bin", 1000);
    auto r = FileIOReader::open(path);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(std::filesystem::remove(path));
    EXPECT_EQ(r->makeIndependentReader(), nullptr);
    std::vector<uint8_t> buf(2000);
    // The read of 2000 returns the 1000 bytes the file held, then the next read returns 0.
    EXPECT_EQ(r->read(buf.data(), 2000), 1000);
    EXPECT_EQ(r->read(buf.data(), 2000), 0);
}

// A file cut short after opening: the recorded size stays, reads end at the new end.
TEST_F(FileIOReaderTest, TruncatedFileEndsEarly)
{
    const auto path = makeFile("cut.bin", 1000);
    auto r = FileIOReader::open(path);
    ASSERT_NE(r, nullptr);
    std::filesystem::resize_file(path, 100);
    // Size still reports 1000 after the cut to 100, and the seek to 500 is accepted, but nothing
    // lies there to read.
    EXPECT_EQ(r->seek(0, IOReader::kSeekSize), 1000);
    EXPECT_EQ(r->seek(500, IOReader::kSeekSet), 500);
    uint8_t buf[64];
    EXPECT_EQ(r->read(buf, 64), 0);
}

TEST_F(FileIOReaderTest, CloseEndsReads)
{
    auto r = FileIOReader::open(makeFile("c.bin", 10));
    ASSERT_NE(r, nullptr);
    r->close();
    // A second close does no harm. After close, reads and seeks that set a position fail, but the
    // size query still answers 10.
    r->close();
    uint8_t buf[4];
    EXPECT_EQ(r->read(buf, 4), -1);
    EXPECT_EQ(r->seek(0, IOReader::kSeekSet), -1);
    EXPECT_EQ(r->seek(0, IOReader::kSeekSize), 10);
}

TEST_F(FileIOReaderTest, IndependentReaderHasItsOwnPositionAndFreshSize)
{
    const auto path = makeFile("i.bin", 100);
    auto a = FileIOReader::open(path);
    ASSERT_NE(a, nullptr);
    uint8_t buf[10];
    // a has read 10 bytes when the file grows by 20 to 120. b, opened afterwards, sees 120 and
    // starts at byte 0. a keeps 100 and reads on from byte 10.
    ASSERT_EQ(a->read(buf, 10), 10);
    {
        std::ofstream grow(path, std::ios::binary | std::ios::app);
        grow << std::string(20, 'z');
    }
    auto b = a->makeIndependentReader();
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b.get(), a.get());
    EXPECT_EQ(b->seek(0, IOReader::kSeekSize), 120);
    EXPECT_EQ(a->seek(0, IOReader::kSeekSize), 100);
    EXPECT_EQ(b->read(buf, 1), 1);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(a->read(buf, 1), 1);
    EXPECT_EQ(buf[0], 10);
    a->close();
    EXPECT_EQ(b->read(buf, 1), 1) << "closing one leaves the other open";
}

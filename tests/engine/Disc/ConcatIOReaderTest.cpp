/*
 * Tests a reader that presents a list of (offset, length) extents of a base reader as one
 * contiguous stream. The checks cover every seek mode, including clamping and rejected targets,
 * and reads that cross extents at every position. They also cover partial results when the base
 * fails or runs short, and that cancel and independent readers reach the base. ProbeReader serves
 * a byte vector and can be told to fail reads in a range or fail seeks.
 */
#include "engine/Disc/ConcatIOReader.h"
#include "engine/IO/FileIOReader.h"
#include "tests/engine/Disc/DiscTestReaders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>

using namespace brisen;
using vezl::test::ProbeReader;

namespace {
// Byte i is i mod 251, so neighbouring positions hold different values and a read from the wrong
// offset shows up as a mismatch.
std::vector<uint8_t> counting(size_t n)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i % 251);
    return b;
}
} // namespace

TEST(ConcatIOReader, ReadsAndSeeksOverTwoExtents)
{
    const auto source = counting(1000);
    // 10 bytes from offset 100 followed by 5 from offset 500, giving a 15-byte stream.
    ConcatIOReader r(ProbeReader::over(source), {{100, 10}, {500, 5}});
    EXPECT_EQ(r.seek(0, IOReader::kSeekSize), 15);
    uint8_t buf[32] = {};
    // 12 bytes are the whole first extent plus the first 2 bytes of the second.
    ASSERT_EQ(r.read(buf, 12), 12);
    std::vector<uint8_t> expected(source.begin() + 100, source.begin() + 110);
    expected.insert(expected.end(), source.begin() + 500, source.begin() + 502);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 12), expected);
    EXPECT_EQ(r.seek(0, IOReader::kSeekCur), 12);
    // 15 − 3 = 12.
    EXPECT_EQ(r.seek(-3, IOReader::kSeekEnd), 12);
    // A target past the end clamps to the length, and a read there returns 0 rather than −1.
    EXPECT_EQ(r.seek(20, IOReader::kSeekSet), 15);
    EXPECT_EQ(r.read(buf, 4), 0);
    // A negative target fails and leaves the position at 15.
    EXPECT_EQ(r.seek(-1, IOReader::kSeekSet), -1);
    EXPECT_EQ(r.seek(0, IOReader::kSeekCur), 15);
    // An unknown whence value, or kSeekForce combined with a mode, is rejected.
    EXPECT_EQ(r.seek(0, 3), -1);
    EXPECT_EQ(r.seek(0, IOReader::kSeekSet | IOReader::kSeekForce), -1);
    // A zero length or a null buffer is an error (−1), not an empty read.
    EXPECT_EQ(r.read(buf, 0), -1);
    EXPECT_EQ(r.read(nullptr, 4), -1);
}

TEST(ConcatIOReader, EveryPositionAndLengthMatchesTheConcatenation)
{
    const auto source = counting(4096);
    // Offsets run out of order. The list includes a zero-length extent, single-byte extents and
    // one ending exactly at the source's last byte (4090 + 6 = 4096).
    const std::vector<ConcatIOReader::Extent> extents{{3000, 7}, {10, 0}, {0, 1}, {2000, 300}, {100, 1}, {4090, 6}};
    std::vector<uint8_t> joined;
    for (const auto& e : extents)
        joined.insert(joined.end(), source.begin() + e.offset, source.begin() + e.offset + e.length);
    ConcatIOReader r(ProbeReader::over(source), extents);
    ASSERT_EQ(r.totalLength(), int64_t(joined.size()));
    // Starts step by 3 up to and including the end. Sizes 301 and 400 are longer than any extent,
    // so they must span several.
    for (size_t at = 0; at <= joined.size(); at += 3) {
        for (int32_t size : {1, 2, 7, 8, 301, 400}) {
            ASSERT_EQ(r.seek(int64_t(at), IOReader::kSeekSet), int64_t(at));
            std::vector<uint8_t> buf(static_cast<size_t>(size));
            const int32_t n = r.read(buf.data(), size);
            const int32_t want = int32_t(std::min<size_t>(size_t(size), joined.size() - at));
            ASSERT_EQ(n, want) << at << " " << size;
            EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + n, joined.begin() + int64_t(at))) << at << " " << size;
            EXPECT_EQ(r.seek(0, IOReader::kSeekCur), int64_t(at) + n);
        }
    }
}

TEST(ConcatIOReader, FailingBaseReturnsTheFinishedExtentsAndResumesThere)
{
    const auto base = ProbeReader::over(counting(1000));
    ConcatIOReader r(base, {{100, 10}, {500, 5}});
    base->failFrom = 500;
    base->failTo = 505;
    uint8_t buf[16];
    // The first extent (source 100..109) succeeds and the second fails, so the read returns the 10
    // finished bytes and the position moves to 10.
    EXPECT_EQ(r.read(buf, 15), 10);
    EXPECT_EQ(r.seek(0, IOReader::kSeekCur), 10);
    // A read that finishes nothing returns −1 and leaves the position where it was.
    EXPECT_EQ(r.read(buf, 5), -1);
    EXPECT_EQ(r.seek(0, IOReader::kSeekCur), 10);
    base->failFrom = -1;
    ASSERT_EQ(r.read(buf, 5), 5);
    // Position 10 maps to source offset 500, whose byte is 500 mod 251 = 249.
    EXPECT_EQ(buf[0], uint8_t(500 % 251));

    const auto seeks = ProbeReader::over(counting(1000));
    // With base seeks failing, even the first read fails, because each extent starts with a seek.
    seeks->failSeeks = true;
    ConcatIOReader s(seeks, {{0, 10}});
    EXPECT_EQ(s.read(buf, 5), -1);
}

TEST(ConcatIOReader, ShortSourceEndsTheReadWithWhatArrived)
{
    // The first extent asks for 90..109 of a 100-byte source. Only 10 bytes arrive, and the read
    // stops there instead of going on to the next extent.
    ConcatIOReader r(ProbeReader::over(counting(100)), {{90, 20}, {0, 5}});
    uint8_t buf[32];
    EXPECT_EQ(r.read(buf, 25), 10);
    EXPECT_EQ(r.seek(0, IOReader::kSeekCur), 10);
}

TEST(ConcatIOReader, ForwardsCancelAndMakesIndependentReaders)
{
    const auto probe = ProbeReader::over(counting(100));
    ConcatIOReader r(probe, {{10, 5}});
    r.cancel();
    EXPECT_EQ(probe->cancels, 1);
    EXPECT_EQ(r.makeIndependentReader(), nullptr); // memory readers cannot be read twice

    // VEZL_BINARY_DIR is the build directory, so the scratch file stays out of the source tree.
    const auto path = std::string(VEZL_BINARY_DIR) + "/test-tmp/concat-independent.bin";
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
        std::ofstream(path, std::ios::binary).write("0123456789abcdef", 16);
    }
    const auto file = FileIOReader::open(path);
    ASSERT_TRUE(file);
    // The stream is "abcdef" (offset 10, length 6) then "01" (offset 0, length 2).
    ConcatIOReader one(file, {{10, 6}, {0, 2}});
    uint8_t buf[8];
    ASSERT_EQ(one.read(buf, 3), 3);
    // The new reader starts at 0 even though the original is at 3, and reading from it does not
    // move the original, which continues with "def01".
    const auto two = one.makeIndependentReader();
    ASSERT_TRUE(two);
    EXPECT_EQ(two->seek(0, IOReader::kSeekCur), 0);
    ASSERT_EQ(two->read(buf, 8), 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 8), "abcdef01");
    ASSERT_EQ(one.read(buf, 5), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "def01");
}

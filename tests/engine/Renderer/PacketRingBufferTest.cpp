#include "engine/Renderer/PacketRingBuffer.h"

#include "tests/support/TestTools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <filesystem>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using brisen::PacketRingBuffer;
using vezl::test::modeOf;

namespace {

// Packet bytes that say which packet they are, so a read can be checked against its time.
std::vector<std::uint8_t> bytesFor(double pts, std::size_t size = 64)
{
    std::vector<std::uint8_t> bytes(size);
    const auto seed = static_cast<std::uint32_t>(pts * 1000);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((seed >> (8 * (i % 4))) + i);
    return bytes;
}

class PacketRingBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vezl-ring-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        base_ = pattern;
        root_ = base_ / "brisen-segments";
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    // Appends a video keyframe at every even second and a video picture plus an audio packet at
    // every tenth of a second from `from` up to and including `to`.
    static void fillStream(PacketRingBuffer& ring, int fromTenths, int toTenths)
    {
        for (int t = fromTenths; t <= toTenths; ++t) {
            const double pts = t / 10.0;
            ring.append(pts, t % 20 == 0, true, bytesFor(pts));
            ring.append(pts, false, false, bytesFor(pts + 0.05));
        }
    }

    std::size_t packetFiles(const fs::path& folder) const
    {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(folder)) count += entry.path().extension() == ".bin";
        return count;
    }

    fs::path base_;
    fs::path root_;
};

TEST_F(PacketRingBufferTest, EvictionKeepsTheWindowFromTheNewestKeyframeBeforeTheCutoff)
{
    PacketRingBuffer ring(60, PacketRingBuffer::makeScratchFolder(root_));
    fillStream(ring, 0, 999);
    ring.append(100.0, true, true, bytesFor(100.0));

    struct Case {
        double appendAt;
        double wantFront;
    };
    // Cutoff 40 s, then 41 s: the newest keyframe at or before either is the one at 40 s; at
    // 102.5 s (cutoff 42.5 s) the front moves on to the keyframe at 42 s.
    for (const Case& c : {Case{100.0, 40.0}, Case{101.0, 40.0}, Case{102.5, 42.0}}) {
        if (c.appendAt > 100.0) ring.append(c.appendAt, false, true, bytesFor(c.appendAt));
        const auto [first, count] = ring.validRange();
        EXPECT_FALSE(ring.readPacket(first - 1)) << c.appendAt;
        const auto front = ring.readPacket(first);
        ASSERT_TRUE(front) << c.appendAt;
        EXPECT_DOUBLE_EQ(front->pts, c.wantFront);
        EXPECT_TRUE(front->isKeyframe && front->isVideo);
        EXPECT_EQ(front->bytes, bytesFor(c.wantFront));
        EXPECT_EQ(packetFiles(ring.scratch()), static_cast<std::size_t>(count)) << "evicted files are deleted";
        EXPECT_FALSE(ring.readPacket(first + count));
    }
    EXPECT_EQ(ring.seqForKeyframeAtOrBefore(61.3), ring.validRange().first + (60 - 42) * 20);
    EXPECT_FALSE(ring.seqForKeyframeAtOrBefore(41.9)) << "before the first entry";
    EXPECT_EQ(ring.firstKeyframeSeq(), ring.validRange().first);
}

TEST_F(PacketRingBufferTest, OneKeyframeLongAgoNeverEvicts)
{
    PacketRingBuffer ring(5, PacketRingBuffer::makeScratchFolder(root_));
    ring.append(0, true, true, bytesFor(0));
    for (int t = 1; t <= 300; ++t) ring.append(t / 10.0, false, t % 2 == 0, bytesFor(t / 10.0));
    EXPECT_EQ(ring.validRange(), std::make_pair(std::int64_t{0}, std::int64_t{301}));
    EXPECT_EQ(ring.firstKeyframeSeq(), 0);
}

TEST_F(PacketRingBufferTest, FailedWriteSkipsAFileNumberButNotASequenceNumber)
{
    PacketRingBuffer ring(60, PacketRingBuffer::makeScratchFolder(root_));
    for (int i = 0; i < 7; ++i) ring.append(i, i == 0, true, bytesFor(i));
    // A folder where the eighth packet's file would be written makes that write fail.
    fs::create_directory(ring.scratch() / "pkt-7.bin.part");
    EXPECT_THROW(ring.append(7, false, true, bytesFor(7)), PacketRingBuffer::Error);
    EXPECT_EQ(ring.validRange().second, 7);

    ring.append(8, false, true, bytesFor(8));
    EXPECT_TRUE(fs::exists(ring.scratch() / "pkt-8.bin"));
    const auto packet = ring.readPacket(7);
    ASSERT_TRUE(packet);
    EXPECT_DOUBLE_EQ(packet->pts, 8);
    EXPECT_EQ(packet->bytes, bytesFor(8));
}

TEST_F(PacketRingBufferTest, FilesArePrivateUnderTheUserRootAndAnUnreadableFileThrows)
{
    const fs::path folder = PacketRingBuffer::makeScratchFolder(root_);
    EXPECT_EQ(folder.parent_path(), root_);
    EXPECT_EQ(folder.filename().string().rfind("dvr-", 0), 0u);
    EXPECT_EQ(folder.filename().string().size(), 4u + 36u);
    EXPECT_EQ(modeOf(root_), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);

    PacketRingBuffer ring(60, folder);
    // The folder is marked in use for as long as the ring lives, so stale sweeps skip it.
    const int probe = ::open((folder / PacketRingBuffer::kInUseMarkName).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
    ::close(probe);
    ring.append(0, true, true, bytesFor(0));
    ring.append(0.1, false, true, {});
    EXPECT_EQ(modeOf(folder / "pkt-0.bin"), 0600u);
    EXPECT_TRUE(ring.readPacket(1)->bytes.empty());

    fs::remove(folder / "pkt-0.bin");
    EXPECT_THROW(ring.readPacket(0), PacketRingBuffer::Error);
}

TEST_F(PacketRingBufferTest, RootThatIsASymlinkIsRefused)
{
    fs::create_directory(base_ / "elsewhere");
    fs::create_directory_symlink(base_ / "elsewhere", root_);
    EXPECT_THROW(PacketRingBuffer::makeScratchFolder(root_), PacketRingBuffer::Error);
    EXPECT_TRUE(fs::is_empty(base_ / "elsewhere"));
}

TEST_F(PacketRingBufferTest, CloseRemovesEveryFileAndTheFolder)
{
    for (const int packets : {0, 50}) {
        PacketRingBuffer ring(60, PacketRingBuffer::makeScratchFolder(root_));
        for (int i = 0; i < packets; ++i) ring.append(i, i % 10 == 0, true, bytesFor(i));
        ring.close();
        EXPECT_FALSE(fs::exists(ring.scratch())) << packets;
        EXPECT_EQ(ring.validRange(), std::make_pair(std::int64_t{0}, std::int64_t{0}));
        EXPECT_FALSE(ring.readPacket(0));
    }
    EXPECT_TRUE(fs::is_empty(root_));
}

// The live reader appends while the feed loop replays from a cursor that it clamps to the front,
// as the host does; every packet read must be whole and the one its sequence number names.
TEST_F(PacketRingBufferTest, ReaderRacingTheWriterReadsWholePacketsInOrder)
{
    PacketRingBuffer ring(1.0, PacketRingBuffer::makeScratchFolder(root_));
    constexpr int kPackets = 1200;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < kPackets; ++i) ring.append(i / 100.0, i % 25 == 0, true, bytesFor(i / 100.0, 16 + i % 200));
        done = true;
    });

    std::int64_t cursor = 0;
    int reads = 0;
    double lastPts = -1;
    while (!done || cursor < ring.validRange().first + ring.validRange().second) {
        const auto [first, count] = ring.validRange();
        if (cursor < first) cursor = first;
        std::optional<PacketRingBuffer::Packet> packet;
        try {
            packet = ring.readPacket(cursor);
        } catch (const PacketRingBuffer::Error&) {
            continue; // evicted between the lookup and the read: the clamp moves the cursor on
        }
        if (!packet) {
            // Caught up with the writer: let it run rather than spin against it.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        ASSERT_GT(packet->pts, lastPts);
        ASSERT_EQ(packet->bytes, bytesFor(packet->pts, packet->bytes.size()));
        lastPts = packet->pts;
        ++cursor;
        ++reads;
    }
    writer.join();
    EXPECT_GT(reads, 0);
    EXPECT_DOUBLE_EQ(lastPts, (kPackets - 1) / 100.0);
    const auto [first, count] = ring.validRange();
    EXPECT_EQ(packetFiles(ring.scratch()), static_cast<std::size_t>(count));
    EXPECT_LE(count, 150);
    ring.close();
}

} // namespace

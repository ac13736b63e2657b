/*
 * Checks InitSegmentPatcher against a real init segment, produced by remuxing an HEVC fixture with
 * the hvc1 tag. Appending a dvvC record must grow the video sample entry and every enclosing size,
 * so that moov still ends at the end of the buffer. Renaming must act only when the entry has the
 * expected old type. Truncated or 64-bit-sized layouts must be refused with no byte changed.
 */
#include "engine/Video/Muxing/InitSegmentPatcher.h"
#include "engine/Video/Bitstream/DolbyVision/DoviConfigRecord.h"

#include "tests/engine/Video/Mp4Boxes.h"
#include "tests/engine/Video/RemuxHarness.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

using namespace brisen;
using namespace vezl::test;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes realInit()
{
    // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable array, not a
    // string literal.
    char pattern[] = "/tmp/init-patch-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    const auto r = remuxFile(
        mediaFixture("hevc-main10-sdr.mp4"), dir, PlanKind::everyKeyframe,
        [](MP4SegmentMuxer::VideoConfig& v) { v.codecTagOverride = "hvc1"; }, false);
    // Only the init bytes are kept, so the remux folder is removed right away.
    std::filesystem::remove_all(dir);
    return r.init;
}

} // namespace

TEST(InitSegmentPatcher, AppendsToTheVideoSampleEntryAndKeepsEverySizeConsistent)
{
    Bytes init = realInit();
    ASSERT_EQ(InitSegmentPatcher::videoSampleEntryType(init), "hvc1");
    ASSERT_FALSE(InitSegmentPatcher::videoSampleEntryHasBox(init, "dvvC"));
    const size_t before = init.size();
    brisen::dovi::DoviConfigRecord record;
    record.profile = 8;
    record.level = 6;
    record.blSignalCompatibilityId = 1;
    ASSERT_TRUE(InitSegmentPatcher::appendToVideoSampleEntry(init, record.box()));
    // The config record box is 32 bytes, so the init grows by exactly that amount.
    EXPECT_EQ(init.size(), before + 32);
    EXPECT_TRUE(InitSegmentPatcher::videoSampleEntryHasBox(init, "dvvC"));
    EXPECT_TRUE(InitSegmentPatcher::videoSampleEntryHasBox(init, "hvcC"));
    const auto top = topBoxes(init);
    ASSERT_EQ(top.size(), 2u);
    // ftyp and moov are the only top-level boxes, and moov must still end at the buffer's end
    // after growing.
    EXPECT_EQ(top[1].offset + top[1].size, init.size());
    const auto children = videoSampleEntryChildren(init);
    ASSERT_FALSE(children.empty());
    EXPECT_EQ(children.back().type, "dvvC");

    ASSERT_TRUE(InitSegmentPatcher::renameVideoSampleEntry(init, "hvc1", "dvh1"));
    EXPECT_EQ(InitSegmentPatcher::videoSampleEntryType(init), "dvh1");
    EXPECT_FALSE(InitSegmentPatcher::renameVideoSampleEntry(init, "hvc1", "dvh1")); // no longer hvc1
}

TEST(InitSegmentPatcher, LeavesLayoutsItDoesNotUnderstandUntouched)
{
    const Bytes init = realInit();
    const Bytes box = brisen::dovi::DoviConfigRecord{}.box();
    // The cuts fall at zero, inside the first box header, mid-file, and one byte short of the end.
    for (size_t cut : {size_t(0), size_t(7), init.size() / 2, init.size() - 1}) {
        Bytes damaged(init.begin(), init.begin() + long(cut));
        const Bytes copy = damaged;
        EXPECT_FALSE(InitSegmentPatcher::appendToVideoSampleEntry(damaged, box)) << cut;
        EXPECT_FALSE(InitSegmentPatcher::renameVideoSampleEntry(damaged, "hvc1", "dvh1")) << cut;
        EXPECT_EQ(damaged, copy);
    }
    Bytes large = init;
    // Byte 3 is the low byte of ftyp's 32-bit size, and the upper bytes of a small ftyp are zero.
    // Setting it to 1 therefore makes the size field read 1.
    large[3] = 1; // ftyp claims a 64-bit size
    EXPECT_FALSE(InitSegmentPatcher::videoSampleEntryType(large));
}

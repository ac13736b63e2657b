/*
 * Tests the DVD information-file parsing and title-set selection on byte images built by
 * DiscStructWriter. It covers playback-time conversion by frame-rate flag and 45 kHz tick
 * rounding, and the title table in the manager file, including rejections. It also covers
 * title-set detail (the longest program chain's duration and the chapter starts its program map
 * yields), VOB file-name parsing, and grouping title VOBs by set.
 */
#include "engine/Disc/DVDIFOParser.h"
#include "engine/Disc/DVDTitleSelector.h"
#include "tests/support/DiscStructWriter.h"

#include <gtest/gtest.h>

using namespace brisen;
namespace W = vezl::test::DiscStructWriter;

TEST(DVDIFOParser, PlayTimeFrameRates)
{
    struct Case {
        std::array<uint8_t, 4> time;
        double seconds;
    };
    // The last argument picks the frame rate. Flag 1 divides frames by 25 (12 → 0.48 s) and flag 3
    // by 30000/1001. Flags 0 and 2 ignore the frame count (7 s stays 7). Hours and minutes add in
    // full: 10:59:59 = 39599 s.
    const Case cases[] = {
        {W::dvdTime(1, 30, 0, 0, 1), 5400}, {W::dvdTime(0, 0, 0, 15, 3), 15 / 29.97002997002997},
        {W::dvdTime(0, 0, 0, 12, 1), 0.48}, {W::dvdTime(0, 0, 7, 12, 0), 7},
        {W::dvdTime(0, 0, 7, 12, 2), 7},    {W::dvdTime(10, 59, 59, 0, 1), 39599},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes(c.time.begin(), c.time.end());
        EXPECT_DOUBLE_EQ(DVDIFOParser::dvdTimeSeconds(bytes, 0), c.seconds);
    }
    // Ticks run at 45 kHz: 5400 s × 45000 = 243,000,000.
    EXPECT_EQ(DVDIFOParser::secondsToTicks(5400), 243'000'000u);
    EXPECT_EQ(DVDIFOParser::secondsToTicks(0.5 / 45000), 1u); // halves away from zero
}

TEST(DVDIFOParser, TitleTableSkipsEmptySetsAndStopsAtTheCut)
{
    // An entry whose first field, the title set, is 0 is empty and is dropped, leaving two titles.
    const auto vmg = W::vmgIFO({{1, 1, 12, 1}, {0, 1, 1, 1}, {3, 2, 4, 2}}, 3);
    const auto titles = DVDIFOParser::parseTitles(vmg);
    ASSERT_TRUE(titles);
    EXPECT_EQ(*titles, (std::vector<DVDIFOTitle>{{1, 1, 12, 1}, {3, 2, 4, 2}}));

    // The cut keeps the table's 8-byte header, the first 12-byte entry and 5 bytes of the next.
    // Parsing returns the titles that fit instead of failing.
    const std::vector<uint8_t> cut(vmg.begin(), vmg.begin() + 2048 + 8 + 12 + 5);
    EXPECT_EQ(DVDIFOParser::parseTitles(cut)->size(), 1u);
}

TEST(DVDIFOParser, TitleTableRejectsForeignShortAndEmpty)
{
    const auto vmg = W::vmgIFO({{1, 1, 1, 1}}, 1);
    auto vts = vmg;
    // The identifier is changed to a title set's, which the manager parser refuses.
    std::copy_n("DVDVIDEO-VTS", 12, vts.begin());
    auto noTable = vmg;
    // Zeroing bytes 196..199 clears the table's sector, and byte 199 set to 9 moves the table
    // outside the image.
    std::fill_n(noTable.begin() + 196, 4, 0);
    auto pastEnd = vmg;
    pastEnd[199] = 9;
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases{
        {"199 bytes", std::vector<uint8_t>(vmg.begin(), vmg.begin() + 199)},
        {"title set identifier", vts},
        {"table sector 0", noTable},
        {"table past end", pastEnd},
        {"no titles", W::vmgIFO({}, 0)},
        {"only empty entries", W::vmgIFO({{0, 1, 1, 1}}, 0)},
    };
    // Each case yields no result at all, not an empty list.
    for (const auto& [what, bytes] : cases) EXPECT_FALSE(DVDIFOParser::parseTitles(bytes)) << what;
}

TEST(DVDIFOParser, LongestChainWinsAndItsProgramsGiveChapters)
{
    const auto t = W::dvdTime;
    // Each chain is {playback time, program map, cell times}. The first lasts 1.5 minutes; the
    // second and third both last an hour.
    const auto vts = W::vtsIFO({
        {t(0, 1, 30, 0, 1), {1}, {t(0, 1, 30, 0, 1)}},
        {t(1, 0, 0, 0, 1), {1, 1, 3, 0, 9}, {t(0, 0, 10, 0, 1), t(0, 0, 20, 0, 1), t(0, 0, 30, 0, 1)}},
        {t(1, 0, 0, 0, 1), {1, 2}, {t(0, 0, 1, 0, 1), t(0, 0, 1, 0, 1)}},
    });
    const auto detail = DVDIFOParser::parseTitleDetail(vts);
    ASSERT_TRUE(detail);
    // 3600 s × 45000 = 162,000,000. The second and third chains tie, and the earlier one is used.
    EXPECT_EQ(detail->durationTicks, 162'000'000u);
    // Programs 1, 1, 3, 0 and 9 over three cells give chapters only at cell 1 (0) and cell 3 (10 s
    // + 20 s = 30 s = 1,350,000 ticks). The repeated and out-of-range entries are dropped.
    EXPECT_EQ(detail->chapterStartTicks, (std::vector<uint64_t>{0, 1'350'000}));
}

TEST(DVDIFOParser, DamagedTitleSetFilesGiveNothingOrNoChapters)
{
    const auto t = W::dvdTime;
    const auto good = W::vtsIFO({{t(0, 0, 4, 0, 1), {1, 2}, {t(0, 0, 2, 0, 1), t(0, 0, 2, 0, 1)}}});
    auto manager = good;
    std::copy_n("DVDVIDEO-VMG", 12, manager.begin());
    auto chainPastEnd = good;
    chainPastEnd[2048 + 8 + 4] = 0x10; // chain offset beyond the data
    // 207 bytes is too short for a title-set file.
    EXPECT_FALSE(DVDIFOParser::parseTitleDetail(std::vector<uint8_t>(good.begin(), good.begin() + 207)));
    EXPECT_FALSE(DVDIFOParser::parseTitleDetail(manager));
    EXPECT_FALSE(DVDIFOParser::parseTitleDetail(chainPastEnd));

    auto mapPastEnd = good;
    const size_t chain = 2048 + 16;
    mapPastEnd[chain + 230] = 0xFF; // program map offset beyond the data
    const auto noChapters = DVDIFOParser::parseTitleDetail(mapPastEnd);
    ASSERT_TRUE(noChapters);
    // 4 s = 180,000 ticks is still reported when the program map cannot be reached, but with no
    // chapters.
    EXPECT_EQ(noChapters->durationTicks, 180'000u);
    EXPECT_TRUE(noChapters->chapterStartTicks.empty());
}

TEST(DVDTitleSelector, VOBNames)
{
    using P = std::optional<std::pair<int64_t, int64_t>>;
    // Names match without regard to case and allow an extra underscore. Part 0 (the menu) still
    // parses, but anything that isn't a VTS_nn_n.VOB pattern with digits gives nothing.
    const std::pair<const char*, P> cases[] = {
        {"vts_01_1.vob", P{{1, 1}}},  {"VTS_01_0.VOB", P{{1, 0}}}, {"VTS_12_9.VOB", P{{12, 9}}},
        {"VTS__03_2.VOB", P{{3, 2}}}, {"VIDEO_TS.VOB", P{}},       {"VTS_01_1_2.VOB", P{}},
        {"VTS_01_1.IFO", P{}},        {"VTS_0A_1.VOB", P{}},       {"VTS_.VOB", P{}},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(DVDTitleSelector::parseVOBName(name), expected) << name;
}

TEST(DVDTitleSelector, GroupsLargestFirstPartsInOrderMenusDropped)
{
    constexpr int64_t GB = 1'000'000'000;
    // The third field is the size. Set 2 totals 3 GB and set 1 totals 2 GB once its menu part 0 is
    // dropped. The IFO is ignored, and the lower-case name still counts.
    const std::vector<DiscFile> files{
        {"VTS_01_0.VOB", 10, 5}, {"VTS_01_2.VOB", 20, GB}, {"VTS_01_1.VOB", 30, GB}, {"VTS_02_1.VOB", 40, 3 * GB},
        {"VTS_02_0.IFO", 50, 1}, {"vts_03_1.vob", 60, 7},  {"VTS_04_1.VOB", 70, 7},
    };
    const auto groups = DVDTitleSelector::enumerateTitleVOBGroups(files);
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0], (DVDTitleSelector::VOBGroup{2, {files[3]}}));
    // Parts are listed by part number (1 then 2), not in the order the files were given.
    EXPECT_EQ(groups[1], (DVDTitleSelector::VOBGroup{1, {files[2], files[1]}}));
    EXPECT_EQ(groups[2].vtsn, 3); // equal totals: lower title set first
    EXPECT_EQ(groups[3].vtsn, 4);
}

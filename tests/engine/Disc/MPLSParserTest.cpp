/*
 * Checks MPLSParser on playlists written by DiscStructWriter from play items (clip, IN, OUT) and
 * marks (type, item, stamp). It also checks how BDTitleSelector picks titles from parsed
 * playlists. The tests show duration as the sum of OUT minus IN over the items, and chapter starts
 * made absolute by adding the lengths of the earlier items.
 */
#include "engine/Disc/BDTitleSelector.h"
#include "engine/Disc/MPLSParser.h"
#include "tests/support/DiscStructWriter.h"

#include <gtest/gtest.h>

using namespace brisen;
namespace W = vezl::test::DiscStructWriter;

TEST(MPLSParser, OneItemGivesItsClipAndDuration)
{
    // OUT 540,000 minus IN 90,000 gives 450,000 ticks, and no marks means no chapter starts.
    const auto p = MPLSParser::parse(W::mpls({{"00001", 90'000, 540'000}}));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->clipIDs, std::vector<std::string>{"00001"});
    EXPECT_EQ(p->durationTicks, 450'000u);
    EXPECT_TRUE(p->chapterStartTicks.empty());
}

TEST(MPLSParser, ChapterStartsAddTheItemsBefore)
{
    struct Case {
        const char* what;
        std::vector<W::PlayListMark> marks;
        std::vector<uint64_t> starts;
    };
    // Both items last 900,000 ticks, so every case expects 1,800,000.
    const std::vector<W::PlayItem> items{{"00001", 0, 900'000}, {"00002", 45'000, 945'000}};
    // Stamps count from their item's IN. In item 1, 90,000 - 45,000 + 900,000 = 945,000. 44,999 is
    // below IN and gives 900,000 instead of going negative. Type 2 marks and item 7 are dropped.
    const Case cases[] = {
        {"entry mark in item 1", {{1, 1, 90'000}}, {945'000}},
        {"stamp one tick below IN", {{1, 1, 44'999}}, {900'000}},
        {"link points and bad items ignored", {{2, 0, 0}, {1, 7, 0}, {1, 0, 100}}, {100}},
        {"repeats collapse, sorted", {{1, 1, 45'000}, {1, 0, 0}, {1, 0, 900'000}}, {0, 900'000}},
        {"past OUT kept", {{1, 0, 1'000'000}}, {1'000'000}},
    };
    for (const Case& c : cases) {
        const auto p = MPLSParser::parse(W::mpls(items, c.marks));
        ASSERT_TRUE(p) << c.what;
        EXPECT_EQ(p->clipIDs, (std::vector<std::string>{"00001", "00002"})) << c.what;
        EXPECT_EQ(p->durationTicks, 1'800'000u) << c.what;
        EXPECT_EQ(p->chapterStartTicks, c.starts) << c.what;
    }
}

TEST(MPLSParser, OutBeforeInCountsZero)
{
    // OUT 100 before IN 500 counts as zero, not a wrapped value.
    const auto p = MPLSParser::parse(W::mpls({{"00009", 500, 100}}));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->durationTicks, 0u);
}

TEST(MPLSParser, RejectsShortForeignAndTruncatedFiles)
{
    const auto good = W::mpls({{"00001", 0, 450'000}, {"00002", 0, 450'000}}, {{1, 0, 0}, {1, 1, 0}});
    auto foreign = good;
    foreign[0] = 'X';
    auto pastEnd = good;
    pastEnd[8] = 0x7F; // PlayList start far beyond the file
    auto noItems = good;
    // Zeroing the two bytes at 58 + 6 sets the play item count to 0.
    noItems[58 + 6] = 0;
    noItems[58 + 7] = 0;
    auto longItem = good;
    longItem[58 + 10] = 0xFF; // first item's length runs past the end
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> rejected{
        {"15 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 15)},
        {"not MPLS", foreign},
        {"PlayList past end", pastEnd},
        {"no play items", noItems},
        {"item past end", longItem},
        {"cut inside the second item", std::vector<uint8_t>(good.begin(), good.begin() + 58 + 10 + 50 + 20)},
    };
    // A parse that fails gives an empty result.
    for (const auto& [what, bytes] : rejected) EXPECT_FALSE(MPLSParser::parse(bytes)) << what;
}

TEST(MPLSParser, TruncatedMarkTableKeepsTheMarksBeforeTheCut)
{
    const auto full = W::mpls({{"00001", 0, 900'000}}, {{1, 0, 0}, {1, 0, 450'000}});
    // Dropping the last 3 bytes cuts the second mark, so only the first, at 0, is kept.
    const auto cut = std::vector<uint8_t>(full.begin(), full.end() - 3);
    const auto p = MPLSParser::parse(cut);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->chapterStartTicks, std::vector<uint64_t>{0});
}

TEST(BDTitleSelector, KeepsTenSecondPlaylistsLongestFirstWithStableTies)
{
    // Each test playlist has one clip and one chapter at 0.
    const auto pl = [](std::string clip, uint64_t ticks) { return MPLSPlaylist{{std::move(clip)}, ticks, {0}}; };
    // 450,000 ticks is ten seconds, so A at 449,999 is dropped. B and D tie and keep their input
    // order, and ids follow the sorted position.
    const auto titles =
        BDTitleSelector::enumerateTitles({pl("A", 449'999), pl("B", 450'000), pl("C", 900'000), pl("D", 450'000)});
    ASSERT_EQ(titles.size(), 3u);
    EXPECT_EQ(titles[0].bdClipIDs, std::vector<std::string>{"C"});
    EXPECT_EQ(titles[1].bdClipIDs, std::vector<std::string>{"B"});
    EXPECT_EQ(titles[2].bdClipIDs, std::vector<std::string>{"D"});
    EXPECT_EQ(titles[2].id, 2);
    EXPECT_EQ(titles[0].chapters, (std::vector<DiscChapter>{{0, 0}}));
    EXPECT_FALSE(titles[0].dvdVTSN);

    // When no playlist reaches ten seconds the short ones are kept, longest first.
    const auto shortOnly = BDTitleSelector::enumerateTitles({pl("S", 100), pl("T", 200)});
    ASSERT_EQ(shortOnly.size(), 2u);
    EXPECT_EQ(shortOnly[0].durationTicks, 200u);

    // The longest playlist wins, and of equal ones the first, so Y comes before Z.
    EXPECT_EQ(BDTitleSelector::selectMainTitle({pl("X", 5), pl("Y", 9), pl("Z", 9)})->clipIDs,
              std::vector<std::string>{"Y"});
    EXPECT_FALSE(BDTitleSelector::selectMainTitle({}));
}

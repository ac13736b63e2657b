/*
 * Checks how titles with tick durations and chapter start ticks become the second-based
 * ChapterInfo and TitleInfo records that chapterInfos, titleInfos and titleInfo produce. The tests
 * show a rate of 45,000 ticks per second, chapters ending at the next start or the title end, and
 * names numbered from one.
 */
#include "engine/Disc/DiscTitle.h"

#include <gtest/gtest.h>

using namespace brisen;

namespace {

// Chapters are numbered 0, 1, ... in the order of starts.
DiscTitle title(int64_t id, uint64_t duration, std::vector<uint64_t> starts)
{
    DiscTitle t;
    t.id = id;
    t.durationTicks = duration;
    for (size_t i = 0; i < starts.size(); ++i) t.chapters.push_back({int64_t(i), starts[i]});
    return t;
}

} // namespace

TEST(DiscTitle, ChaptersRunToTheNextStartOrTheTitleEnd)
{
    // At 45,000 ticks a second, 5,400,000 ticks is 120 s. The second start, 2,700,000, is 60 s, so
    // each chapter lasts 60 s.
    const std::vector<DiscTitle> titles{title(0, 5'400'000, {0, 2'700'000})};
    EXPECT_EQ(chapterInfos(titles, 0), (std::vector<ChapterInfo>{{0, "Chapter 1", 0, 60}, {1, "Chapter 2", 60, 60}}));
    EXPECT_EQ(titles[0].titleInfo(), (TitleInfo{0, "Title 1", 120, 2}));
}

TEST(DiscTitle, LastChapterOfATitleWithoutDurationLastsZero)
{
    // With duration 0, the first chapter still ends at the next start (450,000 ticks is 10 s), and
    // the last one gets no length.
    const auto chapters = chapterInfos({title(0, 0, {0, 450'000})}, 0);
    ASSERT_EQ(chapters.size(), 2u);
    EXPECT_DOUBLE_EQ(chapters[0].durationSeconds, 10);
    EXPECT_DOUBLE_EQ(chapters[1].startSeconds, 10);
    EXPECT_DOUBLE_EQ(chapters[1].durationSeconds, 0);
}

TEST(DiscTitle, IndexOutsideTheListOrNoChaptersGiveNothing)
{
    // Title 0 has no chapters, so only index 1 yields a list.
    const std::vector<DiscTitle> titles{title(0, 900'000, {}), title(1, 900'000, {0})};
    EXPECT_TRUE(chapterInfos(titles, 0).empty());
    EXPECT_TRUE(chapterInfos(titles, -1).empty());
    EXPECT_TRUE(chapterInfos(titles, 2).empty());
    EXPECT_EQ(chapterInfos(titles, 1).size(), 1u);
}

TEST(DiscTitle, TitleInfosNameByPositionAndCompareEveryField)
{
    // Names use the position plus one. 90,000 ticks gives 2 s, and title 1 has no chapters, hence
    // the count of 0.
    const auto infos = titleInfos({title(0, 45'000, {0}), title(1, 90'000, {})});
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[1], (TitleInfo{1, "Title 2", 2, 0}));
    TitleInfo other = infos[1];
    other.durationSeconds = 2.5;
    EXPECT_NE(other, infos[1]);
}

/*
 * Exercises the ranking helpers for subtitle candidates: the word sniffers for forced and SDH
 * tracks, tokenisers for release names and titles, a quality score, and a match percentage built
 * from title tokens, quality and downloads. It also covers a stable sort by that percentage and
 * the source display names. Every helper is a free function called on literal inputs, so each test
 * reads as a table of inputs and expected outputs.
 */
#include "app/Data/Subs/SubtitleRanking.h"
#include "tests/app/Data/Subs/QtPrinters.h"

#include <gtest/gtest.h>

using namespace vezl;
using namespace Qt::StringLiterals;

namespace {

using Texts = std::initializer_list<std::optional<QString>>;

TEST(SubtitleRanking, SniffersFindWholeWordsOnly)
{
    EXPECT_TRUE(sniffForced({u"Movie.2019.FORCED.srt"_s, std::nullopt}));
    EXPECT_TRUE(sniffForced({u"Foreign Parts Only"_s}));
    EXPECT_TRUE(sniffForced({u"Signs & Songs"_s}));
    EXPECT_TRUE(sniffForced({u"signs-and-songs"_s}));
    // A word followed directly by more letters has no boundary after it, so "forcedx" does not
    // count.
    EXPECT_FALSE(sniffForced({u"forcedx"_s}));
    // Input made only of absent texts finds nothing.
    EXPECT_FALSE(sniffForced({std::nullopt, std::nullopt}));
    EXPECT_TRUE(sniffSdh({u"Movie.SDH.srt"_s}));
    EXPECT_TRUE(sniffSdh({u"Hearing-Impaired"_s}));
    EXPECT_TRUE(sniffSdh({u"hearing_impaired"_s}));
    EXPECT_FALSE(sniffSdh({u"movie_sdh"_s})); // the underscore joins it to the word before
    EXPECT_FALSE(sniffSdh({u"sdhx"_s}));
    // Two texts are joined by a space, so words at their edges stay words.
    EXPECT_TRUE(sniffSdh({u"release"_s, u"SDH"_s}));
}

TEST(SubtitleRanking, TokensSplitAtEverythingButLettersMarksAndNumbers)
{
    EXPECT_EQ(osTokens(u"Breaking.Bad.S01E01.720p.WEB-DL"_s),
              (QStringList{u"breaking"_s, u"bad"_s, u"s01e01"_s, u"720p"_s, u"web"_s, u"dl"_s}));
    EXPECT_EQ(osTokens(u"فيلم.2020"_s), (QStringList{u"فيلم"_s, u"2020"_s}));
    // A combining mark stays inside its word.
    EXPECT_EQ(osTokens(u"مُسلسل-x"_s), (QStringList{u"مُسلسل"_s, u"x"_s}));
    EXPECT_TRUE(osTokens(std::nullopt).isEmpty());
    // Small common words are dropped, so this title leaves no tokens. Repeated words are kept, as
    // the next check shows.
    EXPECT_TRUE(osTitleTokens(u"The Part of It"_s).isEmpty());
    EXPECT_EQ(osTitleTokens(u"A Love Love Story"_s), (QStringList{u"love"_s, u"love"_s, u"story"_s}));
}

// The score adds resolution and source words together. An upper-case 1080P earns nothing, while
// conf and 4k are recognised spellings.
TEST(SubtitleRanking, QualityAddsResolutionAndSourceWithinBounds)
{
    const struct {
        const char16_t* text;
        int score;
    } cases[] = {
        {u"2160p bluray", 8}, {u"1080p web-dl", 8}, {u"720p hdtv", 3}, {u"480p cam", 0}, {u"", 0},
        {u"1080P", 0},        {u"conf", 3},         {u"4k webrip", 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(osQuality(QString::fromUtf16(c.text)), c.score) << QString::fromUtf16(c.text).toStdString();
}

TEST(SubtitleRanking, MatchPercentFollowsTitleQualityAndDownloads)
{
    const QString release = u"Show.S01E02.1080p.WEB-DL"_s;
    // No release, no title tokens and no downloads give 48, the level the other cases move up or
    // down from.
    EXPECT_EQ(releaseMatchPercent(std::nullopt, {}, 0), 48);
    EXPECT_EQ(releaseMatchPercent(release, {u"pilot"_s}, 1), 59);
    // Adding "show", which the release contains, raises the same input from 59 to 73.
    EXPECT_EQ(releaseMatchPercent(release, {u"pilot"_s, u"show"_s}, 1), 73);
    EXPECT_EQ(releaseMatchPercent(u"movie.cam"_s, {}, 0.5), 50); // 1.5 rounds to 2
    // Out-of-range download counts still give bounded results: −100 gives 40 and 1e300 gives 99.
    EXPECT_EQ(releaseMatchPercent(release, {}, -100), 40);
    EXPECT_EQ(releaseMatchPercent(release, {}, 1e300), 99);
}

TEST(SubtitleRanking, OpenSubtitlesOrderIsStableByPercent)
{
    QList<SubtitleCandidate> list;
    // a and c tie at 59 and must keep their input order, so the sort is descending and stable.
    for (const auto& [id, percent] : {std::pair{"a", 59}, {"b", 73}, {"c", 59}, {"d", 87}}) {
        SubtitleCandidate c;
        c.id = QString::fromLatin1(id);
        c.matchPercent = percent;
        list.append(c);
    }
    sortOpenSubtitlesCandidates(list);
    QStringList ids;
    for (const auto& c : list) ids.append(c.id);
    EXPECT_EQ(ids, (QStringList{u"d"_s, u"b"_s, u"a"_s, u"c"_s}));
}

TEST(SubtitleRanking, DisplayNames)
{
    EXPECT_EQ(subtitleSourceDisplayName(u"opensubtitles"_s), u"OpenSubtitles"_s);
    EXPECT_EQ(subtitleSourceDisplayName(u"subdl"_s), u"SubDL"_s);
    EXPECT_EQ(subtitleSourceDisplayName(u"wyzie"_s), u"Wyzie"_s);
    EXPECT_EQ(subtitleSourceDisplayName(u"subtitlecat"_s), u"SubtitleCat"_s);
    // Keys match case-sensitively, so the capitalised name falls back to the default, as an
    // unknown key does.
    EXPECT_EQ(subtitleSourceDisplayName(u"OpenSubtitles"_s), u"Vezl"_s);
    EXPECT_EQ(subtitleSourceDisplayName(u"kawaii"_s), u"Vezl"_s);
}

} // namespace

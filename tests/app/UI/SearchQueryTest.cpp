#include "app/UI/SearchQuery.h"

#include <gtest/gtest.h>

using vezl::SearchQuery;

TEST(SearchQuery, CountsCharactersAsAReaderDoesAndTrimsOnlySpacesAndTabs)
{
    const struct {
        QString text;
        int count;
    } cases[] = {
        {"", 0},
        {"a", 1},
        {"ab", 2},
        {QString::fromUtf8("تُ"), 1},                  // a letter with its damma
        {QString::fromUtf8("تُوْ"), 2},                 // two letters, each with a mark
        {QString::fromUtf8("e\u0301"), 1},            // e and a combining acute
        {QString::fromUtf8("😀"), 1},                  // one emoji, two UTF-16 units
        {QString::fromUtf8("👍🏽"), 1},           // an emoji with its skin tone
        {QString::fromUtf8("👨‍👩‍👧"), 1}, // a family joined by zero-width joiners
        {QString::fromUtf8("😀😀"), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(SearchQuery::characterCount(c.text), c.count);
        EXPECT_EQ(SearchQuery::isLongEnough(c.text), c.count >= 2);
    }

    EXPECT_EQ(SearchQuery::trimBlanks(" \t tom\t "), "tom");
    EXPECT_EQ(SearchQuery::trimBlanks("\ntom\n"), "\ntom\n");
}

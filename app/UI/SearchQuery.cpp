/*
 * Counts text in grapheme clusters, stopping at a limit so a length check walks no further than it
 * needs, and trims spaces and tabs from both ends.
 */
#include "app/UI/SearchQuery.h"

#include <QTextBoundaryFinder>

namespace vezl {

namespace {

int countUpTo(const QString& text, int limit)
{
    if (text.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (count < limit && finder.toNextBoundary() > 0) ++count;
    return count;
}

} // namespace

QString SearchQuery::trimBlanks(const QString& text)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

int SearchQuery::characterCount(const QString& text) { return countUpTo(text, text.size()); }

bool SearchQuery::isLongEnough(const QString& text)
{
    return countUpTo(text, kMinimumCharacters) >= kMinimumCharacters;
}

} // namespace vezl

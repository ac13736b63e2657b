#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace vezl {

// Pieces shared by the converters that write WebVTT.
class VttText {
public:
    VttText() = delete;

    // "&", "<" and ">" as entities, so cue text never reads as markup or as a timing arrow.
    static QString escape(QStringView text);

    // A cue line as people write it ("a < b > c", "<< previously"): each "<" that does not open
    // a tag (a letter, digit or "/" after it and a ">" later on the line) becomes "&lt;", each
    // ">" that closes none "&gt;"; tags and the rest stay as they are.
    static QString escapeStrayAngles(QStringView line);
    // The same, appended to `out`.
    static void appendEscapedStrayAngles(QString& out, QStringView line);
    // Whether escapeStrayAngles() would change the line.
    static bool hasStrayAngle(QStringView line);

    // White space on both ends as Unicode counts it, line breaks aside (no-break spaces,
    // ideographic spaces, tabs ...).
    static QStringView trimWhiteSpace(QStringView text);

    // A line of decimal digits alone (white space around them allowed): an SRT cue number.
    static bool isCueNumber(QStringView line);

    // "WEBVTT", an empty line, the blocks separated by one empty line, and a final line feed.
    static QString document(const QStringList& blocks);

    static QStringView trimSpacesAndTabs(QStringView text);

    // Line feeds, CRLF and lone CR all end a line.
    static QString unifyLineEnds(QString text);

    // Lines that are empty once trimmed would end a cue early: they are dropped, so the text's
    // remaining lines stay in the one cue.
    static QString dropBlankLines(QStringView text);
};

} // namespace vezl

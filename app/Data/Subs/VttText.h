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

#pragma once

#include "app/Data/Subs/SubtitleCue.h"

#include <QList>
#include <QString>

namespace vezl {

// A tolerant WebVTT reader: no header needed, SRT timing lines accepted, identifiers, cue
// settings, notes and style blocks skipped; cues with empty text or an end not after the start
// are dropped. White space is Unicode white space; an SRT cue number followed by a timing line
// starts a new cue even without a blank line before it.
class VttParser {
public:
    VttParser() = delete;

    // A cue that began more than this long before the position is not looked at any more.
    static constexpr qint64 lookbackMs = 30000;

    // Cues sorted by start (stable: equal starts keep file order).
    static QList<SubtitleCue> parse(const QString& text);

    // Whether the line holds a timing ("00:01.000 --> 00:02.000", SRT commas too).
    static bool isTimingLine(QStringView line);

    // The cues of a start-sorted list active at positionMs, in list order. One binary search and
    // a scan bounded by the look-back window; allocates only its result.
    static QList<SubtitleCue> activeCues(const QList<SubtitleCue>& cues, qint64 positionMs);

private:
    static bool startsNextCue(const QList<QStringView>& lines, qsizetype i);
    static qint64 timeMs(QStringView h, QStringView m, QStringView s, QStringView ms);
    static QString cleanCueText(QString text);
};

} // namespace vezl

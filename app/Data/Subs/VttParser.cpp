#include "app/Data/Subs/VttParser.h"

#include "app/Data/Subs/VttText.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace vezl {

using namespace Qt::StringLiterals;

namespace {

// White space around the arrow is any Unicode white space (files carry no-break spaces there);
// the digits stay ASCII, as the time arithmetic reads them.
const QRegularExpression& timingLine()
{
    static const QRegularExpression pattern(
        uR"((?:([0-9]{1,2}):)?([0-9]{1,2}):([0-9]{2})[.,]([0-9]{1,3})\s+-->\s+(?:([0-9]{1,2}):)?([0-9]{1,2}):([0-9]{2})[.,]([0-9]{1,3}))"_s,
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

qint64 number(QStringView digits)
{
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace

QList<SubtitleCue> VttParser::parse(const QString& text)
{
    const QString body = VttText::unifyLineEnds(text);
    const QList<QStringView> lines = QStringView(body).split(u'\n');
    const QRegularExpression& timing = timingLine();

    QList<SubtitleCue> cues;
    qsizetype i = 0;
    while (i < lines.size()) {
        // A quick look for the arrow spares the expression on text lines.
        const QStringView line = lines[i++];
        if (!line.contains(u"-->")) continue;
        const auto m = timing.match(line);
        if (!m.hasMatch()) continue;
        const qint64 start = timeMs(m.capturedView(1), m.capturedView(2), m.capturedView(3), m.capturedView(4));
        const qint64 end = timeMs(m.capturedView(5), m.capturedView(6), m.capturedView(7), m.capturedView(8));

        QString cueText;
        bool firstLine = true;
        while (i < lines.size() && !VttText::trimWhiteSpace(lines[i]).isEmpty() && !startsNextCue(lines, i)) {
            if (!firstLine) cueText += u'\n';
            firstLine = false;
            cueText += lines[i++];
        }
        cueText = cleanCueText(std::move(cueText));
        if (!cueText.isEmpty() && start < end) cues.append({start, end, std::move(cueText)});
    }
    std::stable_sort(cues.begin(), cues.end(),
                     [](const SubtitleCue& a, const SubtitleCue& b) { return a.startMs < b.startMs; });
    return cues;
}

bool VttParser::isTimingLine(QStringView line) { return line.contains(u"-->") && timingLine().match(line).hasMatch(); }

// An SRT cue number straight after a cue's text, with a timing line after it: the blank line
// between the cues was left out, and the number opens the next cue.
bool VttParser::startsNextCue(const QList<QStringView>& lines, qsizetype i)
{
    return i + 1 < lines.size() && VttText::isCueNumber(lines[i]) && isTimingLine(lines[i + 1]);
}

QList<SubtitleCue> VttParser::activeCues(const QList<SubtitleCue>& cues, qint64 positionMs)
{
    QList<SubtitleCue> active;
    qsizetype lo = 0;
    qsizetype hi = cues.size() - 1;
    qsizetype last = -1;
    while (lo <= hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        if (cues[mid].startMs <= positionMs) {
            last = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    const qint64 earliestStart = positionMs < lowest + lookbackMs ? lowest : positionMs - lookbackMs;
    for (qsizetype k = last; k >= 0; --k) {
        const SubtitleCue& cue = cues[k];
        if (cue.startMs < earliestStart) break;
        if (positionMs < cue.endMs) active.append(cue);
    }
    std::reverse(active.begin(), active.end());
    return active;
}

qint64 VttParser::timeMs(QStringView h, QStringView m, QStringView s, QStringView ms)
{
    qint64 fraction = 0;
    if (!ms.isEmpty()) {
        fraction = number(ms.left(3));
        for (qsizetype i = ms.size(); i < 3; ++i) fraction *= 10;
    }
    return ((number(h) * 60 + number(m)) * 60 + number(s)) * 1000 + fraction;
}

QString VttParser::cleanCueText(QString text)
{
    static const QRegularExpression tag(uR"(<[^>]+>)"_s);
    if (text.contains(u'<')) text.remove(tag);
    if (text.contains(u'&')) {
        text.replace(u"&amp;"_s, u"&"_s)
            .replace(u"&lt;"_s, u"<"_s)
            .replace(u"&gt;"_s, u">"_s)
            .replace(u"&nbsp;"_s, u" "_s);
    }
    return text.trimmed();
}

} // namespace vezl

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

// White space as the expression's "\s" reads it with Unicode properties: the separators, tab,
// line feed, vertical tab, form feed and carriage return.
bool isSpaceAround(QChar c)
{
    const char16_t u = c.unicode();
    if (u == u' ' || (u >= 0x09 && u <= 0x0D)) return true;
    if (u < 0x80) return false;
    const auto category = c.category();
    return category == QChar::Separator_Space || category == QChar::Separator_Line ||
        category == QChar::Separator_Paragraph;
}

bool isAsciiDigit(QStringView s, qsizetype i) { return i >= 0 && i < s.size() && s[i] >= u'0' && s[i] <= u'9'; }

// Whether a time ("m:ss.f", minutes of one or two digits, one to three digits of fraction,
// hours of one or two digits before it or not) ends just before `end`. Digits before the time
// do not matter, as the expression is not anchored.
bool timeEndsAt(QStringView s, qsizetype end)
{
    for (qsizetype fraction = 1; fraction <= 3; ++fraction) {
        const qsizetype mark = end - fraction - 1;
        if (mark < 4 || (s[mark] != u'.' && s[mark] != u',')) continue;
        bool digits = true;
        for (qsizetype i = mark + 1; i < end; ++i) digits = digits && isAsciiDigit(s, i);
        if (digits && isAsciiDigit(s, mark - 1) && isAsciiDigit(s, mark - 2) && s[mark - 3] == u':' &&
            isAsciiDigit(s, mark - 4))
            return true;
    }
    return false;
}

// Whether a time starts at `at` (what follows it does not matter).
bool timeStartsAt(QStringView s, qsizetype at)
{
    const auto clockAt = [&](qsizetype p) {
        for (qsizetype minutes = 1; minutes <= 2; ++minutes) {
            qsizetype q = p;
            bool ok = true;
            for (qsizetype k = 0; k < minutes; ++k) ok = ok && isAsciiDigit(s, q++);
            if (ok && q + 4 < s.size() && s[q] == u':' && isAsciiDigit(s, q + 1) && isAsciiDigit(s, q + 2) &&
                (s[q + 3] == u'.' || s[q + 3] == u',') && isAsciiDigit(s, q + 4))
                return true;
        }
        return false;
    };
    if (clockAt(at)) return true;
    for (qsizetype hours = 1; hours <= 2; ++hours) {
        qsizetype q = at;
        bool ok = true;
        for (qsizetype k = 0; k < hours; ++k) ok = ok && isAsciiDigit(s, q++);
        if (ok && q < s.size() && s[q] == u':' && clockAt(q + 1)) return true;
    }
    return false;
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

// What timingLine() finds, read by hand: the expression costs more than the rest of a
// conversion on a file of many cues.
bool VttParser::isTimingLine(QStringView line)
{
    for (qsizetype arrow = line.indexOf(u"-->"); arrow >= 0; arrow = line.indexOf(u"-->", arrow + 1)) {
        qsizetype before = arrow;
        while (before > 0 && isSpaceAround(line[before - 1])) --before;
        qsizetype after = arrow + 3;
        while (after < line.size() && isSpaceAround(line[after])) ++after;
        if (before == arrow || after == arrow + 3) continue;
        if (timeEndsAt(line, before) && timeStartsAt(line, after)) return true;
    }
    return false;
}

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

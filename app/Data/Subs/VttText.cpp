/*
 * Text helpers for writing WebVTT: entity escaping of whole texts or of stray angle brackets only,
 * trimming, SRT cue-number detection, line-end unification, blank-line removal and assembly of a
 * document from blocks. Every function is static and keeps no state. escapeStrayAngles and
 * hasStrayAngle apply the same test for whether a "<" opens a tag. unifyLineEnds rewrites the
 * string it receives by value in place.
 */
#include "app/Data/Subs/VttText.h"

namespace vezl {

QString VttText::escape(QStringView text)
{
    QString out;
    // Reserving the input length covers text without special characters, and each entity grows the
    // string past that.
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

QString VttText::escapeStrayAngles(QStringView line)
{
    QString out;
    // The extra 8 leaves room for two "&lt;" or "&gt;" entities, each three characters longer than
    // its bracket, before the string must grow.
    out.reserve(line.size() + 8);
    appendEscapedStrayAngles(out, line);
    return out;
}

void VttText::appendEscapedStrayAngles(QString& out, QStringView line)
{
    // Most lines hold no angle bracket at all: copied whole.
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < line.size()) {
        const QChar c = line[i];
        if (c != u'<' && c != u'>') {
            ++i;
            continue;
        }
        // Flushes the run of ordinary characters since the last bracket or tag as one slice,
        // rather than one character at a time.
        out += line.sliced(copied, i - copied);
        if (c == u'<') {
            // A "<" can open a tag only when a letter, digit or "/" follows it, so in "a < b" the
            // space makes it stray.
            const bool opensTag = i + 1 < line.size() && (line[i + 1].isLetterOrNumber() || line[i + 1] == u'/');
            const qsizetype close = opensTag ? line.indexOf(u'>', i + 1) : -1;
            const qsizetype nextOpen = line.indexOf(u'<', i + 1);
            // The tag must close before any later "<". In "<b <i>" the first "<" meets the second
            // before a ">", so it is escaped, and "<i>" is then copied as a tag, giving "&lt;b
            // <i>".
            if (close > 0 && (nextOpen < 0 || nextOpen > close)) {
                out += line.sliced(i, close + 1 - i);
                i = close + 1;
                copied = i;
                continue;
            }
            out += u"&lt;";
        } else {
            out += u"&gt;";
        }
        // Moving copied past the bracket makes the entity replace it, so the bracket itself is not
        // flushed with the next run.
        copied = ++i;
    }
    // Copies the tail after the last bracket or tag, or the whole line when it has none.
    out += line.sliced(copied);
}

bool VttText::hasStrayAngle(QStringView line)
{
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'>') return true;
        if (c != u'<') continue;
        const bool opensTag = i + 1 < line.size() && (line[i + 1].isLetterOrNumber() || line[i + 1] == u'/');
        const qsizetype close = opensTag ? line.indexOf(u'>', i + 1) : -1;
        const qsizetype nextOpen = line.indexOf(u'<', i + 1);
        // A "<" with no later ">", or with another "<" before its ">", would be escaped, so the
        // line has a stray angle.
        if (close < 0 || (nextOpen >= 0 && nextOpen < close)) return true;
        // Jumping to the tag's ">" keeps that bracket from being seen as a stray ">".
        i = close;
    }
    return false;
}

QStringView VttText::trimWhiteSpace(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].isSpace()) ++begin;
    while (end > begin && text[end - 1].isSpace()) --end;
    return text.sliced(begin, end - begin);
}

bool VttText::isCueNumber(QStringView line)
{
    // Trimming first lets " 12 " count, while an empty or blank line is never a cue number.
    const QStringView digits = trimWhiteSpace(line);
    if (digits.isEmpty()) return false;
    for (QChar c : digits)
        if (c < u'0' || c > u'9') return false;
    return true;
}

QString VttText::document(const QStringList& blocks)
{
    // The header takes 8 characters and each block two more, so "a" and "b" reserve 8+3+3=14 for
    // the 13 characters of "WEBVTT\n\na\n\nb\n".
    qsizetype size = 8;
    for (const QString& b : blocks) size += b.size() + 2;
    QString out;
    out.reserve(size);
    out += u"WEBVTT\n\n";
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (i > 0) out += u"\n\n";
        out += blocks[i];
    }
    out += u'\n';
    return out;
}

QStringView VttText::trimSpacesAndTabs(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t')) ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    return text.sliced(begin, end - begin);
}

QString VttText::unifyLineEnds(QString text)
{
    const qsizetype firstCr = text.indexOf(u'\r');
    // Returning early when there is no CR skips the detach that text.data() would cause on shared
    // data.
    if (firstCr < 0) return text;
    // One pass in place: QString::replace shifts the tail once per batch of matches, which is
    // quadratic on a file of CRLF lines.
    char16_t* data = reinterpret_cast<char16_t*>(text.data());
    const qsizetype size = text.size();
    // Characters before the first CR already sit in place, so reading and writing both start
    // there. Because out never passes in, no unread input is overwritten.
    qsizetype out = firstCr;
    for (qsizetype in = firstCr; in < size; ++in) {
        if (data[in] == u'\r') {
            data[out++] = u'\n';
            // CRLF yields one line feed and a lone CR yields one too, so "a\r\nb" and "a\rb" both
            // become "a\nb".
            if (in + 1 < size && data[in + 1] == u'\n') ++in;
        } else {
            data[out++] = data[in];
        }
    }
    // Each CRLF shrinks the text by one character, so everything beyond out is left over and is
    // cut.
    text.truncate(out);
    return text;
}

QString VttText::dropBlankLines(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (QStringView line : text.tokenize(u'\n')) {
        // Only spaces and tabs count as blank here, so a line holding a no-break space is kept.
        if (trimSpacesAndTabs(line).isEmpty()) continue;
        // A line feed goes only between kept lines, so the result has no line feed at either end.
        if (!out.isEmpty()) out += u'\n';
        out += line;
    }
    return out;
}

} // namespace vezl

/*
 * Converts ASS/SSA subtitle text to WebVTT. assToVtt removes a byte-order mark and unifies line
 * ends; assLinesToVtt then scans the lines, tracking whether it is inside the events section and
 * which Format line is in force. Each Dialogue line goes to dialogueBlock, which splits it with
 * splitLimited, converts both times with assTimeToVtt and cleans the text with cleanAssText. A cue
 * is kept only when both times parse and the cleaned text is not empty, and VttText::document
 * assembles the kept cues.
 */
#include "app/Data/Subs/AssConversion.h"

#include "app/Data/Subs/VttText.h"

#include <QRegularExpression>

namespace vezl {

using namespace Qt::StringLiterals;

namespace {

// The field order used until an events Format line replaces it.
const QStringList defaultFields = {u"layer"_s,   u"start"_s,   u"end"_s,     u"style"_s,  u"name"_s,
                                   u"marginl"_s, u"marginr"_s, u"marginv"_s, u"effect"_s, u"text"_s};

// A dialogue line with fewer pieces than the Format names gives nothing for the later fields.
std::optional<QStringView> fieldAt(const QStringList& fields, const QStringList& pieces, QStringView name)
{
    const qsizetype index = fields.indexOf(name);
    if (index < 0 || index >= pieces.size()) return std::nullopt;
    return QStringView(pieces[index]);
}

// Names are trimmed and lowered; empty pieces are dropped, so "a,,b" yields two names.
QStringList parseFormat(QStringView rest)
{
    QStringList fields;
    for (QStringView piece : rest.split(u',', Qt::SkipEmptyParts))
        fields.append(VttText::trimSpacesAndTabs(piece).toString().toLower());
    return fields;
}

std::optional<QString> dialogueBlock(const QStringList& fields, QStringView rest)
{
    // Splitting into exactly as many pieces as there are fields leaves commas inside the last
    // field; with the default ten fields, "0,0:00:01.00,0:00:02.50,Default,,0,0,0,,Hello, world"
    // gives the text "Hello, world".
    const QStringList pieces = splitLimited(rest, u',', fields.size());
    const auto start = fieldAt(fields, pieces, u"start");
    const auto end = fieldAt(fields, pieces, u"end");
    if (!start || !end) return std::nullopt;
    const auto startTime = assTimeToVtt(VttText::trimSpacesAndTabs(*start));
    const auto endTime = assTimeToVtt(VttText::trimSpacesAndTabs(*end));
    if (!startTime || !endTime) return std::nullopt;
    const auto text = fieldAt(fields, pieces, u"text");
    // A missing text field becomes empty text, and the cue is then dropped.
    const QString cleaned = cleanAssText(text ? text->toString() : QString());
    if (cleaned.isEmpty()) return std::nullopt;
    return *startTime + u" --> "_s + *endTime + u'\n' + cleaned;
}

// Text between override blocks while a block's last \p code is above 0 is a vector drawing
// ("m 0 0 l 100 0 ..."), not dialogue: it is dropped. The blocks themselves stay for the
// override-block removal that follows.
QString withoutDrawings(const QString& text)
{
    static const QRegularExpression drawingCode(uR"(\\p(\d+))"_s);
    QString out;
    out.reserve(text.size());
    bool drawing = false;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(u'{', pos);
        const qsizetype textEnd = open < 0 ? text.size() : open;
        // Text before a block is copied only while no drawing is open.
        if (!drawing) out += QStringView(text).sliced(pos, textEnd - pos);
        if (open < 0) break;
        const qsizetype close = text.indexOf(u'}', open);
        // An unclosed block runs to the end of the text.
        const qsizetype blockEnd = close < 0 ? text.size() : close + 1;
        const QStringView block = QStringView(text).sliced(open, blockEnd - open);
        // Only the last \p code in a block counts, and \p0 ends a drawing; "{\p1}m 0 0 l 10
        // 0{\p0}Hi" becomes "{\p1}{\p0}Hi".
        for (auto codes = drawingCode.globalMatch(block); codes.hasNext();)
            drawing = codes.next().capturedView(1).toInt() > 0;
        out += block;
        pos = blockEnd;
    }
    return out;
}

} // namespace

std::optional<QString> assToVtt(const QString& text)
{
    QString body = text;
    // A leading byte-order mark would otherwise stop "[Events]" from matching at the start.
    if (body.startsWith(QChar(0xFEFF))) body.remove(0, 1);
    return assLinesToVtt(VttText::unifyLineEnds(std::move(body)));
}

std::optional<QString> assLinesToVtt(const QString& text)
{
    QStringList fields = defaultFields;
    QStringList blocks;
    bool inEvents = false;
    for (QStringView raw : QStringView(text).tokenize(u'\n')) {
        const QStringView line = VttText::trimSpacesAndTabs(raw);
        // The match is a case-insensitive prefix test, so both "[Events]" and "[EVENTS]" open the
        // section.
        if (line.startsWith(u"[events]", Qt::CaseInsensitive)) {
            inEvents = true;
            continue;
        }
        // Any other section header closes the events, and lines outside them are skipped; a Format
        // read earlier stays in force for later events sections.
        if ((line.startsWith(u'[') && line.endsWith(u']')) || !inEvents) {
            inEvents = false;
            continue;
        }
        if (line.startsWith(u"format:", Qt::CaseInsensitive)) {
            // The slice starts just past "format:" (7 characters); the dialogue slice starts just
            // past "dialogue:" (9); Comment and other event lines fall through unhandled.
            fields = parseFormat(line.sliced(7));
        } else if (line.startsWith(u"dialogue:", Qt::CaseInsensitive)) {
            if (auto block = dialogueBlock(fields, line.sliced(9))) blocks.append(std::move(*block));
        }
    }
    if (blocks.isEmpty()) return std::nullopt;
    return VttText::document(blocks);
}

QStringList splitLimited(QStringView s, QChar separator, qsizetype limit)
{
    // A limit below 2 returns the whole text as a single piece.
    if (limit < 2) return {s.toString()};
    QStringList pieces;
    qsizetype begin = 0;
    // Splitting stops after limit-1 pieces; "a,b,c,d" with limit 3 gives "a", "b" and "c,d".
    for (qsizetype i = 0; i < s.size() && pieces.size() < limit - 1; ++i) {
        if (s[i] != separator) continue;
        pieces.append(s.sliced(begin, i - begin).toString());
        begin = i + 1;
    }
    pieces.append(s.sliced(begin).toString());
    return pieces;
}

std::optional<QString> assTimeToVtt(QStringView time)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(uR"((\d+):(\d{2}):(\d{2})[.](\d{1,3}))"_s));
    const auto match = pattern.match(time);
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const qlonglong hours = match.capturedView(1).toLongLong(&ok);
    // An hour count too large for a 64-bit integer fails here.
    if (!ok) return std::nullopt;
    QString fraction = match.captured(4);
    while (fraction.size() < 3) fraction += u'0';
    // Hours get at least two digits: "0" becomes "00" and "123" stays as it is.
    return QString::asprintf("%02lld:", hours) + match.captured(2) + u':' + match.captured(3) + u'.' + fraction;
}

QString cleanAssText(const QString& text)
{
    static const QRegularExpression overrideBlock(uR"(\{[^}]*\})"_s);
    static const QRegularExpression openBlockAtEnd(uR"(\{[^}]*$)"_s);
    static const QRegularExpression spaceBeforeBreak(uR"(\s+\n)"_s, QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression spaceAfterBreak(uR"(\n\s+)"_s, QRegularExpression::UseUnicodePropertiesOption);

    // Drawings are removed before the override blocks because withoutDrawings reads the \p codes
    // inside those blocks.
    QString out = text.contains(u'{') ? withoutDrawings(text) : text;
    out.remove(overrideBlock);
    out.replace(u"\\N"_s, u"\n"_s).replace(u"\\n"_s, u"\n"_s).replace(u"\\h"_s, u" "_s);
    // A block opened but never closed is dropped from its brace to the end.
    out.remove(openBlockAtEnd);
    // \s also matches line feeds, so runs of breaks collapse: "a\N\Nb" becomes "a\n\nb", then
    // "a\nb".
    out.replace(spaceBeforeBreak, u"\n"_s);
    out.replace(spaceAfterBreak, u"\n"_s);
    return VttText::escape(out.trimmed());
}

} // namespace vezl

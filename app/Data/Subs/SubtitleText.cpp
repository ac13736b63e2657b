/*
 * Turns downloaded subtitle text into WebVTT. It westernises Arabic-Indic digits, drops a leading
 * byte-order mark, unifies line ends and rejects garbled text. It then detects the format from the
 * content or from hints, converts it, strips brace formatting codes and wraps Arabic lines in
 * right-to-left embedding marks. Format detection, SRT conversion and the digit and direction
 * steps are also callable on their own, and several return their input untouched when nothing
 * changes.
 */
#include "app/Data/Subs/SubtitleText.h"

#include "app/Data/Subs/AssConversion.h"
#include "app/Data/Subs/MicroDvdConversion.h"
#include "app/Data/Subs/VttParser.h"
#include "app/Data/Subs/VttText.h"
#include "platform/Text/SubtitleBytes.h"

#include <QTextBoundaryFinder>

namespace vezl {

using namespace Qt::StringLiterals;

namespace {

// Format sniffing looks only at this many UTF-16 units from the start.
constexpr qsizetype sniffWindow = 4096;
constexpr QChar byteOrderMark(0xFEFF);

const QRegularExpression& timestampPattern()
{
    // The hours group is optional, so "02:03,5" matches as well as "1:02:03.500". The pattern only
    // tests that some cue timing exists.
    static const QRegularExpression pattern(uR"((?:(\d{1,2}):)?(\d{1,2}):(\d{2})[.,](\d{1,3}))"_s);
    return pattern;
}

bool hasTimestamp(const QString& text) { return timestampPattern().match(text).hasMatch(); }

bool isArabicDigit(char16_t c) { return (c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9); }

// Assumes isArabicDigit holds: U+0663 gives '3' and U+06F5 gives '5'.
char16_t westernDigit(char16_t c) { return char16_t(u'0' + (c >= 0x06F0 ? c - 0x06F0 : c - 0x0660)); }

// Tests one UTF-16 unit against the Arabic blocks and presentation forms. All of these lie in the
// Basic Multilingual Plane, so surrogates never match.
bool isArabicLetterUnit(char16_t c)
{
    return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x08A0 && c <= 0x08FF) ||
        (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

bool isLetterOrMark(char32_t scalar)
{
    switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing: return true;
    default: return false;
    }
}

// Formats are tried in a fixed order (vtt, ass, sub, srt), and for each the declared type or the
// extension decides. A declared "srt" on an address ending ".vtt" therefore gives vtt. The address
// is cut at "?", so "a.VTT?x=1" counts as ".vtt".
SubKind kindFromHints(const std::optional<QString>& declaredType, const QString& url)
{
    const QString t = declaredType ? declaredType->toLower() : QString();
    const QString p = url.section(u'?', 0, 0).toLower();
    if (t == u"vtt" || p.endsWith(u".vtt")) return SubKind::vtt;
    if (t == u"ass" || t == u"ssa" || p.endsWith(u".ass") || p.endsWith(u".ssa")) return SubKind::ass;
    if (t == u"sub" || p.endsWith(u".sub")) return SubKind::microDvd;
    if (t == u"srt" || p.endsWith(u".srt")) return SubKind::srt;
    return SubKind::unsupported;
}

// Zero-pads to two digits: 1 gives "01", and 10 and above are written as they are.
void appendTwoDigits(QString& out, int value)
{
    if (value < 10) out += u'0';
    out += QString::number(value);
}

// srtToVtt() for text whose digits are western, without a leading mark, with line feeds alone.
QString srtLinesToVtt(const QString& body)
{
    // Hours must be present here. The fraction is padded on the right, so "1:02:03,5" becomes
    // "01:02:03.500". Text between timestamps is copied unchanged.
    static const QRegularExpression timestamp(uR"((\d{1,2}):(\d{2}):(\d{2})[,.](\d{1,3}))"_s);

    QString out;
    out.reserve(body.size() + body.size() / 8 + 16);
    out += u"WEBVTT\n\n";
    qsizetype copied = 0;
    auto matches = timestamp.globalMatch(body);
    while (matches.hasNext()) {
        const auto m = matches.next();
        out += QStringView(body).sliced(copied, m.capturedStart(0) - copied);
        appendTwoDigits(out, m.capturedView(1).toInt());
        out += u':';
        out += m.capturedView(2);
        out += u':';
        out += m.capturedView(3);
        out += u'.';
        const QStringView fraction = m.capturedView(4);
        out += fraction;
        for (qsizetype i = fraction.size(); i < 3; ++i) out += u'0';
        copied = m.capturedEnd(0);
    }
    out += QStringView(body).sliced(copied);
    return out;
}

// Cue text as people write it, made into WebVTT the parser reads as they meant it: stray "<"
// and ">" are escaped so the tag removal keeps them, and a cue number that follows a cue's
// text without a blank line gets one, so the next cue is not swallowed. Lines outside cues
// (header, notes, style blocks) and timing lines pass unchanged. Most files need neither: the
// text is only read then, and copied only from the first line that changes.
QString tidyCueText(const QString& vtt)
{
    const QStringView text(vtt);
    // Gives the index of the line's line feed, or the text's end for the last line.
    const auto lineEnd = [&](qsizetype begin) {
        const qsizetype end = text.indexOf(u'\n', begin);
        return end < 0 ? text.size() : end;
    };
    QString out; // null while nothing changed
    qsizetype copied = 0;
    // Appends the untouched text from the last copy point up to `at`, and reserves room on the
    // first call.
    const auto copyUpTo = [&](qsizetype at) {
        if (out.isNull()) out.reserve(vtt.size() + vtt.size() / 16 + 16);
        out += text.sliced(copied, at - copied);
        copied = at;
    };
    bool inCue = false;
    for (qsizetype begin = 0;;) {
        const qsizetype end = lineEnd(begin);
        const QStringView line = text.sliced(begin, end - begin);
        if (VttParser::isTimingLine(line)) {
            inCue = true;
        } else if (VttText::trimWhiteSpace(line).isEmpty()) {
            inCue = false;
        } else if (inCue && end < text.size() && VttText::isCueNumber(line) &&
                   VttParser::isTimingLine(text.sliced(end + 1, lineEnd(end + 1) - end - 1))) {
            copyUpTo(begin);
            out += u'\n';
            inCue = false;
        } else if (inCue && VttText::hasStrayAngle(line)) {
            // The line is written escaped and the copy point skips past it. Its line feed is
            // copied with the following text.
            copyUpTo(begin);
            VttText::appendEscapedStrayAngles(out, line);
            copied = end;
        }
        if (end == text.size()) break;
        begin = end + 1;
    }
    // Nothing changed, so the input is returned as it is.
    if (out.isNull()) return vtt;
    out += text.sliced(copied);
    return out;
}

// Only these formats carry brace formatting codes; in WebVTT a brace is text.
bool carriesBraceCodes(SubKind kind)
{
    return kind == SubKind::srt || kind == SubKind::microDvd || kind == SubKind::ass;
}

QString withoutByteOrderMark(QString text)
{
    if (text.startsWith(byteOrderMark)) text.remove(0, 1);
    return text;
}

// `text` comes from normalizeSubtitleText(): digits westernised, one leading mark dropped, line
// ends unified. The SRT and ASS converters have always dropped a leading mark of their own, so
// a text that began with two loses its second here.
std::optional<QString> convert(SubKind kind, const QString& text)
{
    switch (kind) {
    case SubKind::vtt:
        // WebVTT text without any timestamp is rejected. The header test is case-insensitive, and
        // text without a header gets "WEBVTT" and a blank line put in front.
        if (!hasTimestamp(text)) return std::nullopt;
        if (text.startsWith(u"webvtt", Qt::CaseInsensitive)) return tidyCueText(text);
        return tidyCueText(u"WEBVTT\n\n"_s + text);
    case SubKind::srt: {
        QString vtt = tidyCueText(srtLinesToVtt(withoutByteOrderMark(text)));
        // Checked after conversion, so SRT text with no timestamp at all is rejected.
        if (!hasTimestamp(vtt)) return std::nullopt;
        return vtt;
    }
    case SubKind::ass: return assLinesToVtt(withoutByteOrderMark(text));
    case SubKind::microDvd: return microDvdLinesToVtt(text);
    case SubKind::unsupported: return std::nullopt;
    }
    // Reached only for a value outside the enumeration.
    return std::nullopt;
}

} // namespace

QString decodeSubtitleBytes(const QByteArray& bytes) { return plat::decodeSubtitleBytes(bytes); }

std::optional<QString> normalizeSubtitleText(QString text, const std::optional<QString>& declaredType,
                                             const QString& url)
{
    // Formatting codes never span lines; a stray "{" must not swallow the cues up to a later "}".
    static const QRegularExpression braceBlock(uR"(\{[^}\n]*\})"_s);

    // Digits are westernised first so that timestamps written in Arabic-Indic digits match the
    // ASCII-digit patterns used by sniffing and conversion.
    QString body = westernizeDigits(std::move(text));
    if (body.startsWith(byteOrderMark)) body.remove(0, 1);
    body = VttText::unifyLineEnds(std::move(body)).trimmed();
    // Empty or garbled text gives absent before any format work.
    if (body.isEmpty() || isMostlyReplacementChars(body)) return std::nullopt;

    const SubKind kind = sniffSubtitleKind(body, declaredType, url);
    auto vtt = convert(kind, body);
    if (!vtt) return std::nullopt;
    // Brace blocks are removed only for formats that carry them, and only when a "{" is present:
    // "{\i1}Hi{\i0}" leaves "Hi".
    if (carriesBraceCodes(kind) && vtt->contains(u'{')) vtt->remove(braceBlock);
    // Direction marks are added last, to the final cue text.
    return forceRtlArabicLines(*vtt);
}

// Checks run in order on the first 4,096 units: a leading "WEBVTT", then an ASS section or
// Dialogue line, then a line starting with a MicroDVD "{n}{n}", then an SRT timing arrow. The
// hints decide only when none of these match.
SubKind sniffSubtitleKind(const QString& text, const std::optional<QString>& declaredType, const QString& url)
{
    static const QRegularExpression assHeader(
        uR"((?:^|\n)\s*(?:\[Script Info]|\[V4\+? Styles]|\[Events]|Dialogue\s*:))"_s,
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression microDvdLine(uR"((?:^|\n)\s*\{\d+\}\{\d+\})"_s);
    static const QRegularExpression srtTiming(
        uR"(\d{1,2}:\d{2}:\d{2}[,.]\d{1,3}\s+-->\s+\d{1,2}:\d{2}:\d{2}[,.]\d{1,3})"_s);

    const QStringView head = QStringView(text).left(sniffWindow);
    if (head.startsWith(u"webvtt", Qt::CaseInsensitive)) return SubKind::vtt;
    if (assHeader.match(head).hasMatch()) return SubKind::ass;
    if (microDvdLine.match(head).hasMatch()) return SubKind::microDvd;
    if (srtTiming.match(head).hasMatch()) return SubKind::srt;
    return kindFromHints(declaredType, url);
}

// Same preparation as normalizeSubtitleText(), but without trimming, the garbled-text check or
// format sniffing; the text is always treated as SRT.
QString srtToVtt(const QString& text)
{
    return tidyCueText(srtLinesToVtt(VttText::unifyLineEnds(withoutByteOrderMark(westernizeDigits(text)))));
}

QString forceRtlArabicLines(const QString& text)
{
    const char16_t* data = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype size = text.size();
    QString out;
    qsizetype copied = 0;
    qsizetype lineStart = 0;
    bool arabic = false;
    // The loop runs to i == size so the last line, which has no line feed, is handled like the
    // others.
    for (qsizetype i = 0; i <= size; ++i) {
        if (i < size && data[i] != u'\n') {
            arabic = arabic || isArabicLetterUnit(data[i]);
            continue;
        }
        // First the untouched lines before this one are copied. Then this line, without its line
        // feed, is wrapped in U+202B and U+202C. Lines without Arabic are copied later in bulk.
        if (arabic) {
            if (out.isNull()) out.reserve(size + size / 8 + 2);
            out.append(QStringView(data + copied, lineStart - copied));
            out += QChar(0x202B);
            out.append(QStringView(data + lineStart, i - lineStart));
            out += QChar(0x202C);
            copied = i;
        }
        lineStart = i + 1;
        arabic = false;
    }
    if (out.isNull()) return text;
    out.append(QStringView(data + copied, size - copied));
    return out;
}

QString westernizeDigits(QString text)
{
    const QStringView view(text);
    // Text without any Arabic digit is returned without its data being touched.
    const auto firstDigit = std::find_if(view.begin(), view.end(), [](QChar c) { return isArabicDigit(c.unicode()); });
    if (firstDigit == view.end()) return text;

    // A digit joined to a neighbour in one grapheme (a combining mark after it, a prepended
    // number sign before it) is not a lone digit and stays as it is.
    const qsizetype first = firstDigit - view.begin();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    char16_t* data = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = first; i < text.size(); ++i) {
        if (!isArabicDigit(data[i])) continue;
        graphemes.setPosition(i);
        // A digit is replaced only when grapheme boundaries fall both before and after it.
        // Replacement is one unit for one unit, so indexes never shift.
        if (!graphemes.isAtBoundary()) continue;
        graphemes.setPosition(i + 1);
        if (!graphemes.isAtBoundary()) continue;
        data[i] = westernDigit(data[i]);
    }
    return text;
}

bool isMostlyReplacementChars(QStringView text)
{
    const qsizetype replacements = text.count(QChar(0xFFFD));
    // Eight or fewer U+FFFD never count as garbled, however short the text.
    if (replacements <= 8) return false;
    qsizetype letters = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t scalar = text[i].unicode();
        // A surrogate pair counts as one scalar, so a letter outside the Basic Multilingual Plane
        // counts once.
        if (QChar::isHighSurrogate(scalar) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        // The loop stops early once letters reach the replacement count. With 10 U+FFFD, 10
        // letters is not garbled but 9 letters is.
        if (isLetterOrMark(scalar) && ++letters >= replacements) return false;
    }
    return letters < replacements;
}

std::optional<QRegularExpression> episodeFilenameRegex(std::optional<int> season, std::optional<int> episode)
{
    if (!season || !episode) return std::nullopt;
    const QString s = QString::number(*season);
    const QString e = QString::number(*episode);
    // For season 1, episode 2 this matches "S01E02", "1x02", "s1 - 02", "ep 2" or "e02" when no
    // other digit touches them. It also matches a bare "02" between separators or text ends,
    // provided the separator before it does not follow a digit or a dot.
    const QString pattern =
        uR"((?:(?:^|[^\d])(?:s0*%1\s*e0*%2|%1x0*%2|s0*%1\s*[-_. ]+\s*0*%2|(?:ep|episode|e)\s*[-_. ]*0*%2)(?:[^\d]|$)|(?<![\d.])(?:^|[\s._\-\[\]()])0*%2(?:[\s._\-\[\]()]|$)))"_s
            .arg(s, e);
    QRegularExpression regex(pattern, QRegularExpression::CaseInsensitiveOption);
    // An invalid pattern gives absent.
    if (!regex.isValid()) return std::nullopt;
    return regex;
}

QString beforeDash(const QString& text)
{
    // "pt-BR" gives "pt", and a text starting with "-" gives an empty string.
    const qsizetype dash = text.indexOf(u'-');
    return dash < 0 ? text : text.left(dash);
}

} // namespace vezl

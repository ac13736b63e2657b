/*
 * Converts MicroDVD frame-timed text to WebVTT in three steps over the split lines. Each line is
 * first matched as {start}{end}text. The first five lines are then searched for a frame rate.
 * Finally every well-formed line becomes a cue timed at that rate. Rate detection and cue cleanup
 * share VttText's trimming, escaping and blank-line helpers, and VttText::document assembles the
 * result.
 */
#include "app/Data/Subs/MicroDvdConversion.h"

#include "app/Data/Subs/VttText.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>

namespace vezl {

using namespace Qt::StringLiterals;

namespace {

// Used when none of the first rateLineWindow lines gives a rate between 10 and 120.
constexpr double defaultFps = 23.976;
constexpr int rateLineWindow = 5;

struct FrameLine {
    qint64 start = 0;
    qint64 end = 0;
    QString text;
};

std::optional<FrameLine> frameLine(QStringView line)
{
    static const QRegularExpression pattern(uR"(^\s*\{(\d+)\}\{(\d+)\}(.*)$)"_s);
    const auto match = pattern.match(line);
    if (!match.hasMatch() || match.capturedStart(0) != 0 || match.capturedEnd(0) != line.size()) return std::nullopt;
    bool startOk = false;
    bool endOk = false;
    FrameLine frame{match.capturedView(1).toLongLong(&startOk), match.capturedView(2).toLongLong(&endOk),
                    match.captured(3)};
    // A digit run too long for qint64 makes toLongLong fail, so the line is dropped rather than
    // given a wrapped frame number.
    if (!startOk || !endOk) return std::nullopt;
    return frame;
}

// A plain decimal number (sign, digits, fraction, exponent), nothing else around it.
std::optional<double> parseDecimal(QStringView text)
{
    const QByteArray ascii = text.toLatin1();
    const char* begin = ascii.constData();
    const char* end = begin + ascii.size();
    // std::from_chars refuses a leading '+', so one is skipped here; a second one, as in "++5", is
    // rejected.
    if (begin != end && *begin == '+') ++begin;
    if (begin == end || *begin == '+') return std::nullopt;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool isFrameRate(std::optional<double> value) { return value && *value >= 10 && *value <= 120; }

std::optional<double> rateOf(const FrameLine& line)
{
    static const QRegularExpression fpsPattern(uR"((\d{2}(?:\.\d+)?)\s*fps)"_s,
                                               QRegularExpression::CaseInsensitiveOption);
    const QStringView trimmed = VttText::trimSpacesAndTabs(line.text);
    // A text that is only a number, like the 25 in {1}{1}25, wins first; otherwise a two-digit
    // "29.97 fps" mention is searched for; either must lie within 10 to 120.
    if (const auto whole = parseDecimal(trimmed); isFrameRate(whole)) return whole;
    const auto match = fpsPattern.match(trimmed);
    if (!match.hasMatch()) return std::nullopt;
    const auto named = parseDecimal(match.capturedView(1));
    return isFrameRate(named) ? named : std::nullopt;
}

QString cueText(const QString& raw)
{
    static const QRegularExpression formatCode(uR"(\{[^}]*\})"_s);
    QString text = raw;
    // Strips every {...} format code; '|' then splits lines, so "{y:i}Hello| world" becomes
    // "Hello" and "world" on two lines.
    text.remove(formatCode);
    QStringList lines;
    for (QStringView piece : QStringView(text).tokenize(u'|'))
        lines.append(VttText::trimSpacesAndTabs(piece).toString());
    return VttText::dropBlankLines(VttText::escape(lines.join(u'\n')).trimmed());
}

} // namespace

std::optional<QString> framesToVtt(qint64 frames, double fps)
{
    const double exact = double(frames) * 1000.0 / fps;
    // The bound keeps llround within qint64. Example: 1000 frames at 23.976 is 41708.375 ms,
    // rounded to 41708 and printed 00:00:41.708; hours are not wrapped at 24.
    if (!std::isfinite(exact) || std::fabs(exact) >= 9.2e18) return std::nullopt;
    const qint64 ms = std::llround(exact);
    return QString::asprintf("%02lld:%02lld:%02lld.%03lld", ms / 3600000, (ms % 3600000) / 60000, (ms % 60000) / 1000,
                             ms % 1000);
}

std::optional<QString> microDvdToVtt(const QString& text) { return microDvdLinesToVtt(VttText::unifyLineEnds(text)); }

std::optional<QString> microDvdLinesToVtt(const QString& text)
{
    std::vector<std::optional<FrameLine>> parsed;
    // A line that is not a frame line still takes a slot, so it counts toward the rate window.
    for (QStringView line : QStringView(text).tokenize(u'\n')) parsed.push_back(frameLine(line));

    double fps = defaultFps;
    // The window counts raw lines, frame lines or not, and the first rate found is kept.
    for (size_t i = 0; i < parsed.size() && i < rateLineWindow; ++i) {
        if (!parsed[i]) continue;
        if (const auto rate = rateOf(*parsed[i])) {
            fps = *rate;
            break;
        }
    }

    QStringList blocks;
    for (const auto& line : parsed) {
        // A cue needs start before end, which also drops rate lines such as {1}{1}25.
        if (!line || line->start >= line->end) continue;
        const QString cue = cueText(line->text);
        if (cue.isEmpty()) continue;
        const auto start = framesToVtt(line->start, fps);
        const auto end = framesToVtt(line->end, fps);
        if (!start || !end) continue;
        blocks.append(*start + u" --> "_s + *end + u'\n' + cue);
    }
    // Absent rather than an empty document when no cue survives.
    if (blocks.isEmpty()) return std::nullopt;
    return VttText::document(blocks);
}

} // namespace vezl

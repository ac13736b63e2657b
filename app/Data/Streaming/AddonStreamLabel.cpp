/*
 * Builds the display label and the stable id of an add-on stream. addonStreamLabel searches the
 * name, title and description together for a resolution with parseResolutionLabel, takes the first
 * non-blank line of the name (else the title) from firstMeaningfulLine, and merges the two.
 * stableAddonId hashes the UTF-8 bytes with 64-bit FNV-1a and prints the result in base 36 through
 * toBase36. No function keeps state between calls.
 */
#include "app/Data/Streaming/AddonStreamLabel.h"

#include <QStringList>

#include <array>
#include <cstdint>
#include <utility>

namespace vezl {

namespace {

constexpr std::uint64_t kFnvOffsetBasis = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

// LF, VT, FF, CR, NEL and the Unicode line and paragraph separators all end a line; a CR LF pair
// leaves an empty line between them, which firstMeaningfulLine skips as blank.
bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
    }
}

QString toBase36(std::uint64_t value)
{
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString text;
    // A do-while, so zero still gives "0". Digits are prepended because the lowest comes out
    // first: 71 gives 71 % 36 = 35 ('z'), then 1, so "1z".
    do {
        text.prepend(QChar::fromLatin1(digits[value % 36]));
        value /= 36;
    } while (value != 0);
    return text;
}

QString joinedLabelText(const StremioStream& stream)
{
    // Only fields that are present are joined, one space apart, so a single search covers all
    // three.
    QStringList parts;
    for (const auto* field : {&stream.name, &stream.title, &stream.description})
        if (*field) parts.append(**field);
    return parts.join(u' ');
}

} // namespace

std::optional<QString> parseResolutionLabel(const QString& text)
{
    QString prepared = text.toLower();
    prepared.replace(u'.', u' ').replace(u'_', u' ');
    // The padding lets the " 4k" needle match at the very start of the text: "4k.hdr" becomes " 4k
    // hdr ", which contains " 4k".
    prepared = u' ' + prepared + u' ';
    static const std::array<std::pair<const char*, const char*>, 6> table{{
        {"2160", "4K"},
        {" 4k", "4K"},
        {"uhd", "4K"},
        {"1080", "1080p"},
        {"720", "720p"},
        {"480", "480p"},
    }};
    // Needles are plain substrings and the first hit in table order wins, so "2160p 1080p" gives
    // "4K".
    for (const auto& [needle, label] : table)
        if (prepared.contains(QLatin1String(needle))) return QString::fromLatin1(label);
    return std::nullopt;
}

std::optional<QString> firstMeaningfulLine(const std::optional<QString>& text)
{
    if (!text) return std::nullopt;
    qsizetype start = 0;
    // The loop runs one index past the end so the last line, which has no break after it, is also
    // checked; start moves past each break.
    for (qsizetype i = 0; i <= text->size(); ++i) {
        if (i < text->size() && !isLineBreak(text->at(i))) continue;
        const QString line = text->mid(start, i - start).trimmed();
        if (!line.isEmpty()) return line;
        start = i + 1;
    }
    return std::nullopt;
}

QString addonStreamLabel(const StremioStream& stream)
{
    const auto resolution = parseResolutionLabel(joinedLabelText(stream));
    auto line = firstMeaningfulLine(stream.name);
    if (!line) line = firstMeaningfulLine(stream.title);
    if (!resolution) return line.value_or(QStringLiteral("Addon"));
    if (!line) return *resolution;
    // "Torrentio\n4K" gives the line "Torrentio" and the resolution "4K", so "Torrentio · 4K". For
    // the name "1080p" the line already mentions the resolution, so only "1080p" is returned.
    if (!line->isEmpty() && !line->contains(*resolution, Qt::CaseInsensitive))
        return *line + QStringLiteral(" \u00B7 ") + *resolution;
    return *resolution;
}

QString stableAddonId(const QString& text)
{
    std::uint64_t hash = kFnvOffsetBasis;
    for (const char byte : text.toUtf8()) {
        // Each byte is widened as unsigned before the xor so bytes above 0x7F are not
        // sign-extended; the multiply wraps modulo 2^64.
        hash ^= static_cast<std::uint8_t>(byte);
        hash *= kFnvPrime;
    }
    return toBase36(hash);
}

} // namespace vezl

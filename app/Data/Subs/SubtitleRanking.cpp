/*
 * Flags and scores subtitle release names. Free-text fields are lower-cased and tested against
 * Unicode-aware regular expressions to flag forced and hearing-impaired subtitles. osTokens splits
 * names into word tokens. releaseMatchPercent combines three parts: the share of title tokens
 * found, a clamped resolution-plus-source quality score and a rounded download share. Candidates
 * are then stable-sorted by that percentage, so ties keep their input order.
 */
#include "app/Data/Subs/SubtitleRanking.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace vezl {

using namespace Qt::StringLiterals;

namespace {

QRegularExpression pattern(const QString& text, bool ignoreCase = false)
{
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (ignoreCase) options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(text, options);
}

// Absent texts are dropped before joining, so all-absent or empty input never matches.
bool sniff(std::initializer_list<std::optional<QString>> texts, const QRegularExpression& expression)
{
    QStringList present;
    for (const auto& text : texts)
        if (text) present.append(*text);
    const QString joined = present.join(u' ').toLower();
    return !joined.isEmpty() && expression.match(joined).hasMatch();
}

// Letters, marks and numbers all count, so accented and non-Latin words stay whole.
bool isTokenChar(char32_t c) { return QChar::isLetter(c) || QChar::isMark(c) || QChar::isNumber(c); }

// The first matching tier wins, best first, so "2160p 1080p" scores 6. The 1080p and 720p tests
// are case-sensitive contains; releaseMatchPercent passes lower-cased text.
int resolutionScore(const QString& text)
{
    static const auto uhd = pattern(u"2160p|\\b4k\\b|uhd"_s, true);
    static const auto sd = pattern(u"480p|\\bsd\\b"_s, true);
    if (uhd.match(text).hasMatch()) return 6;
    if (text.contains(u"1080p"_s)) return 5;
    if (text.contains(u"720p"_s)) return 2;
    if (sd.match(text).hasMatch()) return 1;
    return 0;
}

// Tiers are tried best first, so a name with both "bluray" and "cam" scores 4. The -4 applies only
// when no better tier matched.
int sourceScore(const QString& text)
{
    static const auto disc = pattern(u"blu-?ray|bdrip|brrip"_s, true);
    static const auto webDl = pattern(u"web-?dl|webdl"_s, true);
    static const auto webRip = pattern(u"web-?rip|webrip|\\bweb\\b|amzn|nf\\b|dsnp|hmax"_s, true);
    static const auto tv = pattern(u"hdtv|hdrip"_s, true);
    static const auto cam = pattern(u"\\b(cam|ts|hdcam|telesync|hdts)\\b"_s, true);
    if (disc.match(text).hasMatch() || webDl.match(text).hasMatch()) return 4;
    if (webRip.match(text).hasMatch()) return 3;
    if (tv.match(text).hasMatch()) return 1;
    if (cam.match(text).hasMatch()) return -4;
    return 0;
}

} // namespace

QString subtitleSourceDisplayName(const QString& source)
{
    if (source == u"opensubtitles") return u"OpenSubtitles"_s;
    if (source == u"wyzie") return u"Wyzie"_s;
    if (source == u"subdl") return u"SubDL"_s;
    if (source == u"subtitlecat") return u"SubtitleCat"_s;
    // Any unknown or empty id falls through to "Vezl".
    return u"Vezl"_s;
}

bool sniffForced(std::initializer_list<std::optional<QString>> texts)
{
    // The pattern is case-sensitive. sniff lower-cases the joined text first, so "FORCED" still
    // matches.
    static const auto forced = pattern(u"\\b(forced|foreign[ ._-]?parts?|signs?[ ._-]?(and|&)[ ._-]?songs?)\\b"_s);
    return sniff(texts, forced);
}

bool sniffSdh(std::initializer_list<std::optional<QString>> texts)
{
    static const auto sdh = pattern(u"\\b(sdh|hearing[ ._-]?impaired)\\b"_s);
    return sniff(texts, sdh);
}

QStringList osTokens(const std::optional<QString>& text)
{
    QStringList tokens;
    if (!text) return tokens;
    const QString lower = text->toLower();
    QString current;
    // Walks the text by UCS-4 code point, so characters outside the BMP are classified whole.
    for (const char32_t c : lower.toUcs4()) {
        if (isTokenChar(c)) {
            current.append(QString::fromUcs4(&c, 1));
        } else if (!current.isEmpty()) {
            tokens.append(current);
            current.clear();
        }
    }
    // Flushes the last token when the text ends on a token character.
    if (!current.isEmpty()) tokens.append(current);
    return tokens;
}

QStringList osTitleTokens(const std::optional<QString>& text)
{
    static const QSet<QString> stopwords{u"the"_s, u"a"_s,  u"an"_s, u"of"_s,   u"and"_s, u"to"_s,
                                         u"in"_s,  u"on"_s, u"at"_s, u"part"_s, u"is"_s,  u"it"_s};
    QStringList kept;
    for (const QString& token : osTokens(text))
        if (token.size() > 1 && !stopwords.contains(token)) kept.append(token);
    return kept;
}

// "webrip 1080p" gives 5 + 3 = 8. "cam" alone gives 0 + (-4), which clamps to 0.
int osQuality(const QString& text) { return std::clamp(resolutionScore(text) + sourceScore(text), 0, 8); }

int releaseMatchPercent(const std::optional<QString>& release, const QStringList& titleTokens, double dlNorm)
{
    const QString lower = release.value_or(QString()).toLower();
    const QStringList tokenList = osTokens(release);
    const QSet<QString> tokens(tokenList.begin(), tokenList.end());
    // With no title tokens the title part stays at 48; otherwise it spans 48 to 76.
    double titlePart = 48;
    if (!titleTokens.isEmpty()) {
        const auto hits =
            std::count_if(titleTokens.begin(), titleTokens.end(), [&](const QString& t) { return tokens.contains(t); });
        titlePart = 48 + 28.0 * double(hits) / double(titleTokens.size());
    }
    // Example: 2 of 4 title tokens hit, giving 62. Quality 5 from "1080p" brings it to 67. dlNorm
    // 0.5 gives round(1.5) = 2, so the total is 69.
    const double d = std::round(dlNorm * 3); // halves away from zero
    const double x = d + (osQuality(lower) + titlePart);
    // An infinite x maps to an end of the range. NaN fails x > 0 and gives 40.
    if (!std::isfinite(x)) return x > 0 ? 99 : 40;
    return int(std::clamp(std::trunc(x), 40.0, 99.0));
}

bool openSubtitlesOrder(const SubtitleCandidate& a, const SubtitleCandidate& b)
{
    // The strict comparison makes equal percentages unordered, so stable_sort keeps their input
    // order.
    return a.matchPercent.value_or(0) > b.matchPercent.value_or(0);
}

void sortOpenSubtitlesCandidates(QList<SubtitleCandidate>& candidates)
{
    std::stable_sort(candidates.begin(), candidates.end(), openSubtitlesOrder);
}

} // namespace vezl

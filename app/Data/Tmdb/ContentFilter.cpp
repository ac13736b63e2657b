/*
 * Decides which catalogue entries to drop. An entry goes when its id is in a fixed set, its adult
 * flag is set, or its titles and overview match one case-insensitive expression of explicit terms.
 * sanitizeRail keeps the rest in their order, and sanitizeSearch also requires some sign of
 * release. The id set and the expression are function-local statics, built on first use and then
 * only read.
 */
#include "app/Data/Tmdb/ContentFilter.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstdint>
#include <cstdlib>
#include <unordered_set>

namespace vezl {

namespace {

const std::unordered_set<std::int64_t>& blockedIds()
{
    // Compared against TmdbListItem::id, so a lookup is one hash probe.
    static const std::unordered_set<std::int64_t> ids{95897, 233643, 239384, 220369, 264968, 564333, 276880};
    return ids;
}

const QRegularExpression& explicitTerms()
{
    static const QRegularExpression expression = [] {
        // Unicode properties make \b, \s and case folding work beyond ASCII. The first nine
        // terms match any word they begin; the CJK and Arabic ones match inside words too.
        const QStringList alternatives{
            QStringLiteral(R"(\bporn)"),
            QStringLiteral(R"(\berotic)"),
            QStringLiteral(R"(\bhentai)"),
            QStringLiteral(R"(\becchi)"),
            QStringLiteral(R"(\blewd)"),
            QStringLiteral(R"(\buncensored)"),
            QStringLiteral(R"(\bmasturbat)"),
            QStringLiteral(R"(\borgasm)"),
            QStringLiteral(R"(\blustful)"),
            QStringLiteral(R"(\bsoftcore\b)"),
            QStringLiteral(R"(\bxxx\b)"),
            QStringLiteral(R"(\bfan[-\s]?service\b)"),
            QStringLiteral(R"(\bnukige\b)"),
            QStringLiteral(R"(\beroge\b)"),
            QStringLiteral(R"(\borgy\b)"),
            QStringLiteral(R"(\bgangbang\b)"),
            QStringLiteral(R"(\bfellatio\b)"),
            QStringLiteral(R"(\bMILF\b)"),
            QStringLiteral(R"(\bcarnal\s+desires\b)"),
            QStringLiteral(R"(\bforbidden\s+desire\b)"),
            QStringLiteral(R"(\bswapping\b)"),
            QStringLiteral(R"(\bswappers?\b)"),
            QStringLiteral(R"(\bswap(?:ping|ped)?\s+(?:wife|wives|partners?|spouses?|couple|couples)\b)"),
            QStringLiteral("스와핑"),
            QStringLiteral("スワッピング"),
            QStringLiteral("夫婦交換"),
            QStringLiteral("إباحي"),
            QStringLiteral("إيروتيك"),
        };
        // Joining the alternatives with "|" makes one pattern, so a single match call tests every
        // term.
        QRegularExpression re(alternatives.join(u'|'),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::UseUnicodePropertiesOption);
        if (!re.isValid()) std::abort(); // a constant pattern: failing here is a programming error
        // Compiles the pattern now rather than on the first match.
        re.optimize();
        return re;
    }();
    return expression;
}

// An absent text and a present empty one both count as no text.
bool hasText(const std::optional<QString>& text) { return text && !text->isEmpty(); }

// Any one of the four signs is enough. With no dates and no votes, a popularity of 0.7 passes and
// 0.3 fails.
bool looksReleased(const TmdbListItem& item)
{
    // A popularity that is not a number is not "below 0.5", so it passes.
    return hasText(item.releaseDate) || (item.voteCount && *item.voteCount != 0) ||
        (item.popularity && !(*item.popularity < 0.5)) || hasText(item.firstAirDate);
}

} // namespace

bool ContentFilter::isBlocked(const TmdbListItem& item) { return blockedIds().count(item.id) != 0; }

bool ContentFilter::isExplicit(const TmdbListItem& item)
{
    // An adult flag skips the text check, and an absent flag counts as false.
    if (item.adult.value_or(false)) return true;
    QStringList texts;
    for (const auto* text : {&item.title, &item.name, &item.originalTitle, &item.originalName, &item.overview}) {
        if (*text) texts.append(**text); // present empty texts take part too
    }
    // The space gives each field its own word boundaries. A title ending in "xx" and a name
    // starting with "x" do not form "xxx", and a term at the start of a later field still meets
    // \b.
    return explicitTerms().match(texts.join(u' ')).hasMatch();
}

std::vector<TmdbListItem> ContentFilter::sanitizeRail(const std::vector<TmdbListItem>& items)
{
    std::vector<TmdbListItem> kept;
    for (const auto& item : items) {
        // Blocked ids are tested first, so the regular expression is not run for them.
        if (isBlocked(item) || isExplicit(item)) continue;
        kept.push_back(item);
    }
    return kept;
}

std::vector<TmdbListItem> ContentFilter::sanitizeSearch(const std::vector<TmdbListItem>& items)
{
    std::vector<TmdbListItem> kept;
    for (const auto& item : items) {
        if (isBlocked(item) || isExplicit(item)) continue;
        // The release test comes after the block and term checks, so an explicit entry is dropped
        // even when it looks released.
        if (looksReleased(item)) kept.push_back(item);
    }
    return kept;
}

} // namespace vezl

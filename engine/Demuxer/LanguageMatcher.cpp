/*
 * Decides whether a track's language tag names a wanted language. Both sides are trimmed of spaces
 * and tabs and lowercased, then compared directly. Failing that, they match when a single synonym
 * set holds both of them.
 */
#include "engine/Demuxer/LanguageMatcher.h"

#include <algorithm>
#include <cctype>

namespace brisen {

namespace {

// Spaces and tabs only: a tag that holds a line break is malformed, not padded.
std::string normalised(std::string_view text)
{
    // Characters other than space and tab, including inner spaces and line breaks, are kept, so
    // "en\n" never equals "en".
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    std::string out(text);
    // The cast to unsigned char keeps tolower away from negative char values, which it does not
    // accept.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

} // namespace

const std::vector<std::set<std::string>>& LanguageMatcher::languageSynonyms()
{
    // Built once on first use. Two names match only when one set holds both, so "pt-br" matches
    // "por" but not "pt", and "nb" does not match "no".
    static const std::vector<std::set<std::string>> table = {
        {"de", "deu", "ger", "german"},
        {"en", "eng", "english"},
        {"fr", "fra", "fre", "french"},
        {"es", "spa", "spanish"},
        {"it", "ita", "italian"},
        {"ja", "jpn", "japanese"},
        {"ko", "kor", "korean"},
        {"zh", "zho", "chi", "chinese"},
        {"pt", "por", "portuguese"},
        {"ru", "rus", "russian"},
        {"nl", "nld", "dut", "dutch"},
        {"sv", "swe", "swedish"},
        {"da", "dan", "danish"},
        {"no", "nor", "norwegian"},
        {"nb", "nob"},
        {"nn", "nno"},
        {"fi", "fin", "finnish"},
        {"pl", "pol", "polish"},
        {"cs", "ces", "cze", "czech"},
        {"hu", "hun", "hungarian"},
        {"tr", "tur", "turkish"},
        {"el", "ell", "gre", "greek"},
        {"ar", "ara", "arabic"},
        {"he", "heb", "hebrew"},
        {"hi", "hin", "hindi"},
        {"id", "ind", "indonesian"},
        {"th", "tha", "thai"},
        {"vi", "vie", "vietnamese"},
        {"uk", "ukr", "ukrainian"},
        {"ro", "ron", "rum", "romanian"},
        {"sk", "slk", "slo", "slovak"},
        {"hr", "hrv", "croatian"},
        {"bg", "bul", "bulgarian"},
        {"sr", "srp", "serbian"},
        {"pt-br", "por"},
        {"pt-pt", "por"},
    };
    return table;
}

bool LanguageMatcher::languageMatches(const std::optional<std::string>& trackLanguage, std::string_view wanted)
{
    if (!trackLanguage) return false;
    const std::string tag = normalised(*trackLanguage);
    const std::string wish = normalised(wanted);
    // An empty tag or wish never matches, not even when both are empty.
    if (tag.empty() || wish.empty()) return false;
    // Codes missing from the table can still match, but only when they are spelled the same.
    if (tag == wish) return true;
    for (const auto& synonyms : languageSynonyms())
        if (synonyms.count(tag) && synonyms.count(wish)) return true;
    return false;
}

} // namespace brisen

#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brisen {

// Compares a track's language tag with a wanted language. Tags in real files come as two-letter
// codes, either three-letter ISO 639-2 form, English names, odd case and stray spaces, so both
// sides are lower-cased and trimmed and then matched through one fixed synonym table.
// Region forms ("en-us") are in no set and match only themselves; Bokmål and Nynorsk match
// neither each other nor "no"; "pt-br" and "pt-pt" match "por" but not "pt".
//
// Pure; the table is built once, thread-safely, and never changes.
class LanguageMatcher {
public:
    // 36 sets, each naming one language.
    static const std::vector<std::set<std::string>>& languageSynonyms();

    // False for an absent tag, and for a tag or wish that is empty after trimming spaces and tabs.
    static bool languageMatches(const std::optional<std::string>& trackLanguage, std::string_view wanted);

    LanguageMatcher() = delete;
};

} // namespace brisen

#pragma once
// SearchQuery: the length rule every search field shares. A query goes to a service once it
// holds at least two characters as a reader counts them: a letter with its marks, an emoji with
// its modifiers or joined family, count once each, however many UTF-16 units they take. Which
// white space a field trims first is the field's own rule. Pure and thread-safe.
#include <QString>

namespace vezl {

struct SearchQuery {
    static constexpr int kMinimumCharacters = 2;

    // Spaces and tabs trimmed from both ends; line breaks stay.
    static QString trimBlanks(const QString& text);
    // Characters as a reader counts them (grapheme clusters).
    static int characterCount(const QString& text);
    // At least kMinimumCharacters of them (counting stops there).
    static bool isLongEnough(const QString& text);
};

} // namespace vezl

#pragma once

#include <string>
#include <string_view>

namespace brisen {

// Trims Unicode white space and line breaks (space, tab, line feed, carriage return, form feed,
// vertical tab, next line, no-break space and the other space separators, line and paragraph
// separators) from both ends of UTF-8 text. Bytes that are not valid UTF-8 are kept.
std::string trimUnicodeWhitespace(std::string_view text);

// Replaces every occurrence of `from` with `to`.
std::string replaceAll(std::string text, std::string_view from, std::string_view to);

} // namespace brisen

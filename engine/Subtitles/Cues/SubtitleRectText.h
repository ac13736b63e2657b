#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brisen {

// Reduces ASS event text to plain text. Pure functions, callable from any thread.
namespace SubtitleRectText {

// "\N" and "\n" become line feeds, "\h" a space, override blocks ("{...}") go; an opening brace
// without its closing one stays. Trimmed; nothing when nothing is left.
std::optional<std::string> cleanASSBody(std::string_view text);

// The Text field of one event line in FFmpeg's layout (ReadOrder, Layer, Style, Name, MarginL,
// MarginR, MarginV, Effect, Text), cleaned; a leading "Dialogue: " is dropped first. A line
// that is not in that layout is cleaned whole.
std::optional<std::string> plainText(std::string_view eventLine);

} // namespace SubtitleRectText

// Splits an ASS event line at its first eight commas into at most nine fields and tells whether
// it is FFmpeg's event layout: exactly nine fields whose first is a base-10 integer.
bool splitASSEventFields(std::string_view line, std::string_view (&fields)[9]);

} // namespace brisen

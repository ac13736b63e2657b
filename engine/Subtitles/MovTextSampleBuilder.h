#pragma once

#include <string>
#include <string_view>

namespace brisen {

// The clean-up every cue text gets before it is written as WebVTT. Pure; any thread.
namespace MovTextSampleBuilder {

// Brace blocks go first (stopping at the first "{" without a closing "}", which stays with
// everything after it), then "\N" and "\n" become line feeds and "\h" a space; trimmed. May be
// empty.
std::string sanitize(std::string_view text);

} // namespace MovTextSampleBuilder

} // namespace brisen

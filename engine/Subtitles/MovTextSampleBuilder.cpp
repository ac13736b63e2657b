/*
 * Strips brace blocks and backslash escapes from cue text, then trims it.
 */
#include "engine/Subtitles/MovTextSampleBuilder.h"

#include "engine/Subtitles/Cues/UnicodeTrim.h"

namespace brisen::MovTextSampleBuilder {

std::string sanitize(std::string_view text)
{
    std::string s(text);
    for (;;) {
        const auto open = s.find('{');
        if (open == std::string::npos) break;
        // The search starts after the opening brace, so nested braces end at the first close:
        // "a{b{c}d" loses "{b{c}" and becomes "ad".
        const auto close = s.find('}', open + 1);
        if (close == std::string::npos) break;
        s.erase(open, close - open + 1);
    }
    s = replaceAll(std::move(s), "\\N", "\n");
    s = replaceAll(std::move(s), "\\n", "\n");
    s = replaceAll(std::move(s), "\\h", " ");
    return trimUnicodeWhitespace(s);
}

} // namespace brisen::MovTextSampleBuilder

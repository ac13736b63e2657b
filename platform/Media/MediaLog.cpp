/*
 * Registers the media logging category (debug lines off by default) and copies text with each http
 * or https URL replaced by redactUrl's output.
 */
#include "platform/Media/MediaLog.h"

#include "platform/Log/UrlRedaction.h"

#include <algorithm>
#include <cctype>

namespace plat {

Q_LOGGING_CATEGORY(lcMedia, "vezl.media", QtInfoMsg)

namespace {

bool startsUrl(std::string_view text, std::size_t at)
{
    auto has = [&](std::string_view scheme) {
        if (text.size() - at < scheme.size()) return false;
        return std::equal(scheme.begin(), scheme.end(), text.begin() + std::ptrdiff_t(at),
                          [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    };
    return has("http://") || has("https://");
}

bool endsUrl(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) || c == ',' || c == '\'' || c == '"' || c == '<' || c == '>';
}

} // namespace

std::string redactUrlsIn(std::string_view text)
{
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!startsUrl(text, i)) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && !endsUrl(text[end])) ++end;
        out += redactUrl(text.substr(i, end - i));
        i = end;
    }
    return out;
}

} // namespace plat

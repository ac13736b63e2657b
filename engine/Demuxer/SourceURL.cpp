/*
 * Splits a source string into a lower-cased scheme and, for a "file:" URL or a bare absolute path,
 * a percent-decoded file path. The constructor computes both once, and pathExtension works on the
 * stored string.
 */
#include "engine/Demuxer/SourceURL.h"

#include "engine/Support/UrlPath.h"

#include <algorithm>
#include <cctype>

namespace brisen {

namespace {

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) before the first ':'.
std::string schemeOf(const std::string& url)
{
    const auto colon = url.find(':');
    // No scheme unless the first character is a letter: "/a:b" gives none, so the constructor
    // takes it as a bare path.
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) return {};
    for (size_t i = 1; i < colon; ++i) {
        const unsigned char c = url[i];
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
    }
    return lowered(url.substr(0, colon));
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecoded(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A '%' needs two more characters: "a%4" gives none, "a%41" gives "aA".
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        const char decoded = static_cast<char>(hi * 16 + lo);
        // An encoded NUL rejects the whole path rather than cutting it short.
        if (decoded == '\0') return std::nullopt;
        out += decoded;
        i += 2;
    }
    return out;
}

std::optional<std::string> pathOfFileURL(const std::string& url)
{
    // Called only when the scheme is "file", so at least five characters precede.
    std::string rest = url.substr(5); // after "file:"
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.rfind("//", 0) == 0) {
        const auto slash = rest.find('/', 2);
        if (slash == std::string::npos) return std::nullopt;
        const std::string host = lowered(rest.substr(2, slash - 2));
        if (!host.empty() && host != "localhost") return std::nullopt;
        rest = rest.substr(slash);
    }
    if (rest.empty() || rest[0] != '/') return std::nullopt;
    return percentDecoded(rest);
}

} // namespace

SourceURL::SourceURL(const std::string& url)
    : url_(url)
    , scheme_(schemeOf(url))
{
    // scheme_ is already lower-cased, so "FILE:" matches too.
    if (scheme_ == "file")
        filePath_ = pathOfFileURL(url);
    else if (scheme_.empty() && !url.empty() && url[0] == '/')
        filePath_ = url;
}

std::string SourceURL::pathExtension() const
{
    const std::string last = lastPathComponent(url_);
    const auto dot = last.rfind('.');
    // A leading dot is no extension: ".hidden" gives an empty string.
    if (dot == std::string::npos || dot == 0) return {};
    return lowered(last.substr(dot + 1));
}

} // namespace brisen

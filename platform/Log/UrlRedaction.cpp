#include "platform/Log/UrlRedaction.h"

#include <cctype>

namespace plat {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6"; // "…"
constexpr std::string_view kNotAUrl = "<not a url>";

bool isSchemeChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

// Length of the scheme before ':' or 0 when the text does not start with one.
size_t schemeLength(std::string_view url)
{
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return 0;
    size_t i = 1;
    while (i < url.size() && isSchemeChar(url[i])) ++i;
    return (i < url.size() && url[i] == ':') ? i : 0;
}

void appendSafe(std::string& out, std::string_view part)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char c : part) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        } else {
            out += c;
        }
    }
}

std::string_view hostOf(std::string_view authority)
{
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        return close == std::string_view::npos ? authority : authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

// Appends "/last" or "/…/last" for the path; "/" when there is no named component.
void appendPath(std::string& out, std::string_view path)
{
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const bool deeper = slash != std::string_view::npos && path.find_first_not_of('/') < slash;
    out += '/';
    if (last.empty()) return;
    if (deeper) {
        out += kEllipsis;
        out += '/';
    }
    appendSafe(out, last);
}

} // namespace

std::string redactUrl(std::string_view url)
{
    while (!url.empty() && std::isspace(static_cast<unsigned char>(url.front()))) url.remove_prefix(1);
    while (!url.empty() && std::isspace(static_cast<unsigned char>(url.back()))) url.remove_suffix(1);
    url = url.substr(0, url.find_first_of("?#"));

    std::string out;
    const size_t schemeLen = schemeLength(url);
    if (schemeLen == 0) {
        if (url.empty() || url.front() != '/') return std::string(kNotAUrl);
        // A local path: keep only the file name.
        std::string path;
        appendPath(path, url);
        if (path.size() > 1 && path.compare(0, 1 + kEllipsis.size(), std::string("/").append(kEllipsis)) == 0)
            return path.substr(1);
        return path;
    }
    for (size_t i = 0; i < schemeLen; ++i) out += static_cast<char>(std::tolower(static_cast<unsigned char>(url[i])));
    out += ':';
    std::string_view rest = url.substr(schemeLen + 1);
    if (rest.substr(0, 2) != "//") {
        // Opaque forms (data:, mailto:) carry their payload in place of a host.
        out += kEllipsis;
        return out;
    }
    rest.remove_prefix(2);
    const size_t pathStart = rest.find('/');
    const std::string_view authority = rest.substr(0, pathStart);
    out += "//";
    appendSafe(out, hostOf(authority));
    if (pathStart != std::string_view::npos) appendPath(out, rest.substr(pathStart));
    return out;
}

QString redactUrl(const QString& url)
{
    const QByteArray utf8 = url.toUtf8();
    return QString::fromStdString(redactUrl(std::string_view(utf8.constData(), size_t(utf8.size()))));
}

} // namespace plat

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

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// A UUID (8-4-4-4-12 hex digits) starting at `at`.
bool uuidAt(std::string_view text, size_t at)
{
    static constexpr size_t kGroups[] = {8, 4, 4, 4, 12};
    for (size_t g = 0; g < 5; ++g) {
        for (size_t i = 0; i < kGroups[g]; ++i, ++at)
            if (at >= text.size() || !isHex(text[at])) return false;
        if (g < 4 && (at >= text.size() || text[at++] != '-')) return false;
    }
    return at == text.size() || !isHex(text[at]);
}

// Which of digit, upper-case and lower-case letter an ASCII alphanumeric is.
int charClass(unsigned char c) { return std::isdigit(c) ? 0 : std::isupper(c) ? 1 : 2; }

// Whether a path component looks like a credential rather than a name: a run of letters and
// digits that mixes them as random text does (API keys, hashes, base64 and JWT parts), a very
// long run of either, or a UUID. Names glue words and numbers now and then ("Arabic1080p");
// a key switches between digits and letters, or their cases, every few characters.
bool looksLikeSecret(std::string_view component)
{
    size_t run = 0;
    size_t switches = 0;
    int lastClass = -1;
    bool letters = false;
    bool digits = false;
    for (size_t i = 0; i <= component.size(); ++i) {
        const auto c = i < component.size() ? static_cast<unsigned char>(component[i]) : 0;
        if (c != 0 && c < 0x80 && std::isalnum(c)) {
            const int cls = charClass(c);
            if (run > 0 && cls != lastClass) ++switches;
            lastClass = cls;
            ++run;
            letters |= cls != 0;
            digits |= cls == 0;
            continue;
        }
        if ((run >= 16 && letters && digits && switches * 4 >= run) || run >= 32) return true;
        run = switches = 0;
        lastClass = -1;
        letters = digits = false;
    }
    for (size_t i = 0; i + 36 <= component.size(); ++i)
        if ((i == 0 || !isHex(component[i - 1])) && uuidAt(component, i)) return true;
    return false;
}

// Appends "/last" or "/…/last" for the path; "/" when there is no named component, and "/…"
// when the last component looks like a credential (a token as the last segment of a link).
void appendPath(std::string& out, std::string_view path)
{
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const bool deeper = slash != std::string_view::npos && path.find_first_not_of('/') < slash;
    out += '/';
    if (last.empty()) return;
    if (looksLikeSecret(last)) {
        out += kEllipsis;
        return;
    }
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

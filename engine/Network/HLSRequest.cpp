/*
 * Reads one HTTP/1.x request head into an HLSRequest and maps request paths onto HLSRoute targets.
 * A caller first uses findHeadersTerminator to learn where a complete head ends, then passes those
 * bytes to parse. parse checks UTF-8, splits the text into lines and reads the request line. It
 * then collects the header lines, derives keepAlive, path and query, and finally records at most
 * one Problem in a fixed priority order. The route helpers accept numbers only through parseIndex,
 * so a path matches only canonical decimal spellings such as "0" or "15", never "015" or "+15".
 */
#include "engine/Network/HLSRequest.h"

#include <charconv>

namespace brisen {

namespace {

// Rejects truncated sequences, stray continuation bytes, overlong encodings, surrogates and code
// points above U+10FFFF.
bool isUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else
            return false;
        // The continuation bytes sit at i+1 through i+extra, so i+extra must be a valid index; a
        // lone 0xC3 as the last byte gives i+1 == size and fails.
        if (i + static_cast<std::size_t>(extra) >= s.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // These are the smallest code points each sequence length may encode, so C0 80, which
        // decodes to 0 below 0x80, is rejected as overlong.
        static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// Lines end at LF; a CR before it belongs to the line end.
std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // Using <= means text ending in LF still yields a final empty line, so "GET /
    // HTTP/1.1\r\n\r\n" becomes "GET / HTTP/1.1", "", "".
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // A CR is stripped only when an LF actually follows it, so a last line without an LF keeps
        // its CR.
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

// Tab, LF and a CR directly before an LF are allowed; any other byte below 0x20, DEL, or a lone CR
// counts as a control byte.
bool hasControlBytes(std::string_view head)
{
    for (std::size_t i = 0; i < head.size(); ++i) {
        const auto c = static_cast<unsigned char>(head[i]);
        if (c == '\r' && i + 1 < head.size() && head[i + 1] == '\n') continue;
        if (c == '\n') continue;
        if (c == '\t') continue;
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// Folds only ASCII A to Z, so bytes outside ASCII must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Any Transfer-Encoding field counts as a body, whatever its value; Content-Length counts unless
// its trimmed value is exactly "0", so "00" also counts. Lines without a colon are skipped.
bool announcesBody(const std::vector<std::string>& headerLines)
{
    for (const auto& line : headerLines) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string_view name = trim(std::string_view(line).substr(0, colon));
        const std::string_view value = trim(std::string_view(line).substr(colon + 1));
        if (equalsIgnoringCase(name, "Transfer-Encoding")) return true;
        if (equalsIgnoringCase(name, "Content-Length") && value != "0") return true;
    }
    return false;
}

// Whether one of the comma-separated tokens of the Connection fields is `token`.
bool connectionSays(const std::vector<std::string>& headerLines, std::string_view token)
{
    for (const auto& line : headerLines) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (!equalsIgnoringCase(trim(std::string_view(line).substr(0, colon)), "Connection")) continue;
        std::string_view value = std::string_view(line).substr(colon + 1);
        while (!value.empty()) {
            const auto comma = value.find(',');
            if (equalsIgnoringCase(trim(value.substr(0, comma)), token)) return true;
            // Each comma-separated piece is tested in turn, so "keep-alive, close" matches both
            // tokens.
            value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        }
    }
    return false;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p)
{
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

} // namespace

// At each LF it checks whether LF or CR LF comes next. For "GET / HTTP/1.1\r\n\r\n" the first LF
// is at 15, bytes 16 and 17 are CR LF, and the result is 18, the full length.
std::optional<std::size_t> HLSRequest::findHeadersTerminator(std::string_view bytes)
{
    for (auto at = bytes.find('\n'); at != std::string_view::npos; at = bytes.find('\n', at + 1)) {
        if (at + 1 < bytes.size() && bytes[at + 1] == '\n') return at + 2;
        if (at + 2 < bytes.size() && bytes[at + 1] == '\r' && bytes[at + 2] == '\n') return at + 3;
    }
    return std::nullopt;
}

HLSRequest HLSRequest::parse(std::string_view head)
{
    HLSRequest request;
    // This check runs before anything else, so a non-UTF-8 head leaves every other field empty.
    if (!isUtf8(head)) {
        request.problem = Problem::notUtf8;
        return request;
    }
    const auto lines = splitLines(head);
    request.requestLine = lines.empty() ? std::string() : std::string(lines.front());
    std::vector<std::string_view> pieces;
    std::string_view rest = request.requestLine;
    // Takes the first two space-separated pieces and skips empty pieces left by repeated spaces.
    // In "GET  /x  HTTP/1.1", the pieces are "GET" and "/x", and the rest trims to "HTTP/1.1".
    while (!rest.empty() && pieces.size() < 2) {
        const auto space = rest.find(' ');
        const auto piece = rest.substr(0, space);
        if (!piece.empty()) pieces.push_back(piece);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
    // "HTTP/" digit "." digit; a line without a version is not an HTTP/1.x request.
    const bool isVersion =
        rest.size() == 8 && startsWith(rest, "HTTP/") && isDigit(rest[5]) && rest[6] == '.' && isDigit(rest[7]);
    // "HTTP/2" fails the shape test here, while "HTTP/2.0" passes it and is later marked
    // unsupportedVersion.
    if (pieces.size() < 2 || !isVersion) {
        request.problem = Problem::malformedLine;
        return request;
    }
    request.method = std::string(pieces[0]);
    request.target = std::string(pieces[1]);
    request.version = std::string(rest);
    // Header lines stop at the first empty line, and anything after it is ignored.
    for (std::size_t i = 1; i < lines.size() && !lines[i].empty(); ++i) request.headerLines.emplace_back(lines[i]);
    // "close" always wins. HTTP/1.0 with "Connection: keep-alive" gives true, and HTTP/1.1 with
    // "keep-alive, close" gives false.
    request.keepAlive = !connectionSays(request.headerLines, "close") &&
        (request.version == "HTTP/1.1" || connectionSays(request.headerLines, "keep-alive"));
    // Only the first '?' splits the target, so the query may itself contain '?'.
    const auto question = request.target.find('?');
    request.path = request.target.substr(0, question);
    if (question != std::string::npos) request.query = request.target.substr(question + 1);
    if (request.path == "/audio.m3u8") request.path = "/media.m3u8";
    // Only the first matching problem is recorded. For example, a POST with "Content-Length: 5" is
    // unsupportedBody, not unknownMethod. The method, target, path and headers stay filled in for
    // all of these cases.
    if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0")
        request.problem = Problem::unsupportedVersion;
    else if (hasControlBytes(head))
        request.problem = Problem::controlBytes;
    else if (announcesBody(request.headerLines))
        request.problem = Problem::unsupportedBody;
    else if (request.method != "GET" && request.method != "HEAD")
        request.problem = Problem::unknownMethod;
    return request;
}

std::optional<std::int64_t> HLSRoute::parseInteger(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    std::string_view digits = text;
    bool negative = false;
    // The sign is stripped here rather than passed to from_chars, which does not accept '+'.
    // Because the digits are parsed as a positive value and then negated, the most negative int64
    // overflows and gives nothing.
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars must consume every remaining character, so "12x" or a value beyond int64 gives
    // nothing.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return negative ? -value : value;
}

std::optional<std::int64_t> HLSRoute::parseIndex(std::string_view text)
{
    // Requiring a leading digit rules out any sign. A zero is allowed only on its own, so "0"
    // passes while "007" and "-1" give nothing.
    if (text.empty() || !isDigit(text.front()) || (text.front() == '0' && text.size() > 1)) return std::nullopt;
    return parseInteger(text);
}

std::optional<std::int64_t> HLSRoute::parseHLSMsn(std::string_view query)
{
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const auto eq = piece.find('=');
        // Pieces that are empty, have no '=', or have an empty value are skipped.
        if (piece.empty() || eq == std::string_view::npos || eq + 1 == piece.size()) continue;
        // The key must match exactly, including case.
        if (piece.substr(0, eq) != "_HLS_msn") continue;
        const auto value = parseInteger(piece.substr(eq + 1));
        // A negative or non-numeric value does not end the search, so "_HLS_msn=-1&_HLS_msn=7"
        // gives 7.
        if (value && *value >= 0) return value;
    }
    return std::nullopt;
}

std::optional<HLSRoute::SubsPath> HLSRoute::parseSubsPath(std::string_view path)
{
    if (startsWith(path, "/")) path.remove_prefix(1);
    if (!startsWith(path, "subs_")) return std::nullopt;
    path.remove_prefix(5);
    // Everything from the last dot onward is dropped, then the first underscore splits ordinal
    // from segment. "/subs_2_15.vtt" gives ordinal 2 and segment 15, and "/subs_2.m3u8" gives
    // ordinal 2 with no segment.
    if (const auto dot = path.rfind('.'); dot != std::string_view::npos) path = path.substr(0, dot);
    const auto underscore = path.find('_');
    const auto ordinal = parseIndex(path.substr(0, underscore));
    if (!ordinal) return std::nullopt;
    if (underscore == std::string_view::npos) return SubsPath{*ordinal, std::nullopt};
    // Any further underscore lands in the segment text, so "/subs_2_1_3.vtt" fails.
    const auto segment = parseIndex(path.substr(underscore + 1));
    if (!segment) return std::nullopt;
    return SubsPath{*ordinal, *segment};
}

HLSRoute::Target HLSRoute::resolve(std::string_view path)
{
    if (path == "/master.m3u8") return Master{};
    if (path == "/media.m3u8" || path == "/audio.m3u8") return Media{};
    // A playlist path ignores any segment part, so "/subs_2_15.m3u8" resolves to SubtitlePlaylist
    // with ordinal 2.
    if (startsWith(path, "/subs_") && endsWith(path, ".m3u8")) {
        const auto parsed = parseSubsPath(path);
        if (parsed) return SubtitlePlaylist{parsed->ordinal};
        return BadSubtitlePlaylist{};
    }
    if (startsWith(path, "/subs_") && endsWith(path, ".vtt")) {
        const auto parsed = parseSubsPath(path);
        // A .vtt path without a segment number, such as "/subs_2.vtt", is a BadSubtitleSegment.
        if (parsed && parsed->segment) return SubtitleSegment{parsed->ordinal, *parsed->segment};
        return BadSubtitleSegment{};
    }
    if (path == "/init.mp4") return Init{};
    // Requiring size > 9 ensures at least one character between "/init" (5) and ".mp4" (4).
    // "/init3.mp4" gives InitVersion 3, while "/init0.mp4" falls through and ends as Unknown.
    if (startsWith(path, "/init") && endsWith(path, ".mp4") && path.size() > 9) {
        const auto version = parseIndex(path.substr(5, path.size() - 9));
        if (version && *version >= 1) return InitVersion{*version};
    }
    // "/seg" and ".mp4" take 8 characters, so "/seg.mp4" reaches here with an empty middle and
    // becomes BadSegment.
    if (startsWith(path, "/seg") && endsWith(path, ".mp4") && path.size() >= 8) {
        const auto between = path.substr(4, path.size() - 8);
        if (const auto index = parseIndex(between)) return MediaSegment{*index};
        // A middle that is not canonical is kept as text, so "/seg012.mp4" gives BadSegment with
        // "012".
        return BadSegment{std::string(between)};
    }
    return Unknown{};
}

} // namespace brisen

// The M3U parser: one pass over the lines, pending fields per entry, a hash set of the addresses
// already emitted. Works on the UTF-8 bytes and makes QStrings only for the channels it keeps. A
// large playlist is cut at entry boundaries into pieces parsed side by side and joined in order.
#include "app/Data/LiveTV/IPTVRepository.h"
#include "app/Data/LiveTV/IPTVParts.h"
#include "app/Data/LiveTV/IPTVPhraseList.h"
#include "app/Data/LiveTV/IPTVText.h"

#include <QByteArray>
#include <QChar>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vezl {

namespace {

using namespace std::string_view_literals;
namespace text = iptvtext;

using text::PhraseList;

constexpr PhraseList kExplicitGroupMarkers(std::array<std::string_view, 6>{"adult", "xxx", "porn", "erotic", "18+",
                                                                           "+18"});
constexpr PhraseList kExplicitPhrases(std::array<std::string_view, 18>{
    "private spice", "private tv", "private gold", "blue hustler", "red hot tv", "marc dorcel", "evil angel",
    "cento x cento", "free-x", "x-dream", "wicked tv", "sexstation", "babestation", "ten sexy", "dusk tv", "red light",
    "o-la-la", "pink'o"});
constexpr PhraseList kExplicitTokens(std::array<std::string_view, 20>{
    "xxx",       "porn", "sex",   "sexy",  "erotic", "adult", "playboy", "brazzers", "hustler", "dorcel",
    "penthouse", "nsfw", "vivid", "vixen", "babes",  "babe",  "extasy",  "eroxxx",   "18+",     "redlight"});

// The fields of the entry being read; views point into the playlist bytes.
struct Pending {
    std::optional<std::string_view> name; // into the playlist or the parser's name buffer
    std::optional<std::string_view> logo;
    std::optional<std::string_view> group;
    std::optional<std::string> country;
    bool geoBlocked = false;
    std::optional<std::string_view> userAgent;
    std::optional<std::string_view> referer;
};

// The attributes an #EXTINF line is read for.
enum class Attribute { logo, group, tvgId, userAgent, referrer, referer, count };

constexpr std::array<std::string_view, static_cast<std::size_t>(Attribute::count)> kAttributeNames{
    "tvg-logo", "group-title", "tvg-id", "http-user-agent", "http-referrer", "http-referer"};

// The attribute values of one #EXTINF line. Each is the text after the first `name="` anywhere in
// the line (inside another attribute's value too) up to the next quote; absent without such a
// quote. One pass over the line's `="` pairs finds them all.
class ExtInfAttributes {
public:
    explicit ExtInfAttributes(std::string_view line)
    {
        for (std::size_t eq = line.find("=\""sv); eq != std::string_view::npos; eq = line.find("=\""sv, eq + 1)) {
            const std::string_view before = line.substr(0, eq);
            for (std::size_t i = 0; i < kAttributeNames.size(); ++i) {
                if (m_seen[i] || !endsWith(before, kAttributeNames[i])) continue;
                m_seen[i] = true;
                const std::size_t close = line.find('"', eq + 2);
                if (close != std::string_view::npos) m_values[i] = line.substr(eq + 2, close - eq - 2);
            }
        }
    }

    std::optional<std::string_view> operator[](Attribute attribute) const
    {
        return m_values[static_cast<std::size_t>(attribute)];
    }

private:
    // Compares the last byte first: at most one name ends in the byte before a given "=".
    static bool endsWith(std::string_view text, std::string_view name)
    {
        return !text.empty() && text.back() == name.back() && text.ends_with(name);
    }

    std::array<bool, kAttributeNames.size()> m_seen{};
    std::array<std::optional<std::string_view>, kAttributeNames.size()> m_values{};
};

std::optional<std::string_view> nonEmpty(std::optional<std::string_view> value)
{
    if (value && value->empty()) return std::nullopt;
    return value;
}

// Header values from the playlist go out as request headers: one that could split a header
// line is dropped.
std::optional<std::string_view> headerValue(std::optional<std::string_view> value)
{
    value = nonEmpty(value);
    // A plain pass: find_first_of would search the set of three once per byte.
    if (value && std::any_of(value->begin(), value->end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }))
        return std::nullopt;
    return value;
}

bool isDigitAt(std::string_view s, std::size_t at, std::size_t* width)
{
    const char32_t c = text::codePointAt(s, at, width);
    return c < 0x80 ? (c >= '0' && c <= '9') : QChar::category(c) == QChar::Number_DecimalDigit;
}

// End of a "(<digits>p)" tag whose "(" is at `open`, or npos.
std::size_t qualityTagEnd(std::string_view s, std::size_t open)
{
    std::size_t i = open + 1;
    std::size_t digits = 0;
    std::size_t width = 1;
    while (i < s.size() && isDigitAt(s, i, &width)) {
        i += width;
        ++digits;
    }
    if (digits == 0 || s.substr(i, 2) != "p)"sv) return std::string_view::npos;
    return i + 2;
}

std::size_t bracketTagEnd(std::string_view s, std::size_t open)
{
    const std::size_t close = s.find(']', open + 1);
    return close == std::string_view::npos ? close : close + 1;
}

// Writes `s` into `out` without any match of "\s*<open>...": the spaces right before a tag go
// with it.
template <typename TagEnd>
void removeTags(std::string_view s, char open, TagEnd tagEnd, std::string& out)
{
    out.clear();
    std::size_t copied = 0;
    std::size_t at = 0;
    while ((at = s.find(open, at)) != std::string_view::npos) {
        const std::size_t end = tagEnd(s, at);
        if (end == std::string_view::npos) {
            ++at;
            continue;
        }
        std::size_t start = at;
        while (start > copied) {
            const std::size_t w = text::spaceWidthBefore(s, start);
            if (w == 0) break;
            start -= w;
        }
        out.append(s.substr(copied, start - copied));
        copied = at = end;
    }
    out.append(s.substr(copied));
}

// Buffers the name of one entry is built in; reused from entry to entry.
struct NameBuffers {
    std::string withoutBrackets;
    std::string withoutTags;
};

// The channel name after the last quoted attribute's comma, tags removed and trimmed; a view into
// the line or into `buffers`.
std::optional<std::string_view> extInfName(std::string_view line, NameBuffers& buffers)
{
    const std::size_t quote = line.rfind('"');
    const std::size_t comma = line.find(',', quote == std::string_view::npos ? 0 : quote + 1);
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(comma + 1);
    if (std::none_of(rest.begin(), rest.end(), [](char c) { return c == '[' || c == '('; })) return text::trimmed(rest);
    removeTags(rest, '[', bracketTagEnd, buffers.withoutBrackets);
    removeTags(buffers.withoutBrackets, '(', qualityTagEnd, buffers.withoutTags);
    return text::trimmed(std::string_view(buffers.withoutTags));
}

std::optional<std::string_view> normalizeGroup(std::optional<std::string_view> group)
{
    if (!group) return std::nullopt;
    std::string_view rest = *group;
    while (!rest.empty() && rest.front() == ';') rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    const std::string_view first = text::trimmed(rest.substr(0, rest.find(';')));
    if (first.empty()) return std::nullopt;
    return first;
}

std::optional<std::string> countryCode(std::optional<std::string_view> tvgId)
{
    if (!tvgId || tvgId->empty()) return std::nullopt;
    std::string_view id = *tvgId;
    std::string_view piece = id;
    const std::size_t firstPiece = id.find_first_not_of('@');
    if (firstPiece != std::string_view::npos) {
        piece = id.substr(firstPiece);
        piece = piece.substr(0, piece.find('@'));
    }
    const std::size_t dot = piece.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string code = text::lowercased(piece.substr(dot + 1));
    if (text::isAscii(code)) return code.size() == 2 ? std::optional(code) : std::nullopt;
    if (text::graphemeCount(QString::fromStdString(code)) != 2) return std::nullopt;
    return code;
}

struct VlcOption {
    std::string key;
    std::string_view value;
};

std::optional<VlcOption> vlcOpt(std::string_view line)
{
    const std::string_view rest = line.substr(std::min<std::size_t>(11, line.size()));
    const std::size_t eq = rest.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return VlcOption{text::lowercased(text::trimmed(rest.substr(0, eq))), text::trimmed(rest.substr(eq + 1))};
}

bool hasExplicitToken(std::string_view lowerName)
{
    bool found = false;
    text::forEachWord(lowerName, true, [&](std::string_view word) { found = found || kExplicitTokens.contains(word); });
    return found;
}

// Whether `text` with every U+0020 removed contains `needle` (which holds no space).
bool containsIgnoringSpaces(std::string_view text, std::string_view needle)
{
    for (std::size_t start = 0; start < text.size(); ++start) {
        if (text[start] != needle[0]) continue;
        std::size_t matched = 1;
        for (std::size_t i = start + 1; i < text.size() && matched < needle.size(); ++i) {
            if (text[i] == ' ') continue;
            if (text[i] != needle[matched]) break;
            ++matched;
        }
        if (matched == needle.size()) return true;
    }
    return false;
}

// `scratch` holds the lower-cased texts; it is reused from entry to entry.
bool isExplicit(std::string_view name, std::optional<std::string_view> group, std::string& scratch)
{
    if (group) {
        text::lowercaseInto(*group, scratch);
        if (kExplicitGroupMarkers.occursIn(scratch)) return true;
    }
    text::lowercaseInto(name, scratch);
    const std::string_view lower = scratch;
    if (kExplicitPhrases.occursIn(lower)) return true;
    if (containsIgnoringSpaces(lower, "18+") || containsIgnoringSpaces(lower, "+18")) return true;
    return hasExplicitToken(lower);
}

QString qstring(std::string_view bytes)
{
    // Addresses and most names are ASCII, which widens without UTF-8 decoding.
    const auto size = static_cast<qsizetype>(bytes.size());
    if (text::isAscii(bytes)) return QString::fromLatin1(bytes.data(), size);
    return QString::fromUtf8(bytes.data(), size);
}

std::optional<QString> qstring(const std::optional<std::string_view>& bytes)
{
    if (!bytes) return std::nullopt;
    return qstring(*bytes);
}

// Group titles, country codes and header values repeat across thousands of channels: one
// shared QString per distinct text keeps a large list's memory (and its first-touch cost) down.
class Interner {
public:
    std::optional<QString> operator()(const std::optional<std::string_view>& bytes)
    {
        if (!bytes) return std::nullopt;
        const auto it = m_texts.find(*bytes);
        if (it != m_texts.end()) return it->second;
        QString text = qstring(*bytes);
        m_texts.emplace(std::string(*bytes), text);
        return text;
    }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> m_texts;
};

// A kept channel's address as the playlist wrote it, with its hash: what the check for a
// repeated address reads once the pieces are joined.
struct KeptAddress {
    std::string_view text;
    std::size_t hash;
};

// The addresses already kept: an open-addressing table of views into the playlist, one
// allocation for the whole list instead of a node per address.
class SeenAddresses {
public:
    explicit SeenAddresses(std::size_t expected) { m_slots.resize(capacityFor(expected)); }

    static std::size_t hashOf(std::string_view address) { return std::hash<std::string_view>{}(address); }

    // Adds the address unless it is there already; whether it was added.
    bool insert(const KeptAddress& address)
    {
        if ((m_count + 1) * 2 > m_slots.size()) grow();
        Slot& slot = slotOf(address.text, address.hash);
        if (slot.data) return false;
        slot = {address.text.data(), address.text.size(), address.hash};
        ++m_count;
        return true;
    }

private:
    struct Slot {
        const char* data = nullptr;
        std::size_t size = 0;
        std::size_t hash = 0;
    };

    static std::size_t capacityFor(std::size_t count)
    {
        std::size_t capacity = 16;
        while (capacity < count * 2) capacity *= 2;
        return capacity;
    }
    // The slot holding `address`, or the empty one where it would go.
    Slot& slotOf(std::string_view address, std::size_t hash)
    {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = m_slots[i];
            if (!slot.data) return slot;
            if (slot.hash == hash && std::string_view(slot.data, slot.size) == address) return slot;
        }
    }

    void grow()
    {
        std::vector<Slot> old(capacityFor(m_slots.size()));
        old.swap(m_slots);
        const std::size_t mask = m_slots.size() - 1;
        for (const Slot& slot : old) {
            if (!slot.data) continue;
            std::size_t i = slot.hash & mask;
            while (m_slots[i].data) i = (i + 1) & mask;
            m_slots[i] = slot;
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
};

// Reads lines into channels, and the address of each into `addresses`. Repeated addresses are
// left for the join of the pieces to drop.
class Parser {
public:
    Parser(std::vector<LiveChannel>& out, std::vector<KeptAddress>& addresses, std::size_t expected)
        : m_out(out)
        , m_addresses(addresses)
    {
        m_out.reserve(expected);
        m_addresses.reserve(expected);
    }

    void line(std::string_view line)
    {
        if (line.substr(0, 8) == "#EXTINF:"sv)
            extInf(line);
        else if (line.substr(0, 11) == "#EXTVLCOPT:"sv)
            vlcOption(line);
        else if (!line.empty() && line.front() != '#')
            address(line);
    }

private:
    void extInf(std::string_view line)
    {
        m_pending = Pending{};
        m_pending.name = extInfName(line, m_names);
        const ExtInfAttributes attributes(line);
        m_pending.logo = nonEmpty(attributes[Attribute::logo]);
        m_pending.group = normalizeGroup(attributes[Attribute::group]);
        m_pending.country = countryCode(attributes[Attribute::tvgId]);
        m_pending.geoBlocked = text::containsNoCase(line, "[geo-blocked]");
        m_pending.userAgent = headerValue(attributes[Attribute::userAgent]);
        m_pending.referer = headerValue(attributes[Attribute::referrer]);
        if (!m_pending.referer) m_pending.referer = headerValue(attributes[Attribute::referer]);
    }

    void vlcOption(std::string_view line)
    {
        const auto option = vlcOpt(line);
        if (!option || option->value.empty()) return;
        const auto value = headerValue(option->value);
        if (option->key == "http-user-agent") {
            if (!m_pending.userAgent) m_pending.userAgent = value;
        } else if (option->key == "http-referrer" || option->key == "http-referer") {
            if (!m_pending.referer) m_pending.referer = value;
        }
    }

    void address(std::string_view line)
    {
        Pending entry = std::move(m_pending);
        m_pending = Pending{};
        if (!entry.name || entry.name->empty() || entry.geoBlocked) return;
        if (!text::startsWithNoCase(line, "https://")) return;
        if (isExplicit(*entry.name, entry.group, m_lowered)) return;
        m_addresses.push_back({line, SeenAddresses::hashOf(line)});
        keep(line, entry);
    }

    void keep(std::string_view line, const Pending& entry)
    {
        LiveChannel& channel = m_out.emplace_back(); // built in place: no move of eight strings
        channel.streamUrl = qstring(line);
        channel.id = channel.streamUrl;
        channel.name = qstring(*entry.name);
        channel.logoUrl = qstring(entry.logo);
        channel.group = m_interned(entry.group);
        if (entry.country) channel.country = m_interned(std::string_view(*entry.country));
        channel.userAgent = m_interned(entry.userAgent);
        channel.referer = m_interned(entry.referer);
    }

    std::vector<LiveChannel>& m_out;
    std::vector<KeptAddress>& m_addresses;
    Pending m_pending;
    NameBuffers m_names;
    std::string m_lowered;
    Interner m_interned;
};

// How many entries the text can hold at most: reserving that much only claims address space.
std::size_t entriesIn(std::string_view all)
{
    std::size_t count = 0;
    for (std::size_t at = all.find("#EXTINF:"); at != std::string_view::npos; at = all.find("#EXTINF:", at + 8))
        ++count;
    return count;
}

// Whether any of the eight bytes may start a line break: a byte up to CR, or the lead byte of
// U+0085 (0xC2) or of U+2028/U+2029 (0xE2). Exact, so a false answer skips all eight.
bool mayStartLineBreak(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    const auto hasZeroByte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    const std::uint64_t belowFourteen = (word - ones * ('\r' + 1)) & ~word & highs;
    return (belowFourteen | hasZeroByte(word ^ (ones * 0xC2)) | hasZeroByte(word ^ (ones * 0xE2))) != 0;
}

struct LineBreak {
    std::size_t at;
    std::size_t width; // 0 at the end of the text
};

// The first line break at or after `from`. Eight bytes at a time while none can start one; a
// word that may hold one is then looked at byte by byte, once.
LineBreak nextLineBreak(std::string_view all, std::size_t from)
{
    std::size_t i = from;
    while (i < all.size()) {
        if (i + 8 <= all.size()) {
            std::uint64_t word;
            std::memcpy(&word, all.data() + i, 8);
            if (!mayStartLineBreak(word)) {
                i += 8;
                continue;
            }
        }
        for (const std::size_t stop = std::min(i + 8, all.size()); i < stop; ++i) {
            const auto byte = static_cast<unsigned char>(all[i]);
            if (byte > '\r' && byte != 0xC2 && byte != 0xE2) continue;
            if (const std::size_t width = text::lineBreakWidthAt(all, i)) return {i, width};
        }
    }
    return {all.size(), 0};
}

void parseLines(std::string_view all, Parser& parser)
{
    std::size_t start = 0;
    for (;;) {
        const LineBreak lineBreak = nextLineBreak(all, start);
        parser.line(text::trimmed(all.substr(start, lineBreak.at - start)));
        if (lineBreak.width == 0) break;
        start = lineBreak.at + lineBreak.width;
    }
}

// `all` cut into about `parts` pieces, each but the first beginning with an "#EXTINF:" line right
// after a line feed. The parser forgets the entry it was reading at every #EXTINF line, so each
// piece parses alone to what the whole text gives for those lines.
std::vector<std::string_view> entryPieces(std::string_view all, std::size_t parts)
{
    std::vector<std::string_view> pieces;
    std::size_t begin = 0;
    for (std::size_t part = 1; part < parts; ++part) {
        const std::size_t found = all.find("\n#EXTINF:"sv, std::max(begin, all.size() * part / parts));
        if (found == std::string_view::npos) break;
        pieces.push_back(all.substr(begin, found + 1 - begin));
        begin = found + 1;
    }
    pieces.push_back(all.substr(begin));
    return pieces;
}

// What one piece's parser kept.
struct ParsedPiece {
    std::vector<LiveChannel> channels;
    std::vector<KeptAddress> addresses; // of each channel
    bool validUtf8 = true;
};

// One piece per this many bytes: a playlist of under twice as many is parsed on the calling thread.
constexpr std::size_t kBytesPerPiece = 1u << 20;

// The channels of `all` in playlist order, the first of each address kept; nothing when `all` is
// not valid UTF-8 and `checked` is false. The pieces of a large playlist are parsed side by side,
// each into channels of its own, then joined in order.
std::optional<std::vector<LiveChannel>> parseBytes(std::string_view all, bool checked)
{
    // A byte-order mark is not text, nor is a second one left by a tool that added its own: a
    // text read through Qt loses one mark, and must come out as the bytes do.
    while (all.substr(0, 3) == "\xEF\xBB\xBF"sv) all.remove_prefix(3);
    const auto pieces = entryPieces(all, iptvparts::partsFor(all.size(), kBytesPerPiece));
    std::vector<ParsedPiece> parsed(pieces.size());
    iptvparts::runParts(pieces.size(), [&](std::size_t part) {
        ParsedPiece& piece = parsed[part];
        if (!checked && !text::isValidUtf8(pieces[part])) {
            piece.validUtf8 = false;
            return;
        }
        // The first piece's list takes the others' channels: room for all of them, made once.
        Parser parser(piece.channels, piece.addresses, entriesIn(part == 0 ? all : pieces[part]));
        parseLines(pieces[part], parser);
    });
    std::size_t total = 0;
    for (const auto& piece : parsed) {
        if (!piece.validUtf8) return std::nullopt;
        total += piece.channels.size();
    }
    // The first channel of each address stays, in playlist order.
    SeenAddresses seen(total);
    std::vector<LiveChannel> channels = std::move(parsed[0].channels);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        if (!seen.insert(parsed[0].addresses[i])) continue;
        if (kept != i) channels[kept] = std::move(channels[i]);
        ++kept;
    }
    channels.erase(channels.begin() + static_cast<std::ptrdiff_t>(kept), channels.end());
    for (std::size_t part = 1; part < parsed.size(); ++part) {
        ParsedPiece& piece = parsed[part];
        for (std::size_t i = 0; i < piece.channels.size(); ++i) {
            if (seen.insert(piece.addresses[i])) channels.push_back(std::move(piece.channels[i]));
        }
    }
    return channels;
}

} // namespace

std::vector<LiveChannel> IPTVRepository::parseUtf8(QByteArrayView bytes)
{
    const std::string_view all(bytes.data(), static_cast<std::size_t>(bytes.size()));
    if (auto channels = parseBytes(all, false)) return std::move(*channels);
    // The text as decoded, invalid bytes replaced: two addresses that differ only in bytes that
    // decode alike are one address.
    const QByteArray decoded = QString::fromUtf8(bytes).toUtf8();
    return std::move(
        *parseBytes(std::string_view(decoded.constData(), static_cast<std::size_t>(decoded.size())), true));
}

std::vector<LiveChannel> IPTVRepository::parse(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return parseUtf8(bytes);
}

} // namespace vezl

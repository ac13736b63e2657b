/*
 * Turns playlist text into either a master or a media playlist. parse() checks the size, drops a
 * leading byte-order mark, splits the text into trimmed non-empty lines and requires #EXTM3U
 * first. Any STREAM-INF line makes the whole text a master playlist; otherwise it is parsed as
 * media. MediaWalk carries pending state (EXTINF duration, discontinuity, current key) from tag
 * lines to the next URI line and validates the result in finish(). The master walk pairs each
 * STREAM-INF with the next URI line. Malformed input throws HLSIngestError::playlistInvalid.
 */
#include "engine/IO/HLSIngest/HLSPlaylistParser.h"

#include "engine/IO/HLSIngest/HLSIngestError.h"

#include <algorithm>
#include <charconv>

namespace brisen::HLSPlaylistParser {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// substr clamps to the string's length, so a string shorter than the prefix compares unequal
// instead of throwing.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Length of the white-space or line-break character (Unicode Z*, tab to carriage return, NEL)
// that the UTF-8 bytes `s` start with; 0 when they start with anything else.
std::size_t spaceLength(std::string_view s)
{
    // Bytes past the end read as 0, which matches no rule, so a truncated multi-byte character is
    // never taken as space.
    const auto at = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
    const unsigned b0 = at(0), b1 = at(1), b2 = at(2);
    // Single-byte space and control white space take one byte; each rule below needs every byte of
    // its multi-byte form to match.
    if (b0 == 0x20 || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
    if (b0 == 0xC2 && (b1 == 0x85 || b1 == 0xA0)) return 2;
    if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;
    if (b0 == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) && b2 >= 0x80) return 3;
    if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;
    return 0;
}

std::string_view trimmed(std::string_view s)
{
    while (const auto n = spaceLength(s)) s.remove_prefix(n);
    // A character's length can't be read from its end, so lengths 1 to 3 are tried, and
    // spaceLength must equal n so exactly one whole character goes. "ab \t" loses the tab, then
    // the space, in two passes.
    for (bool again = true; again && !s.empty();) {
        again = false;
        for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n)
            if (spaceLength(s.substr(s.size() - n)) == n) {
                s.remove_suffix(n);
                again = true;
                break;
            }
    }
    return s;
}

// A leading "+" is accepted like a sign, as the playlist's number forms allow it.
std::string_view withoutPlusSign(std::string_view s)
{
    // "+5" becomes "5"; "+-5", "++5" and a lone "+" stay as they are, so the parse below rejects
    // them.
    return (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') ? s.substr(1) : s;
}

std::optional<double> wholeDouble(std::string_view s)
{
    s = withoutPlusSign(s);
    double value = 0;
    // std::from_chars takes no leading plus sign, hence the step above; it does accept "inf" and
    // "nan" for doubles, so such values pass through.
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole field must be consumed: "10s" and "" both give nullopt.
    if (s.empty() || error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> wholeInt(std::string_view s)
{
    s = withoutPlusSign(s);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // A value outside the 64-bit range reports an error from from_chars and so becomes nullopt.
    if (s.empty() || error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// The first non-empty comma-separated field of an EXTINF line's rest; the title is not read.
std::optional<double> extinfDuration(std::string_view rest)
{
    // ",,6,x" skips two empty fields and yields 6; "abc,6" yields nullopt without trying 6; "" and
    // ",," yield nullopt.
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const auto field = rest.substr(0, comma);
        if (!field.empty()) return wholeDouble(field);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return std::nullopt;
}

std::optional<std::int64_t> checkedAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    // The builtin reports signed overflow instead of wrapping, e.g. INT64_MAX plus 1 gives
    // nullopt.
    if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
    return sum;
}

HLSIngestError outOfRange() { return HLSIngestError::playlistInvalid("media sequence out of range"); }

// The walk over a media playlist's lines, one rule per tag.
class MediaWalk {
public:
    void line(std::string_view l)
    {
        // Each tag's value starts right after its prefix; a later target duration replaces an
        // earlier one, and an unparsable one clears it, so finish() rejects the playlist.
        if (startsWith(l, "#EXT-X-TARGETDURATION:"))
            targetDuration_ = wholeDouble(l.substr(22));
        else if (startsWith(l, "#EXT-X-MEDIA-SEQUENCE:"))
            out_.mediaSequence = wholeInt(l.substr(22)).value_or(0);
        else if (startsWith(l, "#EXTINF:"))
            pendingDuration_ = extinfDuration(l.substr(8));
        else if (startsWith(l, "#EXT-X-DISCONTINUITY") && !startsWith(l, "#EXT-X-DISCONTINUITY-SEQUENCE"))
            pendingDiscontinuity_ = true;
        else if (startsWith(l, "#EXT-X-KEY:"))
            key(l);
        else if (startsWith(l, "#EXT-X-MAP:"))
            out_.hasInitSection = true;
        else if (startsWith(l, "#EXT-X-ENDLIST"))
            out_.hasEndList = true;
        else if (!startsWith(l, "#"))
            segment(l);
    }

    HLSMediaPlaylist finish() &&
    {
        if (!targetDuration_) throw HLSIngestError::playlistInvalid("missing TARGETDURATION");
        if (out_.segments.empty()) throw HLSIngestError::playlistInvalid("no segments");
        // Enforces the bound HLSMediaPlaylist promises: mediaSequence plus the segment count fits
        // in 64 bits.
        if (!checkedAdd(out_.mediaSequence, static_cast<std::int64_t>(out_.segments.size()))) throw outOfRange();
        out_.targetDuration = *targetDuration_;
        return std::move(out_);
    }

private:
    void key(std::string_view l)
    {
        // A missing METHOD counts as NONE. Each key tag clears the previous URI and IV, so a NONE
        // key stops encryption for the segments that follow.
        const std::string_view method = attribute("METHOD", l).value_or("NONE");
        keyURI_.reset();
        explicitIV_.reset();
        if (method == "NONE") return;
        out_.isEncrypted = true;
        // isEncrypted is set for unsupported methods too; the loop rejects those through
        // hasUnsupportedEncryption.
        if (method != "AES-128") {
            out_.hasUnsupportedEncryption = true;
            return;
        }
        // AES-128 without a URI leaves keyURI_ empty, so later segments carry no crypt while the
        // playlist is flagged.
        if (const auto uri = attribute("URI", l))
            keyURI_ = std::string(*uri);
        else
            out_.hasUnsupportedEncryption = true;
        // A malformed IV yields nullopt, and segments fall back to the sequence-number IV.
        if (const auto iv = attribute("IV", l)) explicitIV_ = parseHexIV(*iv);
    }

    void segment(std::string_view l)
    {
        HLSMediaSegment s;
        s.uri = std::string(l);
        // The duration comes from EXTINF, else the target duration seen so far, else 0.
        s.duration = pendingDuration_.value_or(targetDuration_.value_or(0));
        s.discontinuityBefore = pendingDiscontinuity_;
        if (keyURI_) {
            // The number uses the media sequence read so far: with sequence 100, the third segment
            // is 102, and its IV ends in that number.
            const auto number = checkedAdd(out_.mediaSequence, static_cast<std::int64_t>(out_.segments.size()));
            if (!number) throw outOfRange();
            s.crypt = HLSSegmentCrypt{*keyURI_, explicitIV_.value_or(sequenceIV(*number))};
        }
        out_.segments.push_back(std::move(s));
        // Cleared so each EXTINF and discontinuity applies to exactly one segment.
        pendingDuration_.reset();
        pendingDiscontinuity_ = false;
    }

    HLSMediaPlaylist out_;
    std::optional<double> targetDuration_;
    std::optional<double> pendingDuration_;
    bool pendingDiscontinuity_ = false;
    std::optional<std::string> keyURI_;
    std::optional<std::array<std::uint8_t, 16>> explicitIV_;
};

struct PendingVariant {
    std::int64_t bandwidth = 0;
    std::optional<std::string> audioGroupID;
};

void addRendition(HLSMasterPlaylist& out, std::string_view l)
{
    const auto uri = attribute("URI", l);
    const auto group = attribute("GROUP-ID", l);
    // A missing TYPE compares unequal to "AUDIO"; renditions without URI or GROUP-ID are skipped,
    // which keeps every listed group backed by a rendition.
    if (attribute("TYPE", l) != "AUDIO" || !uri || !group) return;
    out.audioGroupIDs.emplace(*group);
    // DEFAULT counts only when it is exactly "YES".
    out.audioRenditions.push_back({std::string(*group), std::string(*uri), attribute("DEFAULT", l) == "YES"});
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> out;
    while (!text.empty()) {
        // Splits on line feeds only; a carriage return is trimmed as white space, blank lines are
        // dropped, and a last line without a feed is kept.
        const auto feed = text.find('\n');
        if (const auto l = trimmed(text.substr(0, feed)); !l.empty()) out.push_back(l);
        if (feed == std::string_view::npos) break;
        text.remove_prefix(feed + 1);
    }
    return out;
}

HLSPlaylist parse(std::string_view text)
{
    // Rejected before any scanning, so oversized input costs no line split.
    if (text.size() > kMaxPlaylistBytes) throw HLSIngestError::playlistInvalid("playlist larger than 4 MiB");
    if (startsWith(text, kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    const auto all = lines(text);
    if (all.empty() || !startsWith(all.front(), "#EXTM3U")) throw HLSIngestError::playlistInvalid("missing #EXTM3U");
    for (const auto l : all)
        if (startsWith(l, "#EXT-X-STREAM-INF")) return parseMaster(all);
    return parseMedia(all);
}

HLSMasterPlaylist parseMaster(const std::vector<std::string_view>& all)
{
    HLSMasterPlaylist out;
    std::optional<PendingVariant> pending;
    for (const auto l : all) {
        if (startsWith(l, "#EXT-X-STREAM-INF:")) {
            const auto audio = attribute("AUDIO", l);
            // A missing or unparsable BANDWIDTH counts as 0; a second STREAM-INF before a URI
            // replaces the pending one.
            pending = PendingVariant{wholeInt(attribute("BANDWIDTH", l).value_or("")).value_or(0),
                                     audio ? std::optional<std::string>(*audio) : std::nullopt};
        } else if (startsWith(l, "#EXT-X-MEDIA:")) {
            addRendition(out, l);
        } else if (!startsWith(l, "#") && pending) {
            out.variants.push_back({pending->bandwidth, std::string(l), pending->audioGroupID});
            pending.reset();
        }
    }
    if (out.variants.empty()) throw HLSIngestError::playlistInvalid("master playlist without variants");
    return out;
}

HLSMediaPlaylist parseMedia(const std::vector<std::string_view>& all)
{
    MediaWalk walk;
    for (const auto l : all) walk.line(l);
    return std::move(walk).finish();
}

std::optional<std::string_view> attribute(std::string_view name, std::string_view line)
{
    const std::string key = std::string(name) + "=";
    // Quotes are counted only over the span since the last match, so repeated matches don't rescan
    // the line from its start.
    std::size_t quotesBefore = 0, counted = 0; // quotes in line[0, counted)
    for (std::size_t from = 0;;) {
        const auto at = line.find(key, from);
        if (at == std::string_view::npos) return std::nullopt;
        from = at + key.size();
        quotesBefore += static_cast<std::size_t>(std::count(line.begin() + static_cast<std::ptrdiff_t>(counted),
                                                            line.begin() + static_cast<std::ptrdiff_t>(at), '"'));
        counted = at;
        // A match must begin the line or follow ':' or ',', and an odd quote count means it is
        // inside a quoted value. In NAME="a,URI=x",URI="b", the first URI= has one quote before it
        // and is skipped, so "b" is returned.
        const bool atBoundary = at == 0 || line[at - 1] == ':' || line[at - 1] == ',';
        if (!atBoundary || quotesBefore % 2 != 0) continue;
        const auto value = line.substr(from);
        // An unquoted value runs to the next comma or the line's end.
        if (!startsWith(value, "\"")) return value.substr(0, value.find(','));
        const auto close = value.find('"', 1);
        // An opening quote with no closing one yields nullopt.
        if (close == std::string_view::npos) return std::nullopt;
        return value.substr(1, close - 1);
    }
}

std::optional<std::array<std::uint8_t, 16>> parseHexIV(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (startsWith(text, "0x") || startsWith(text, "0X")) text.remove_prefix(2);
    // Exactly 32 hex digits after an optional 0x; shorter values are rejected, not padded.
    if (text.size() != 32) return std::nullopt;
    std::array<std::uint8_t, 16> iv{};
    for (std::size_t i = 0; i < iv.size(); ++i) {
        const int high = hexDigit(text[2 * i]), low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // The first digit of each pair is the high half: "0A…" gives a first byte of 10.
        iv[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return iv;
}

std::array<std::uint8_t, 16> sequenceIV(std::int64_t mediaSequence)
{
    std::array<std::uint8_t, 16> iv{};
    const auto n = static_cast<std::uint64_t>(mediaSequence);
    // The number fills bytes 8 to 15 most significant first, and bytes 0 to 7 stay zero: 5 gives
    // fifteen zero bytes, then 5.
    for (int i = 0; i < 8; ++i) iv[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
    return iv;
}

} // namespace brisen::HLSPlaylistParser

/*
 * Turns one platform stream's caps text and numeric fields into a StreamFormat, then renders it as
 * the one-line audio or video descriptions that the host's track dumps print. from() parses only
 * the first caps structure into a name and a key-to-value map. It maps the name, plus
 * stream-format or mpegversion, to a four-character code and looks the colorimetry field up in a
 * fixed table. Sample rate, channels and dimensions come from the stream's own fields; only raw
 * audio's depth and the colour tags are read from caps fields. A stream with empty caps keeps only
 * its media type.
 */
#include "engine/Native/StreamFormat.h"

#include "engine/Diagnostics/FourccString.h"
#include "engine/Support/AudioChannelLayoutTag.h"

#include <array>
#include <cstdio>
#include <map>
#include <string_view>
#include <vector>

namespace brisen {

namespace {

// Packs the four characters big-endian, first character in the top byte, so fourcc("abcd") is
// 0x61626364; the terminating NUL at index 4 is ignored.
constexpr std::uint32_t fourcc(const char (&c)[5])
{
    return std::uint32_t(std::uint8_t(c[0])) << 24 | std::uint32_t(std::uint8_t(c[1])) << 16 |
        std::uint32_t(std::uint8_t(c[2])) << 8 | std::uint32_t(std::uint8_t(c[3]));
}

// "name, key=(type)value, key2=(type)\"quoted, value\"" -> name and key -> value.
struct Caps {
    std::string name;
    std::map<std::string, std::string> fields;

    // A missing key yields an empty string, the same as a key present with an empty value.
    std::string get(const std::string& key) const
    {
        auto it = fields.find(key);
        return it == fields.end() ? std::string() : it->second;
    }
    // Parses a leading decimal with sscanf; a missing key, a non-numeric value or a failed parse
    // all give 0, so callers cannot tell absence from a real zero.
    int getInt(const std::string& key) const
    {
        const auto text = get(key);
        int value = 0;
        return std::sscanf(text.c_str(), "%d", &value) == 1 ? value : 0;
    }
};

// Splits at commas outside quotes and brackets.
std::vector<std::string> splitTopLevel(std::string_view text)
{
    // Quotes toggle on every '"', so bracket characters inside a quoted value never change depth.
    // For example, "a, b={ 1, 2 }" splits into "a" and " b={ 1, 2 }".
    std::vector<std::string> parts;
    std::string current;
    bool quoted = false;
    int depth = 0;
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        if (!quoted && (c == '{' || c == '<' || c == '[')) ++depth;
        if (!quoted && (c == '}' || c == '>' || c == ']')) --depth;
        if (c == ',' && !quoted && depth == 0) {
            parts.push_back(current);
            current.clear();
            continue;
        }
        current += c;
    }
    // The text after the last comma is always pushed, so even empty input returns one element;
    // parseCaps relies on this when it calls front().
    parts.push_back(current);
    return parts;
}

std::string trim(const std::string& s)
{
    // Only spaces are stripped, not tabs or newlines; an all-space or empty string becomes empty.
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

Caps parseCaps(const std::string& text)
{
    Caps caps;
    // Text after the first ';' (further structures) is dropped before splitting.
    const auto parts = splitTopLevel(text.substr(0, text.find(';'))); // the first structure only
    caps.name = trim(parts.front());
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const auto field = trim(parts[i]);
        const auto eq = field.find('=');
        // A part without '=' is skipped, so only the first part ever sets the name.
        if (eq == std::string::npos) continue;
        std::string value = field.substr(eq + 1);
        // Strips a "(type)" prefix, so "(string)avc" becomes "avc". If no ')' follows, find
        // returns npos, npos + 1 wraps to 0, and the value is kept whole.
        if (!value.empty() && value.front() == '(') value = value.substr(value.find(')') + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // A repeated key overwrites the earlier one, so the last occurrence wins.
        caps.fields[field.substr(0, eq)] = value;
    }
    return caps;
}

std::uint32_t codecOf(const Caps& caps)
{
    const auto& n = caps.name;
    const auto format = caps.get("stream-format");
    // Any stream-format other than "avc3", including a missing one, gives "avc1". H.265 likewise
    // defaults to "hvc1".
    if (n == "video/x-h264") return format == "avc3" ? fourcc("avc3") : fourcc("avc1");
    if (n == "video/x-h265") return format == "hev1" ? fourcc("hev1") : fourcc("hvc1");
    if (n == "video/x-av1") return fourcc("av01");
    if (n == "video/x-vp9") return fourcc("vp09");
    // mpegversion 1 means MP3; 2, 4 or a missing field (read as 0) all become "aac ".
    if (n == "audio/mpeg") return caps.getInt("mpegversion") == 1 ? fourcc(".mp3") : fourcc("aac ");
    if (n == "audio/x-ac3") return fourcc("ac-3");
    if (n == "audio/x-eac3") return fourcc("ec-3");
    if (n == "audio/x-flac") return fourcc("fLaC");
    if (n == "audio/x-alac") return fourcc("alac");
    if (n == "audio/x-opus") return fourcc("opus");
    if (n == "application/x-subtitle-vtt" || n == "text/x-raw") return fourcc("wvtt");
    // 0 marks an unrecognised caps name; the dumps print it as "?" or "<no fdesc>" and report
    // playable=false.
    return 0;
}

struct Colour {
    const char* primaries;
    const char* transfer;
    const char* matrix;
    bool fullRange;
};

// GStreamer's colorimetry names, and the numeric "range:matrix:transfer:primaries" form for
// the values a player meets in practice.
std::optional<Colour> colourOf(const std::string& colorimetry)
{
    // Lookup is by exact string, so a colorimetry value not listed here, or an empty one, sets no
    // colour fields and leaves fullRange unset.
    static const std::map<std::string, Colour> named{
        {"bt709", {"ITU_R_709_2", "ITU_R_709_2", "ITU_R_709_2", false}},
        {"bt601", {"SMPTE_C", "ITU_R_709_2", "ITU_R_601_4", false}},
        {"bt2020", {"ITU_R_2020", "ITU_R_709_2", "ITU_R_2020", false}},
        {"bt2020-10", {"ITU_R_2020", "ITU_R_709_2", "ITU_R_2020", false}},
        {"bt2100-pq", {"ITU_R_2020", "SMPTE_ST_2084_PQ", "ITU_R_2020", false}},
        {"bt2100-hlg", {"ITU_R_2020", "ITU_R_2100_HLG", "ITU_R_2020", false}},
        {"1:3:5:1", {"ITU_R_709_2", "ITU_R_709_2", "ITU_R_709_2", true}},
        {"2:3:5:1", {"ITU_R_709_2", "ITU_R_709_2", "ITU_R_709_2", false}},
        {"2:4:5:4", {"SMPTE_C", "ITU_R_709_2", "ITU_R_601_4", false}},
        {"2:6:14:7", {"ITU_R_2020", "SMPTE_ST_2084_PQ", "ITU_R_2020", false}},
        {"2:6:15:7", {"ITU_R_2020", "ITU_R_2100_HLG", "ITU_R_2020", false}},
    };
    auto it = named.find(colorimetry);
    if (it == named.end()) return std::nullopt;
    return it->second;
}

std::string mediaTypeOf(plat::MediaStreamInfo::Kind kind)
{
    switch (kind) {
    case plat::MediaStreamInfo::Kind::video: return "vide";
    case plat::MediaStreamInfo::Kind::audio: return "soun";
    case plat::MediaStreamInfo::Kind::text: return "sbtl";
    case plat::MediaStreamInfo::Kind::other: return "meta";
    }
    // Reached only for a value outside the listed enumerators.
    return "meta";
}

} // namespace

StreamFormat StreamFormat::from(const plat::MediaStreamInfo& stream)
{
    StreamFormat f;
    f.mediaType = mediaTypeOf(stream.kind);
    // With empty caps, hasDescription stays false and every field other than mediaType keeps its
    // default.
    if (stream.caps.empty()) return f;
    const Caps caps = parseCaps(stream.caps);
    f.hasDescription = true;
    f.codecType = codecOf(caps);
    f.sampleRate = stream.sampleRate;
    f.channels = stream.channels;
    // bitsPerChannel is set only for raw audio; compressed formats keep 0.
    if (caps.name == "audio/x-raw") f.bitsPerChannel = caps.getInt("depth");
    f.width = stream.width;
    f.height = stream.height;
    if (auto colour = colourOf(caps.get("colorimetry"))) {
        f.colorPrimaries = colour->primaries;
        f.transferFunction = colour->transfer;
        f.yCbCrMatrix = colour->matrix;
        f.fullRange = colour->fullRange;
    }
    return f;
}

std::string StreamFormat::audioDescription() const
{
    std::string out;
    // The prefix appears when either sampleRate or channels is positive. With channels 0 but a
    // sample rate of 48000, the output is the prefix followed by "layoutTag=<missing>".
    if (sampleRate > 0 || channels > 0) {
        out = "sr=" + std::to_string(sampleRate) + " ch=" + std::to_string(channels) +
            " bits=" + std::to_string(bitsPerChannel) + " fmt=" + fourccString(codecType) + " ";
    }
    if (channels <= 0) return out + "layoutTag=<missing>";
    char tag[32];
    // The tag is derived from the channel count alone, not from any layout the caps carry.
    std::snprintf(tag, sizeof tag, "layoutTag=0x%x", audioChannelLayoutTag(channels));
    return out + tag;
}

std::string StreamFormat::videoDescription() const
{
    // Dimensions are always printed, even 0x0; each colour part appears only when it was set.
    std::string out = "dim=" + std::to_string(width) + "x" + std::to_string(height);
    if (!colorPrimaries.empty()) out += " primaries=" + colorPrimaries;
    if (!transferFunction.empty()) out += " transfer=" + transferFunction;
    if (!yCbCrMatrix.empty()) out += " matrix=" + yCbCrMatrix;
    if (fullRange) out += std::string(" fullRange=") + (*fullRange ? "true" : "false");
    return out;
}

} // namespace brisen

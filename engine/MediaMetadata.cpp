#include "engine/MediaMetadata.h"

namespace brisen {

namespace {

bool isTrimmable(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Length in bytes of the white-space or newline character starting at `s[i]`, or 0. Tags
// often carry no-break or ideographic spaces, so the Unicode ones count too. Lead bytes
// 0xC2, 0xE2 and 0xE3 never occur inside another character, so scanning byte by byte is safe.
size_t unicodeSpaceAt(const std::string& s, size_t i)
{
    const auto at = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    if (isTrimmable(at(i))) return 1;
    if (at(i) == 0xC2 && (at(i + 1) == 0xA0 || at(i + 1) == 0x85)) // NBSP, NEL
        return 2;
    if (at(i) == 0xE2 && at(i + 1) == 0x80 &&
        ((at(i + 2) >= 0x80 && at(i + 2) <= 0x8A) || at(i + 2) == 0xA8 || at(i + 2) == 0xA9 || at(i + 2) == 0xAF))
        return 3;
    if (at(i) == 0xE3 && at(i + 1) == 0x80 && at(i + 2) == 0x80) // ideographic space
        return 3;
    return 0;
}

std::optional<std::string> trimmed(const std::optional<std::string>& value)
{
    if (!value) return std::nullopt;
    const std::string& s = *value;
    size_t begin = 0;
    while (begin < s.size()) {
        const size_t n = unicodeSpaceAt(s, begin);
        if (n == 0) break;
        begin += n;
    }
    // Walk forward to find the end of the last non-space character, so multi-byte spaces at
    // the end are recognised from their lead byte.
    size_t end = begin;
    size_t i = begin;
    while (i < s.size()) {
        const size_t n = unicodeSpaceAt(s, i);
        if (n == 0) {
            ++i;
            end = i;
        } else {
            i += n;
        }
    }
    if (end <= begin) return std::nullopt;
    return s.substr(begin, end - begin);
}

} // namespace

MediaMetadata MediaMetadata::from(const std::optional<std::string>& title, const std::optional<std::string>& artist,
                                  const std::optional<std::string>& album,
                                  const std::optional<std::string>& albumArtist,
                                  std::optional<std::vector<uint8_t>> artworkData)
{
    MediaMetadata m;
    m.title = trimmed(title);
    m.album = trimmed(album);
    m.artist = trimmed(artist);
    if (!m.artist) m.artist = trimmed(albumArtist);
    m.artworkData = std::move(artworkData);
    return m;
}

} // namespace brisen

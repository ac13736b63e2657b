/*
 * Builds the TrackInfo for a subtitle sidecar. The codec comes from the format hint or the URL's
 * extension. The name comes from the track's own name, else an ICU display name for its language,
 * else a numbered fallback.
 */
#include "engine/ExternalSubtitleTrack.h"

#include "engine/Support/UrlPath.h"

#include <unicode/locid.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>

namespace brisen {

namespace {

std::string lowercased(std::string s)
{
    // The unsigned char cast keeps tolower defined for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The extension of the last component of the URL's path.
std::string pathExtension(const std::string& url)
{
    const std::string last = lastPathComponent(url);
    const auto dot = last.rfind('.');
    // A name with no dot, a leading dot only, or a trailing dot has no extension. "subs.en.SRT"
    // gives "SRT".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return {};
    return last.substr(dot + 1);
}

// The display name of a language identifier in the current locale, or nothing when ICU
// does not know the identifier (it then echoes the code back).
std::optional<std::string> languageDisplayName(const std::string& identifier)
{
    if (identifier.empty()) return std::nullopt;
    char canonical[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    // Tries the identifier as a BCP 47 tag first. If that fails or is empty, it canonicalizes it
    // as a locale ID such as "en_US".
    uloc_forLanguageTag(identifier.c_str(), canonical, sizeof canonical, nullptr, &status);
    if (U_FAILURE(status) || canonical[0] == '\0') {
        status = U_ZERO_ERROR;
        uloc_canonicalize(identifier.c_str(), canonical, sizeof canonical, &status);
        if (U_FAILURE(status) || canonical[0] == '\0') return std::nullopt;
    }
    const icu::Locale locale(canonical);
    if (locale.isBogus() || locale.getLanguage()[0] == '\0') return std::nullopt;
    icu::UnicodeString language;
    locale.getDisplayLanguage(icu::Locale::getDefault(), language);
    std::string languageText;
    language.toUTF8String(languageText);
    // ICU echoes an unknown code, so "xx" displayed as "xx" is treated as unknown. The comparison
    // ignores case.
    if (languageText.empty() || lowercased(languageText) == lowercased(locale.getLanguage())) return std::nullopt;
    icu::UnicodeString full;
    // The full name includes region and script, so "en-GB" can give "English (United Kingdom)".
    locale.getDisplayName(icu::Locale::getDefault(), full);
    std::string text;
    full.toUTF8String(text);
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

} // namespace

std::string ExternalSubtitleTrack::codecName(const std::string& url, const std::optional<std::string>& formatHint)
{
    // "movie.VTT" with no hint gives "webvtt". A hint of "" matches nothing and gives "subrip".
    const std::string kind = lowercased(formatHint ? *formatHint : pathExtension(url));
    if (kind == "ass" || kind == "ssa") return "ass";
    if (kind == "vtt" || kind == "webvtt") return "webvtt";
    return "subrip";
}

TrackInfo ExternalSubtitleTrack::makeTrackInfo(int id, int fallbackNumber) const
{
    TrackInfo info;
    info.id = id;
    // An empty name counts as no name.
    if (name && !name->empty()) {
        info.name = *name;
    } else if (const auto display = language ? languageDisplayName(*language) : std::nullopt) {
        info.name = *display;
    } else {
        info.name = "External " + std::to_string(fallbackNumber);
    }
    info.codec = codecName(url, formatHint);
    // The raw language code is kept alongside the display name.
    info.language = language;
    info.channels = 0;
    info.isDefault = isDefault;
    info.isForced = isForced;
    info.isHearingImpaired = isHearingImpaired;
    info.isCommentary = false;
    info.isAtmos = false;
    info.assHeader = std::nullopt;
    info.isExternal = true;
    return info;
}

} // namespace brisen

/*
 * Parses an absolute URL with libcurl and keeps its scheme, host and port as an origin. Scheme and
 * host are lowered so that letter case never tells two origins apart, and isSameOrigin compares
 * two such origins field by field.
 */
#include "platform/Net/UrlOrigin.h"

#include "platform/Net/CurlUrlHandle.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace plat {

namespace {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

std::optional<UrlOrigin> UrlOrigin::of(std::string_view url)
{
    CurlUrlHandle u(curl_url());
    const std::string text(url);
    // CURLU_NON_SUPPORT_SCHEME lets URLs with schemes that curl itself does not speak parse too.
    if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    auto part = [&](CURLUPart p, unsigned flags) -> std::optional<std::string> {
        char* s = nullptr;
        if (curl_url_get(u.get(), p, &s, flags) != CURLUE_OK || !s) return std::nullopt;
        std::string out(s);
        curl_free(s);
        return out;
    };
    auto scheme = part(CURLUPART_SCHEME, 0);
    auto host = part(CURLUPART_HOST, 0);
    if (!scheme || !host || host->empty()) return std::nullopt;
    return UrlOrigin{lower(std::move(*scheme)), lower(std::move(*host)),
                     part(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("")};
}

bool isSameOrigin(std::string_view a, std::string_view b)
{
    const auto first = UrlOrigin::of(a);
    if (!first) return false;
    const auto second = UrlOrigin::of(b);
    return second && *first == *second;
}

} // namespace plat

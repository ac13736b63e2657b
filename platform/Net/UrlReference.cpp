#include "platform/Net/UrlReference.h"

#include "platform/Net/CurlUrlHandle.h"

#include <curl/curl.h>

#include <memory>

namespace plat {

namespace {
// RFC 3986's characters of a URI reference: unreserved, reserved and "%". curl would escape a
// space or a non-ASCII byte in a relative reference; such text is not a URL reference.
bool holdsOnlyUriCharacters(std::string_view text)
{
    static constexpr std::string_view marks = "-._~:/?#[]@!$&'()*+,;=%";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        const bool alnum = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        if (!alnum && marks.find(c) == std::string_view::npos) return false;
    }
    return true;
}

} // namespace

std::optional<std::string> resolveUrlReference(std::string_view base, std::string_view reference)
{
    CurlUrlHandle url(curl_url());
    if (!url) return std::nullopt;
    if (!holdsOnlyUriCharacters(base) || !holdsOnlyUriCharacters(reference)) return std::nullopt;
    const std::string baseText(base), referenceText(reference);
    if (curl_url_set(url.get(), CURLUPART_URL, baseText.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    // With a base in place, curl resolves a relative reference against it.
    if (curl_url_set(url.get(), CURLUPART_URL, referenceText.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    char* out = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &out, 0) != CURLUE_OK || !out) return std::nullopt;
    std::string resolved(out);
    curl_free(out);
    return resolved;
}

} // namespace plat

#pragma once
// UrlOrigin: the scheme, host and port of an absolute URL, by which a request decides whether
// the caller's headers (tokens, cookies) may go along to where a redirect or a remembered
// final URL leads. Parsed by libcurl's URL parser: scheme and host in lower case, the scheme's
// default port filled in, user info, path, query and fragment left out. Pure, any thread.
#include <optional>
#include <string>
#include <string_view>

namespace plat {

struct UrlOrigin {
    std::string scheme;
    std::string host;
    std::string port;

    bool operator==(const UrlOrigin&) const = default;

    // Nothing when the text is not an absolute URL with a host.
    static std::optional<UrlOrigin> of(std::string_view url);
};

// Both URLs parse and share one origin. Text that does not parse shares no origin with
// anything, not even with itself, so headers never follow a URL nobody could read.
bool isSameOrigin(std::string_view a, std::string_view b);

} // namespace plat

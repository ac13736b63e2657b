#pragma once
// URL reference resolution (RFC 3986 section 5) over libcurl's URL parser, for playlists whose
// entries name segments and keys relative to the playlist's location.
//
// Pure function, any thread. Gives no value when the base is not an absolute URL or the
// reference is not a valid URL reference (a space, a control character, a non-ASCII byte or
// another character outside RFC 3986 is refused, not escaped). It does not judge the scheme: fetching refuses what is not http or https.
#include <optional>
#include <string>
#include <string_view>

namespace plat {

std::optional<std::string> resolveUrlReference(std::string_view base, std::string_view reference);

} // namespace plat

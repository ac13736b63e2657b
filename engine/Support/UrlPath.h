#pragma once

#include <string>
#include <string_view>

namespace brisen {

// The last component of a URL's path, trailing slashes aside: neither the query and fragment
// nor the host of an absolute URL are part of the path (so "http://host/" has none).
inline std::string lastPathComponent(std::string_view url)
{
    std::string_view path = url.substr(0, url.find_first_of("?#"));
    if (const auto scheme = path.find("://"); scheme != std::string_view::npos) {
        const auto slash = path.find('/', scheme + 3);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace brisen

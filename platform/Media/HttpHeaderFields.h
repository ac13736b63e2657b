#pragma once

#include <string>
#include <utility>
#include <vector>

namespace plat {

// Request header fields for every request of an item, in order (name, value).
using HttpHeaderFields = std::vector<std::pair<std::string, std::string>>;

} // namespace plat

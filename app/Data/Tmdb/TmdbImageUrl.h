#pragma once
// Absolute addresses of catalogue pictures at a given size ("w342", "w1280", "original" ...).
#include <QString>

#include <optional>

namespace vezl {

// The image CDN's base; the size segment and the image path follow it.
inline constexpr const char* kTmdbImageBase = "https://image.tmdb.org/t/p/";

// Nothing for an absent or empty path. A path that already is an address ("http...") gets
// every "/t/p/<size>/" segment re-pointed at `size`; a relative path is put under the CDN
// base at `size` (a missing leading "/" is added). Pure; any thread.
std::optional<QString> buildImageUrl(const QString& size, const std::optional<QString>& path);

} // namespace vezl

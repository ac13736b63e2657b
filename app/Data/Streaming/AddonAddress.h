#pragma once
// Address rules shared by the add-on installer, the add-on resolver and the debrid migration.
// Pure functions, any thread.
#include "app/Domain/StreamAddon.h"

#include <QString>

namespace vezl {

// The identity of an add-on made from its address: trimmed, lower-cased, without trailing "/".
QString normalizedAddonId(const QString& address);

// The add-on's base address, to which the protocol's resource paths are appended: the address
// before any "?", without a final "/manifest.json" (exact case), without trailing "/".
QString stremioBase(const StreamAddon& addon);
QString stremioBase(const QString& url);

// Whether the text parses as a URL whose scheme (in any letter case) is https and whose host
// is not empty.
bool isHttpsUrl(const QString& text);

} // namespace vezl

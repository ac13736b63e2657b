#pragma once
// How the add-on resolver labels and identifies a stream. Pure functions, any thread.
#include "app/Data/Streaming/StremioStreamResponse.h"

#include <QString>

#include <optional>

namespace vezl {

// The label shown in the source list: the stream's first meaningful line of "name" (else of
// "title"), with " · " and the resolution found in name, title and description when the line
// does not already mention it; the resolution alone without a line; "Addon" with neither.
QString addonStreamLabel(const StremioStream& stream);

// "4K", "1080p", "720p" or "480p" when the text mentions one (2160, "4k" as a word start, uhd,
// 1080, 720, 480, tested in this order, "." and "_" counting as spaces); nothing otherwise.
std::optional<QString> parseResolutionLabel(const QString& text);

// The first line (split at every line break) that is not blank, trimmed; nothing without one.
std::optional<QString> firstMeaningfulLine(const std::optional<QString>& text);

// The 64-bit FNV-1a hash of the text's UTF-8 bytes, written in base 36 (lower case). Stable
// across runs and machines: it names a stream in its source key.
QString stableAddonId(const QString& text);

} // namespace vezl

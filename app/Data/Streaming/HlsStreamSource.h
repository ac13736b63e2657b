#pragma once
// HlsStreamSource: one playable source as the player lists and plays it. Equal (and hashed)
// over all seven members, so two sources that differ only in a header are different sources.
// The User-Agent and Referer come from outside data; whoever fills them keeps CR, LF and NUL
// out (the add-on resolver drops such a header).
#include "app/Data/Streaming/StreamMediaKind.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

namespace vezl {

struct HlsStreamSource {
    QString url;
    std::optional<QString> label;
    // "addon:<host>:<stable id of the address>" for add-on streams; none for a direct link.
    std::optional<QString> sourceKey;
    StreamMediaKind mediaKind = StreamMediaKind::unknown;
    std::optional<QString> subtitleUrl;
    std::optional<QString> httpUserAgent;
    std::optional<QString> httpReferer;

    // The label when not empty, else the source key when not empty, else "Source".
    QString displayLabel() const;

    bool operator==(const HlsStreamSource&) const = default;
};

} // namespace vezl

template <>
struct std::hash<vezl::HlsStreamSource> {
    std::size_t operator()(const vezl::HlsStreamSource& source) const noexcept;
};

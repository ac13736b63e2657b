#pragma once
// LiveChannel: one IPTV channel as a parsed playlist gives it. A parsed channel's `id` is its
// stream address (the same text as `streamUrl`, which always begins "https://" in any letter
// case) and its `name` is never empty. Equal when all eight members are equal.
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

namespace vezl {

struct LiveChannel {
    QString id;
    QString name;
    std::optional<QString> logoUrl; // as written in the playlist, neither checked nor resolved
    std::optional<QString> group;   // first ";"-separated part of the group title, trimmed
    std::optional<QString> country; // two lower-case letters from the end of the tvg-id
    QString streamUrl;
    std::optional<QString> userAgent; // request headers the stream needs; never hold CR, LF or NUL
    std::optional<QString> referer;

    bool operator==(const LiveChannel&) const = default;
};

} // namespace vezl

template <>
struct std::hash<vezl::LiveChannel> {
    std::size_t operator()(const vezl::LiveChannel& channel) const noexcept;
};

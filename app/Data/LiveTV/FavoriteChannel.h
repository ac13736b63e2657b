#pragma once
// FavoriteChannel: one stored live favourite, the channel's eight members as they were when it
// was marked, and when (milliseconds since 1970-01-01 UTC). Equal when all nine are equal.
//
// JSON: an object with the member names as keys; absent optional members are left out when
// writing, and a missing or null optional key reads as absent. A missing required key or a value
// of the wrong kind throws nlohmann::json::exception.
#include "app/Data/LiveTV/LiveChannel.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace vezl {

struct FavoriteChannel {
    QString id;
    QString name;
    std::optional<QString> logoUrl;
    std::optional<QString> group;
    std::optional<QString> country;
    QString streamUrl;
    std::optional<QString> userAgent;
    std::optional<QString> referer;
    std::int64_t addedAt = 0;

    bool operator==(const FavoriteChannel&) const = default;

    static FavoriteChannel of(const LiveChannel& channel, std::int64_t addedAt);
    LiveChannel channel() const;
};

void to_json(nlohmann::json& json, const FavoriteChannel& favorite);
void from_json(const nlohmann::json& json, FavoriteChannel& favorite);

} // namespace vezl

template <>
struct std::hash<vezl::FavoriteChannel> {
    std::size_t operator()(const vezl::FavoriteChannel& favorite) const noexcept;
};

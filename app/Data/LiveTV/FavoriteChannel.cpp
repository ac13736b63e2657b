/*
 * Converts between a favourite and its channel, writes and reads its JSON form through the shared
 * record helpers, and hashes it. The of and channel functions copy the same eight channel fields
 * across in both directions, with addedAt the only extra member.
 */
#include "app/Data/LiveTV/FavoriteChannel.h"

#include "app/Domain/RecordJson.h"
#include "app/Domain/ValueHasher.h"

#include <nlohmann/json.hpp>

namespace vezl {

namespace rj = recordjson;

FavoriteChannel FavoriteChannel::of(const LiveChannel& channel, std::int64_t addedAt)
{
    return {channel.id,        channel.name,      channel.logoUrl, channel.group, channel.country,
            channel.streamUrl, channel.userAgent, channel.referer, addedAt};
}

LiveChannel FavoriteChannel::channel() const
{
    return {id, name, logoUrl, group, country, streamUrl, userAgent, referer};
}

namespace {

void putOptional(nlohmann::json& json, const char* key, const std::optional<QString>& value)
{
    // An absent value writes no key at all rather than a null.
    if (value) json[key] = rj::utf8(*value);
}

} // namespace

void to_json(nlohmann::json& json, const FavoriteChannel& favorite)
{
    // Resetting to an empty object discards whatever the target held before.
    json = nlohmann::json::object();
    json["id"] = rj::utf8(favorite.id);
    json["name"] = rj::utf8(favorite.name);
    putOptional(json, "logoUrl", favorite.logoUrl);
    putOptional(json, "group", favorite.group);
    putOptional(json, "country", favorite.country);
    json["streamUrl"] = rj::utf8(favorite.streamUrl);
    putOptional(json, "userAgent", favorite.userAgent);
    putOptional(json, "referer", favorite.referer);
    json["addedAt"] = favorite.addedAt;
}

void from_json(const nlohmann::json& json, FavoriteChannel& favorite)
{
    rj::requireObject(json);
    favorite.id = rj::reqText(json, "id");
    favorite.name = rj::reqText(json, "name");
    favorite.logoUrl = rj::optText(json, "logoUrl");
    favorite.group = rj::optText(json, "group");
    favorite.country = rj::optText(json, "country");
    favorite.streamUrl = rj::reqText(json, "streamUrl");
    favorite.userAgent = rj::optText(json, "userAgent");
    favorite.referer = rj::optText(json, "referer");
    favorite.addedAt = rj::reqInt64(json, "addedAt");
}

} // namespace vezl

std::size_t std::hash<vezl::FavoriteChannel>::operator()(const vezl::FavoriteChannel& favorite) const noexcept
{
    vezl::ValueHasher hasher;
    // The hash is the channel's own hash combined with the time it was marked. So the same channel
    // marked at two different times usually hashes differently.
    hasher.feed(static_cast<std::int64_t>(std::hash<vezl::LiveChannel>{}(favorite.channel())));
    hasher.feed(favorite.addedAt);
    return hasher.result();
}

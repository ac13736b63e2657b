/*
 * Maps add-on kinds to and from their raw names and converts add-ons to and from JSON. to_json
 * writes the kind through toRaw and from_json reads it back through kindFromRaw, so both
 * directions use one table.
 */
#include "app/Domain/StreamAddon.h"

#include "app/Domain/RawNameText.h"
#include "app/Domain/RecordJson.h"

namespace vezl {

using namespace recordjson;

namespace {
// Both directions read this single table, so a new Kind needs an entry here and a larger size.
constexpr plat::RawNames::Table<StreamAddon::Kind, 2> kindNames{{
    {StreamAddon::Kind::stremio, "stremio"},
    {StreamAddon::Kind::m3u, "m3u"},
}};
} // namespace

QString StreamAddon::toRaw(Kind kind) { return rawnames::toRaw(kindNames, kind, "stremio"); }

std::optional<StreamAddon::Kind> StreamAddon::kindFromRaw(const QString& raw)
{
    return rawnames::fromRaw(kindNames, raw);
}

void to_json(nlohmann::json& json, const StreamAddon& addon)
{
    // Replaces whatever json held, so keys from an earlier value never survive.
    json = nlohmann::json::object();
    json["id"] = utf8(addon.id);
    json["name"] = utf8(addon.name);
    json["url"] = utf8(addon.url);
    json["kind"] = utf8(StreamAddon::toRaw(addon.kind));
    json["enabled"] = addon.enabled;
    if (addon.idPrefixes) {
        auto list = nlohmann::json::array();
        for (const auto& prefix : *addon.idPrefixes) list.push_back(utf8(prefix));
        json["idPrefixes"] = std::move(list);
    }
    if (addon.updatedAt) json["updatedAt"] = *addon.updatedAt;
}

void from_json(const nlohmann::json& json, StreamAddon& addon)
{
    // Fills a local copy and moves it in only at the end. If any required read throws, addon is
    // left unchanged.
    StreamAddon out;
    out.id = reqText(json, "id");
    out.name = reqText(json, "name");
    out.url = reqText(json, "url");
    const auto kind = StreamAddon::kindFromRaw(reqText(json, "kind"));
    // A kind text other than "stremio" or "m3u" is rejected rather than given a default.
    if (!kind) throw nlohmann::json::out_of_range::create(403, "unknown add-on kind", &json);
    out.kind = *kind;
    out.enabled = reqBool(json, "enabled");
    out.idPrefixes = optTextList(json, "idPrefixes");
    out.updatedAt = optInt64(json, "updatedAt");
    addon = std::move(out);
}

} // namespace vezl

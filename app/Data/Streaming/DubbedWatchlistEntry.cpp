/*
 * Converts a watchlist entry back to a catalogue item, to and from its JSON object, and into a
 * hash over all five members in declaration order, so equal entries hash equally.
 */
#include "app/Data/Streaming/DubbedWatchlistEntry.h"

#include "app/Domain/RecordJson.h"
#include "app/Domain/ValueHasher.h"

#include <nlohmann/json.hpp>

namespace vezl {

namespace rj = recordjson;

DubbedSeries DubbedWatchlistEntry::series() const
{
    return {slug, id, title, kind == u"movie" ? DubbedKind::movie : DubbedKind::series};
}

void to_json(nlohmann::json& json, const DubbedWatchlistEntry& entry)
{
    // Starting from a fresh object discards whatever the json held, so no stale keys remain.
    json = nlohmann::json::object();
    json["slug"] = rj::utf8(entry.slug);
    json["id"] = rj::utf8(entry.id);
    json["title"] = rj::utf8(entry.title);
    json["kind"] = rj::utf8(entry.kind);
    json["addedAt"] = entry.addedAt;
}

void from_json(const nlohmann::json& json, DubbedWatchlistEntry& entry)
{
    rj::requireObject(json);
    // Keys are read one after another, and the first missing or mistyped key throws with the
    // fields read before it already overwritten in `entry`.
    entry.slug = rj::reqText(json, "slug");
    entry.id = rj::reqText(json, "id");
    entry.title = rj::reqText(json, "title");
    entry.kind = rj::reqText(json, "kind");
    entry.addedAt = rj::reqInt64(json, "addedAt");
}

} // namespace vezl

std::size_t std::hash<vezl::DubbedWatchlistEntry>::operator()(const vezl::DubbedWatchlistEntry& entry) const noexcept
{
    vezl::ValueHasher hasher;
    hasher.feed(entry.slug);
    hasher.feed(entry.id);
    hasher.feed(entry.title);
    hasher.feed(entry.kind);
    hasher.feed(entry.addedAt);
    return hasher.result();
}

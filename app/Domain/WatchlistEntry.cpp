/*
 * Gives a watchlist entry its store key and its JSON form, and hashes it over the eight fields its
 * defaulted operator== compares.
 */
#include "app/Domain/WatchlistEntry.h"

#include "app/Domain/RecordJson.h"
#include "app/Domain/TitleKey.h"
#include "app/Domain/ValueHasher.h"

namespace vezl {

using namespace recordjson;

QString WatchlistEntry::stableId() const { return titleKey(imdbId, tmdbId); }

void to_json(nlohmann::json& json, const WatchlistEntry& e)
{
    json = nlohmann::json::object();
    json["imdbId"] = utf8(e.imdbId);
    // Optional members are written only when present, and tmdbId is written as text.
    if (e.tmdbId) json["tmdbId"] = utf8(*e.tmdbId);
    json["type"] = utf8(e.type);
    if (e.title) json["title"] = utf8(*e.title);
    if (e.poster) json["poster"] = utf8(*e.poster);
    if (e.background) json["background"] = utf8(*e.background);
    if (e.year) json["year"] = *e.year;
    json["addedAt"] = e.addedAt;
}

void from_json(const nlohmann::json& json, WatchlistEntry& entry)
{
    // Built locally and moved in at the end, so if a required read throws, entry is left as it
    // was.
    WatchlistEntry e;
    e.imdbId = reqText(json, "imdbId");
    e.tmdbId = optText(json, "tmdbId");
    e.type = reqText(json, "type");
    e.title = optText(json, "title");
    e.poster = optText(json, "poster");
    e.background = optText(json, "background");
    e.year = optInt64(json, "year");
    e.addedAt = reqInt64(json, "addedAt");
    entry = std::move(e);
}

} // namespace vezl

std::size_t std::hash<vezl::WatchlistEntry>::operator()(const vezl::WatchlistEntry& e) const noexcept
{
    vezl::ValueHasher h;
    // Texts are hashed in NFC while == compares them exactly, so entries that are exactly equal
    // still hash alike.
    h.feed(e.imdbId);
    h.feed(e.tmdbId);
    h.feed(e.type);
    h.feed(e.title);
    h.feed(e.poster);
    h.feed(e.background);
    h.feed(e.year);
    h.feed(e.addedAt);
    return h.result();
}

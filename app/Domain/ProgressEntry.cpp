/*
 * Builds the key a ProgressEntry is stored under, and writes and reads its JSON object through the
 * recordjson helpers. to_json leaves out absent optionals and writes non-finite times as 0.
 * from_json is strict and fills a local entry, assigning it only when every member has been read.
 */
#include "app/Domain/ProgressEntry.h"

#include "app/Domain/RecordJson.h"
#include "app/Domain/TitleKey.h"
#include "app/Domain/ValueHasher.h"

#include <cmath>

namespace vezl {

using namespace recordjson;

QString progressKey(const QString& imdbId, const std::optional<QString>& tmdbId, std::optional<std::int64_t> season,
                    std::optional<std::int64_t> episode)
{
    QString base = titleKey(imdbId, tmdbId);
    // The suffix is added only when both are present. A base of "tt1" with season 2, episode 5
    // gives "tt1:2:5", while a season without an episode keeps the base alone.
    if (season && episode) base += QStringLiteral(":%1:%2").arg(*season).arg(*episode);
    return base;
}

QString ProgressEntry::stableId() const { return progressKey(imdbId, tmdbId, season, episode); }

// NaN, +inf and -inf all become 0.0; every finite value passes through unchanged.
static double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

void to_json(nlohmann::json& json, const ProgressEntry& e)
{
    json = nlohmann::json::object();
    json["imdbId"] = utf8(e.imdbId);
    if (e.tmdbId) json["tmdbId"] = utf8(*e.tmdbId);
    json["type"] = utf8(e.type);
    if (e.season) json["season"] = *e.season;
    if (e.episode) json["episode"] = *e.episode;
    if (e.title) json["title"] = utf8(*e.title);
    if (e.poster) json["poster"] = utf8(*e.poster);
    if (e.background) json["background"] = utf8(*e.background);
    json["progress"] = finiteOrZero(e.progress);
    json["duration"] = finiteOrZero(e.duration);
    json["updatedAt"] = e.updatedAt;
    if (e.completed) json["completed"] = *e.completed;
}

void from_json(const nlohmann::json& json, ProgressEntry& entry)
{
    ProgressEntry e;
    e.imdbId = reqText(json, "imdbId");
    e.tmdbId = optText(json, "tmdbId");
    e.type = reqText(json, "type");
    e.season = optInt64(json, "season");
    e.episode = optInt64(json, "episode");
    e.title = optText(json, "title");
    e.poster = optText(json, "poster");
    e.background = optText(json, "background");
    // Any number is accepted, so 90 reads as 90.0. A progress written as null is not treated as
    // absent and throws type_error.
    e.progress = reqDouble(json, "progress");
    e.duration = reqDouble(json, "duration");
    // Must be integral: 1e3 reads as 1000, while 1.5 throws out_of_range 406.
    e.updatedAt = reqInt64(json, "updatedAt");
    e.completed = optBool(json, "completed");
    entry = std::move(e);
}

} // namespace vezl

// Feeds all twelve members in declaration order, the same set the defaulted equality compares.
std::size_t std::hash<vezl::ProgressEntry>::operator()(const vezl::ProgressEntry& e) const noexcept
{
    vezl::ValueHasher h;
    h.feed(e.imdbId);
    h.feed(e.tmdbId);
    h.feed(e.type);
    h.feed(e.season);
    h.feed(e.episode);
    h.feed(e.title);
    h.feed(e.poster);
    h.feed(e.background);
    h.feed(e.progress);
    h.feed(e.duration);
    h.feed(e.updatedAt);
    h.feed(e.completed);
    return h.result();
}

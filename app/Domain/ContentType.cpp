/*
 * Maps ContentType to and from its raw text through one two-entry table. The JSON form and the
 * hash are both built from that same text.
 */
#include "app/Domain/ContentType.h"

#include "app/Domain/RawNameText.h"
#include "app/Domain/ValueHasher.h"

#include <nlohmann/json.hpp>

#include <string>

namespace vezl {

namespace {
constexpr plat::RawNames::Table<ContentType, 2> contentTypeNames{{
    {ContentType::movie, "movie"},
    {ContentType::tv, "tv"},
}};
} // namespace

QString toRaw(ContentType type) { return rawnames::toRaw(contentTypeNames, type, ""); }

std::optional<ContentType> contentTypeFromRaw(const QString& raw) { return rawnames::fromRaw(contentTypeNames, raw); }

void to_json(nlohmann::json& json, ContentType type) { json = toRaw(type).toStdString(); }

void from_json(const nlohmann::json& json, ContentType& type)
{
    // Checked first so that a number, object or null gives type_error 302. Only text reaches the
    // lookup, which is case-sensitive, so "Movie" or "film" throws out_of_range 403.
    if (!json.is_string()) {
        throw nlohmann::json::type_error::create(302, "content type must be text", &json);
    }
    const auto parsed = contentTypeFromRaw(QString::fromStdString(json.get<std::string>()));
    if (!parsed) throw nlohmann::json::out_of_range::create(403, "unknown content type", &json);
    type = *parsed;
}

} // namespace vezl

// Hashes the raw text rather than the enumerator's number, so the result does not depend on the
// order of the enum.
std::size_t std::hash<vezl::ContentType>::operator()(vezl::ContentType type) const noexcept
{
    vezl::ValueHasher hasher;
    hasher.feed(vezl::toRaw(type));
    return hasher.result();
}

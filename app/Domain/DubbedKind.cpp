/*
 * Maps DubbedKind to and from "series" and "movie" through a two-entry table. Its JSON form is
 * that raw text.
 */
#include "app/Domain/DubbedKind.h"

#include "app/Domain/RawNameText.h"

#include <nlohmann/json.hpp>

#include <string>

namespace vezl {

namespace {
constexpr plat::RawNames::Table<DubbedKind, 2> dubbedKindNames{{
    {DubbedKind::series, "series"},
    {DubbedKind::movie, "movie"},
}};
} // namespace

QString toRaw(DubbedKind kind) { return rawnames::toRaw(dubbedKindNames, kind, "series"); }

std::optional<DubbedKind> dubbedKindFromRaw(const QString& raw) { return rawnames::fromRaw(dubbedKindNames, raw); }

void to_json(nlohmann::json& json, DubbedKind kind) { json = toRaw(kind).toStdString(); }

void from_json(const nlohmann::json& json, DubbedKind& kind)
{
    // For a value that is not text, get<std::string> itself throws nlohmann's type_error. Text
    // outside the table, such as "Series", throws out_of_range 403.
    const auto parsed = dubbedKindFromRaw(QString::fromStdString(json.get<std::string>()));
    if (!parsed) throw nlohmann::json::out_of_range::create(403, "unknown dubbed kind", &json);
    kind = *parsed;
}

} // namespace vezl

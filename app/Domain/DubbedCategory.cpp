/*
 * Converts DubbedCategory to and from "cartoon" and "movies" through a two-entry table. Unknown
 * text gives nothing, and toRaw passes "cartoon" as the fallback.
 */
#include "app/Domain/DubbedCategory.h"

#include "app/Domain/RawNameText.h"

namespace vezl {

namespace {
constexpr plat::RawNames::Table<DubbedCategory, 2> dubbedCategoryNames{{
    {DubbedCategory::cartoon, "cartoon"},
    {DubbedCategory::movies, "movies"},
}};
} // namespace

QString toRaw(DubbedCategory category) { return rawnames::toRaw(dubbedCategoryNames, category, "cartoon"); }

std::optional<DubbedCategory> dubbedCategoryFromRaw(const QString& raw)
{
    return rawnames::fromRaw(dubbedCategoryNames, raw);
}

} // namespace vezl

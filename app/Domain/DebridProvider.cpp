/*
 * Converts DebridProvider to and from "realDebrid" and "torBox" through a two-entry table. Unknown
 * text gives nothing, and toRaw hands "realDebrid" to the lookup as its fallback.
 */
#include "app/Domain/DebridProvider.h"

#include "app/Domain/RawNameText.h"

namespace vezl {

namespace {
constexpr plat::RawNames::Table<DebridProvider, 2> debridProviderNames{{
    {DebridProvider::realDebrid, "realDebrid"},
    {DebridProvider::torBox, "torBox"},
}};
} // namespace

QString toRaw(DebridProvider provider) { return rawnames::toRaw(debridProviderNames, provider, "realDebrid"); }

std::optional<DebridProvider> debridProviderFromRaw(const QString& raw)
{
    return rawnames::fromRaw(debridProviderNames, raw);
}

} // namespace vezl

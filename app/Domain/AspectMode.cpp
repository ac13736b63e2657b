/*
 * Maps the aspect mode to and from its raw preference text through one two-entry table. Writing
 * passes "fit" as the fallback text, and reading answers no mode for unknown text.
 */
#include "app/Domain/AspectMode.h"

#include "app/Domain/RawNameText.h"

namespace vezl {

namespace {
constexpr plat::RawNames::Table<AspectMode, 2> aspectModeNames{{
    {AspectMode::fit, "fit"},
    {AspectMode::zoom, "zoom"},
}};
} // namespace

QString toRaw(AspectMode mode) { return rawnames::toRaw(aspectModeNames, mode, "fit"); }

std::optional<AspectMode> aspectModeFromRaw(const QString& raw) { return rawnames::fromRaw(aspectModeNames, raw); }

} // namespace vezl

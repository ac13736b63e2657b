/*
 * Maps each inspection verdict to a fixed name and back through one shared table, so both
 * directions stay in step.
 */
#include "engine/Disc/DiscInspection.h"

#include "engine/Support/RawNames.h"

namespace brisen {

namespace {
constexpr RawNames::Table<DiscInspection::Kind, 7> kKinds{{
    {DiscInspection::Kind::notADisc, "notADisc"},
    {DiscInspection::Kind::dvdVideo, "dvdVideo"},
    {DiscInspection::Kind::bluRay, "bluRay"},
    {DiscInspection::Kind::iso9660NoTitle, "iso9660NoTitle"},
    {DiscInspection::Kind::udfNoBDMV, "udfNoBDMV"},
    {DiscInspection::Kind::udfNoTitle, "udfNoTitle"},
    {DiscInspection::Kind::udfParseFailed, "udfParseFailed"},
}};
} // namespace

// Names match the enumerator spellings, e.g. bluRay gives "bluRay".
std::string DiscInspection::toRaw(Kind kind) { return std::string(RawNames::toRaw(kKinds, kind, "")); }

std::optional<DiscInspection::Kind> DiscInspection::kindFromRaw(std::string_view raw)
{
    return RawNames::fromRaw(kKinds, raw);
}

} // namespace brisen

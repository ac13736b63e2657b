#include "engine/Disc/DiscInspection.h"

#include <array>
#include <utility>

namespace brisen {

namespace {
constexpr std::array<std::pair<DiscInspection::Kind, std::string_view>, 7> kKinds{{
    {DiscInspection::Kind::notADisc, "notADisc"},
    {DiscInspection::Kind::dvdVideo, "dvdVideo"},
    {DiscInspection::Kind::bluRay, "bluRay"},
    {DiscInspection::Kind::iso9660NoTitle, "iso9660NoTitle"},
    {DiscInspection::Kind::udfNoBDMV, "udfNoBDMV"},
    {DiscInspection::Kind::udfNoTitle, "udfNoTitle"},
    {DiscInspection::Kind::udfParseFailed, "udfParseFailed"},
}};
} // namespace

std::string DiscInspection::toRaw(Kind kind)
{
    for (const auto& [k, raw] : kKinds) {
        if (k == kind)
            return std::string(raw);
    }
    return {};
}

std::optional<DiscInspection::Kind> DiscInspection::kindFromRaw(std::string_view raw)
{
    for (const auto& [k, text] : kKinds) {
        if (text == raw)
            return k;
    }
    return std::nullopt;
}

} // namespace brisen

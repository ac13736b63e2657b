#pragma once
// TmdbTranslationData: The translated texts of one translation.
// Built only by decode(), by the catalogue's strict rules (see StrictObject).

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace vezl {

struct TmdbTranslationData {
    std::optional<QString> title;
    std::optional<QString> name;

    // Throws TmdbDecodeError when `json` breaks the record's rules.
    static TmdbTranslationData decode(const nlohmann::json& json);
};

} // namespace vezl

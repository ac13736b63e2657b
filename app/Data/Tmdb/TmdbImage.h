#pragma once
// TmdbImage: One picture of a title's appended images; no language means a picture without text.
// Built only by decode(), by the catalogue's strict rules (see StrictObject).

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace vezl {

struct TmdbImage {
    QString filePath;
    std::optional<QString> iso6391;

    // Throws TmdbDecodeError when `json` breaks the record's rules.
    static TmdbImage decode(const nlohmann::json& json);
};

} // namespace vezl

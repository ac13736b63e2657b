#pragma once
// DubbedKind: whether an item of the dubbed-cartoon catalogue is a series or a film. Its raw
// text ("series", "movie") is also its JSON form and picks the add-on content type.
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <optional>

namespace vezl {

enum class DubbedKind { series, movie };

QString toRaw(DubbedKind kind);
// Exactly "series" or "movie"; nothing for any other text.
std::optional<DubbedKind> dubbedKindFromRaw(const QString& raw);

// JSON: the raw text. Reading another text or a value that is not text throws
// nlohmann::json::exception.
void to_json(nlohmann::json& json, DubbedKind kind);
void from_json(const nlohmann::json& json, DubbedKind& kind);

} // namespace vezl

template <>
struct std::hash<vezl::DubbedKind> {
    std::size_t operator()(vezl::DubbedKind kind) const noexcept { return std::hash<int>()(static_cast<int>(kind)); }
};

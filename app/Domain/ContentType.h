#pragma once
// ContentType: whether a catalogue title is a film or a series. Its raw value ("movie", "tv")
// is also its JSON form and what list identities and add-on requests are built from.
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <optional>

namespace vezl {

enum class ContentType {
    movie,
    tv,
};

QString toRaw(ContentType type);
// Exactly "movie" or "tv" (case-sensitive); nothing for any other text.
std::optional<ContentType> contentTypeFromRaw(const QString& raw);

// JSON: a single text value. Reading any other text, or a value that is not text, throws
// nlohmann::json::type_error / out_of_range.
void to_json(nlohmann::json& json, ContentType type);
void from_json(const nlohmann::json& json, ContentType& type);

} // namespace vezl

template <>
struct std::hash<vezl::ContentType> {
    std::size_t operator()(vezl::ContentType type) const noexcept;
};

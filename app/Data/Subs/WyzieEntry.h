#pragma once
// WyzieEntry: one subtitle file of a Wyzie answer, read key by key. Compared and hashed over all
// five fields.
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace vezl {

class ValueHasher;

struct WyzieEntry {
    QString url; // empty when missing
    std::optional<QString> format;
    std::optional<QString> encoding;
    std::optional<QString> display;
    std::optional<QString> media;

    // Absent when the value is not an object.
    static std::optional<WyzieEntry> fromJson(const nlohmann::json& value);

    void hashInto(ValueHasher& hasher) const;
    friend bool operator==(const WyzieEntry&, const WyzieEntry&) = default;
};

} // namespace vezl

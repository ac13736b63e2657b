#pragma once
// TeskSubtitleEntry: one subtitle file named by its address (an entry of the Tesk service's list,
// or a stream's own subtitle file). Compared and hashed over all four fields.
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace vezl {

class ValueHasher;

struct TeskSubtitleEntry {
    QString label;
    QString file;                // absolute address of the file
    std::optional<QString> type; // declared format, a hint for conversion
    std::optional<QString> source;

    // Absent when the value is not an object; keys that are not strings give "" or absent.
    static std::optional<TeskSubtitleEntry> fromJson(const nlohmann::json& value);

    void hashInto(ValueHasher& hasher) const;
    friend bool operator==(const TeskSubtitleEntry&, const TeskSubtitleEntry&) = default;
};

} // namespace vezl

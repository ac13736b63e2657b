#pragma once
// OpenSubtitlesEntry: one row of an OpenSubtitles search answer, read key by key. Compared and
// hashed over all eleven fields.
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace vezl {

class ValueHasher;

struct OpenSubtitlesEntry {
    QString subFileName;
    std::optional<QString> subLanguageId;
    std::optional<QString> iso639;
    std::optional<QString> subFormat;
    std::optional<QString> subEncoding;
    std::optional<QString> subHearingImpaired;
    std::optional<QString> subForeignPartsOnly;
    QString subDownloadLink;
    std::optional<QString> subDownloadsCnt;
    std::optional<QString> subRating;
    std::optional<QString> movieReleaseName;

    // `subDownloadsCnt` as a signed decimal ("+12", "-3"); 0 when absent or not such a number.
    std::int64_t downloads() const;

    // Absent when the value is not an object; a field whose value is not a string stays absent
    // (empty for the two non-optional ones).
    static std::optional<OpenSubtitlesEntry> fromJson(const nlohmann::json& value);

    void hashInto(ValueHasher& hasher) const;
    friend bool operator==(const OpenSubtitlesEntry&, const OpenSubtitlesEntry&) = default;
};

} // namespace vezl

#pragma once
// SubcatEntry: what SubtitleCat offers for a title, either a ready file in the wanted language
// (`directUrl`) or the source-language file to machine-translate (`origUrl`).
#include <QString>

#include <optional>

namespace vezl {

class ValueHasher;

struct SubcatEntry {
    std::optional<QString> directUrl;
    std::optional<QString> origUrl;
    QString targetLang; // as passed to find()

    void hashInto(ValueHasher& hasher) const;
    friend bool operator==(const SubcatEntry&, const SubcatEntry&) = default;
};

} // namespace vezl

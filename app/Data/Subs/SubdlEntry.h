#pragma once
// SubdlEntry: one row of a SubDL answer (a file, or a release holding several in
// `unpackFiles`), read key by key. Compared and hashed over all thirteen fields.
#include "app/Data/Subs/FlexBool.h"
#include "app/Data/Subs/FlexInt.h"

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace vezl {

class ValueHasher;

struct SubdlEntry {
    QString url; // empty when missing
    std::optional<QString> name;
    std::optional<QString> releaseName;
    std::optional<QString> author;
    std::optional<bool> hi; // only a JSON boolean is read
    std::optional<QString> language;
    std::optional<QString> format;
    std::optional<FlexInt> seasonRaw;
    std::optional<FlexInt> episodeRaw;
    std::optional<FlexInt> episodeFromRaw;
    std::optional<FlexInt> episodeEndRaw;
    std::optional<FlexBool> fullSeasonRaw;
    QList<SubdlEntry> unpackFiles;

    // Absent when the value is not an object. Unreadable keys give their field's fallback; an
    // "unpack_files" holding anything but objects gives no files. Nesting deeper than a few
    // levels is not read (the service sends one level).
    static std::optional<SubdlEntry> fromJson(const nlohmann::json& value, int depth = 0);

    void hashInto(ValueHasher& hasher) const;
    friend bool operator==(const SubdlEntry&, const SubdlEntry&) = default;
};

} // namespace vezl

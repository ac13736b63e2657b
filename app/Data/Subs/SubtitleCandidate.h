#pragma once
// SubtitleCandidate: one subtitle that discovery found, with the service's own row kept so
// resolution downloads exactly that file. A candidate made by discovery holds only the entry
// of its `source`. Immutable once made; compared and hashed over all thirteen fields.
#include "app/Data/Subs/OpenSubtitlesEntry.h"
#include "app/Data/Subs/SubcatEntry.h"
#include "app/Data/Subs/SubdlEntry.h"
#include "app/Data/Subs/TeskSubtitleEntry.h"
#include "app/Data/Subs/WyzieEntry.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace vezl {

struct SubtitleCandidate {
    QString id;     // unique within one run; embeds a text hash that differs between runs
    QString source; // "opensubtitles", "subdl", "wyzie", "subtitlecat" or "tesk"
    std::optional<QString> title;
    std::optional<QString> author;
    bool hi = false;
    bool forced = false;
    QString language;                // two-letter, lower case
    std::optional<int> matchPercent; // 40 to 99; OpenSubtitles only
    std::optional<SubdlEntry> subdlEntry;
    std::optional<TeskSubtitleEntry> teskEntry;
    std::optional<WyzieEntry> wyzieEntry;
    std::optional<OpenSubtitlesEntry> openSubtitlesEntry;
    std::optional<SubcatEntry> subcatEntry;

    // The 64-bit FNV-1a hash of the text's UTF-8 bytes, as the signed decimal ids embed it.
    static QString textHash(const QString& text);

    void hashInto(class ValueHasher& hasher) const;
    friend bool operator==(const SubtitleCandidate&, const SubtitleCandidate&) = default;
};

} // namespace vezl

template <>
struct std::hash<vezl::SubtitleCandidate> {
    std::size_t operator()(const vezl::SubtitleCandidate& value) const noexcept;
};

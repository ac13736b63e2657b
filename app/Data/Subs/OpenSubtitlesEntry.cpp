/*
 * Reads an OpenSubtitles row key by key through LenientJson::string, derives a sortable download
 * count from its text, and feeds every field to a ValueHasher.
 */
#include "app/Data/Subs/OpenSubtitlesEntry.h"

#include "app/Data/Subs/LenientJson.h"
#include "app/Data/Subs/SubtitleNumbers.h"
#include "app/Domain/ValueHasher.h"

#include <nlohmann/json.hpp>

namespace vezl {

std::int64_t OpenSubtitlesEntry::downloads() const
{
    // An absent or unparsable count ranks as 0, so such rows sort after any positive count.
    if (!subDownloadsCnt) return 0;
    return SubtitleNumbers::parseSignedDecimal(*subDownloadsCnt).value_or(0);
}

std::optional<OpenSubtitlesEntry> OpenSubtitlesEntry::fromJson(const nlohmann::json& value)
{
    // Arrays, strings and other non-objects are rejected; inside an object, no single field can
    // fail the row.
    if (!value.is_object()) return std::nullopt;
    using LenientJson::string;
    OpenSubtitlesEntry e;
    e.subFileName = string(value, "SubFileName").value_or(QString());
    e.subLanguageId = string(value, "SubLanguageID");
    e.iso639 = string(value, "ISO639");
    e.subFormat = string(value, "SubFormat");
    e.subEncoding = string(value, "SubEncoding");
    e.subHearingImpaired = string(value, "SubHearingImpaired");
    e.subForeignPartsOnly = string(value, "SubForeignPartsOnly");
    e.subDownloadLink = string(value, "SubDownloadLink").value_or(QString());
    e.subDownloadsCnt = string(value, "SubDownloadsCnt");
    e.subRating = string(value, "SubRating");
    e.movieReleaseName = string(value, "MovieReleaseName");
    return e;
}

void OpenSubtitlesEntry::hashInto(ValueHasher& h) const
{
    // Fields go in declaration order, the same eleven that operator== compares; changing the order
    // or the set changes every hash.
    h.feed(subFileName);
    h.feed(subLanguageId);
    h.feed(iso639);
    h.feed(subFormat);
    h.feed(subEncoding);
    h.feed(subHearingImpaired);
    h.feed(subForeignPartsOnly);
    h.feed(subDownloadLink);
    h.feed(subDownloadsCnt);
    h.feed(subRating);
    h.feed(movieReleaseName);
}

} // namespace vezl

// The subtitle services' answers as they arrive: JSON rows of every service read key by key,
// SubDL's ranking over what was read, and SubtitleCat's HTML pages.
#include "app/Data/Subs/LenientJson.h"
#include "app/Data/Subs/OpenSubtitlesEntry.h"
#include "app/Data/Subs/SubcatDetail.h"
#include "app/Data/Subs/SubdlClient.h"
#include "app/Data/Subs/SubtitleRanking.h"
#include "app/Data/Subs/TeskSubtitleEntry.h"
#include "app/Data/Subs/WyzieEntry.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

using namespace vezl;

namespace {

void readJson(const QByteArray& bytes)
{
    const auto json = LenientJson::parse(bytes);
    if (!json.is_array() && !json.is_object()) return;
    // A reference: copying the document recurses once per level of nesting.
    const auto& rows = json.is_object() && json.contains("subtitles") ? json["subtitles"] : json;
    if (!rows.is_array()) return;
    QList<SubdlEntry> subdl;
    for (const auto& row : rows) {
        if (auto e = OpenSubtitlesEntry::fromJson(row)) {
            (void)e->downloads();
            (void)releaseMatchPercent(e->movieReleaseName, osTitleTokens(e->subFileName), 0.5);
            (void)sniffSdh({e->movieReleaseName, e->subFileName});
        }
        (void)WyzieEntry::fromJson(row);
        (void)TeskSubtitleEntry::fromJson(row);
        if (auto e = SubdlEntry::fromJson(row)) subdl.append(*e);
    }
    (void)SubdlClient::rankEntries(subdl, {1, QStringLiteral("tv"), QStringLiteral("ar"), 1, 2});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    readJson(bytes);
    const QString html = QString::fromUtf8(bytes);
    (void)SubcatDetail::parse(html, QStringLiteral("https://site.example"));
    (void)SubcatDetail::searchResults(html);
    (void)sniffForced({html});
    (void)osQuality(html.toLower());
    return 0;
}

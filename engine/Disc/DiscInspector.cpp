#include "engine/Disc/DiscInspector.h"

#include "engine/Disc/BDTitleSelector.h"
#include "engine/Disc/ConcatIOReader.h"
#include "engine/Disc/DVDTitleSelector.h"
#include "engine/Disc/DiscError.h"
#include "engine/Disc/DiscReader.h"
#include "engine/Disc/ISO9660Reader.h"
#include "engine/Disc/MPLSParser.h"
#include "engine/Disc/OrEmpty.h"
#include "engine/Disc/UDFReader.h"
#include "engine/IO/FileIOReader.h"

#include <algorithm>

namespace brisen::DiscInspector {

namespace {

using Extents = std::vector<ConcatIOReader::Extent>;

Extents toConcat(const std::vector<UDFReader::Extent>& exts)
{
    Extents out;
    for (const auto& e : exts)
        out.push_back({e.offset, e.length});
    return out;
}

int64_t positiveSum(const Extents& exts)
{
    int64_t total = 0;
    for (const auto& e : exts)
        total += std::max<int64_t>(e.length, 0);
    return total;
}

// True when a DVD title set was found (the UDF step is then skipped).
bool inspectDVD(const std::shared_ptr<IOReader>& reader, DiscInspection& report)
{
    std::vector<DiscFile> files;
    try {
        ISO9660Reader iso(reader);
        files = iso.list("VIDEO_TS");
    } catch (const DiscError&) {
        return false;
    }
    for (const DiscFile& f : files)
        report.dvdVOBFiles.push_back(f.name);
    const auto groups = DVDTitleSelector::enumerateTitleVOBGroups(files);
    if (!groups.empty() && !groups.front().vobs.empty()) {
        report.kind = DiscInspection::Kind::dvdVideo;
        return true;
    }
    return false;
}

void inspectUDF(const std::shared_ptr<IOReader>& reader, DiscInspection& report)
{
    std::optional<UDFReader> udf;
    try {
        udf.emplace(reader);
    } catch (const DiscError& e) {
        report.kind = DiscInspection::Kind::udfParseFailed;
        report.udfParseError = e.toString();
        return;
    }
    const auto root = orEmpty([&] { return udf->list({}); });
    for (const UDFEntry& e : root)
        report.rootEntries.push_back((e.isDir ? "[D] " : "[F] ") + e.name);
    if (std::none_of(root.begin(), root.end(), [](const UDFEntry& e) { return e.isDir && e.name == "BDMV"; })) {
        report.kind = DiscInspection::Kind::udfNoBDMV;
        return;
    }
    report.bdmvPresent = true;

    std::vector<MPLSPlaylist> candidates;
    for (const UDFEntry& e : orEmpty([&] { return udf->list({"BDMV", "PLAYLIST"}); })) {
        report.playlistFiles.push_back(e.name);
        if (e.name.size() < 5 || e.name.compare(e.name.size() - 5, 5, ".mpls") != 0)
            continue;
        std::vector<UDFReader::Extent> exts;
        try {
            exts = udf->extents(e);
        } catch (const DiscError&) {
            continue;
        }
        const auto parsed = MPLSParser::parse(DiscReader::readAll(reader, toConcat(exts)));
        if (!parsed)
            continue;
        report.parsedPlaylists.push_back({e.name, static_cast<int64_t>(parsed->clipIDs.size()),
                                          static_cast<double>(parsed->durationTicks) / 45000.0});
        candidates.push_back(*parsed);
    }
    const auto main = BDTitleSelector::selectMainTitle(candidates);
    if (!main) {
        report.kind = DiscInspection::Kind::udfNoTitle;
        return;
    }
    report.selectedTitleClipIDs = main->clipIDs;
    const auto streams = orEmpty([&] { return udf->list({"BDMV", "STREAM"}); });
    for (const UDFEntry& e : streams)
        report.streamFiles.push_back(e.name);
    for (const std::string& clip : main->clipIDs) {
        const auto it = std::find_if(streams.begin(), streams.end(),
                                     [&](const UDFEntry& e) { return e.name == clip + ".m2ts"; });
        if (it == streams.end())
            continue;
        try {
            const Extents exts = toConcat(udf->extents(*it));
            report.resolvedM2TSExtentCount += static_cast<int64_t>(exts.size());
            report.resolvedM2TSBytes += positiveSum(exts);
        } catch (const DiscError&) {
        }
    }
    report.kind = report.resolvedM2TSExtentCount >= 1 ? DiscInspection::Kind::bluRay
                                                      : DiscInspection::Kind::udfNoTitle;
}

void recognise(const std::shared_ptr<IOReader>& reader, DiscInspection& report)
{
    std::optional<DiscInfo> info;
    try {
        info = DiscReader::wrap(reader, std::nullopt, std::nullopt);
    } catch (const DiscError&) {
        return;
    }
    if (!info)
        return;
    report.wrapRecognized = true;
    report.wrapFormatHint = info->formatHint;
    report.selectedTitleIndex = info->selectedTitleIndex;
    for (const DiscTitle& t : info->titles) {
        DiscInspection::TitleSummary s{t.id, static_cast<double>(t.durationTicks) / 45000.0, {}};
        for (const DiscChapter& c : t.chapters)
            s.chapterStartsSeconds.push_back(static_cast<double>(c.startTicks) / 45000.0);
        report.titles.push_back(std::move(s));
    }
}

} // namespace

DiscInspection inspect(std::shared_ptr<IOReader> reader)
{
    DiscInspection report;
    report.iso9660Signature = DiscReader::looksLikeISO9660(*reader);
    report.udfAnchor = DiscReader::looksLikeUDF(*reader);

    const bool dvd = report.iso9660Signature && inspectDVD(reader, report);
    if (!dvd && report.udfAnchor)
        inspectUDF(reader, report);
    else if (!dvd)
        report.kind = report.iso9660Signature ? DiscInspection::Kind::iso9660NoTitle : DiscInspection::Kind::notADisc;

    recognise(reader, report);
    return report;
}

DiscInspection inspectDisc(const std::string& path, bool verbose)
{
    const std::shared_ptr<FileIOReader> file = FileIOReader::open(path);
    if (!file)
        return {};
    struct DiagnosticsScope {
        explicit DiagnosticsScope(bool on) { UDFReader::diagnostics = on; }
        ~DiagnosticsScope() { UDFReader::diagnostics = false; }
    } scope(verbose);
    DiscInspection report = inspect(file);
    file->close();
    return report;
}

} // namespace brisen::DiscInspector

/*
 * Diagnoses a disc image stage by stage. Signature checks come first, then a DVD listing through
 * the ISO 9660 reader, or else a walk through UDF to BDMV playlists and stream extents. Each step
 * records what it saw and sets the verdict where it stops. Recognition proper then runs separately
 * through DiscReader::wrap and is summarised, so the verdict and the recognition can disagree.
 */
#include "engine/Disc/DiscInspector.h"

#include "engine/Disc/BDTitleSelector.h"
#include "engine/Disc/ConcatIOReader.h"
#include "engine/Disc/DVDTitleSelector.h"
#include "engine/Disc/DiscError.h"
#include "engine/Disc/DiscReader.h"
#include "engine/Disc/ISO9660Reader.h"
#include "engine/Disc/OrEmpty.h"
#include "engine/Disc/UDFReader.h"
#include "engine/IO/FileIOReader.h"

namespace brisen::DiscInspector {

namespace {

// True when a DVD title set was found (the UDF step is then skipped).
bool inspectDVD(const std::shared_ptr<IOReader>& reader, DiscInspection& report)
{
    std::vector<DiscFile> files;
    try {
        ISO9660Reader iso(reader);
        files = iso.list("VIDEO_TS");
    } catch (const DiscError&) {
        // A listing error falls through to the UDF step or to the iso9660NoTitle verdict.
        return false;
    }
    // Every VIDEO_TS file name is recorded, not only VOBs.
    for (const DiscFile& f : files) report.dvdVOBFiles.push_back(f.name);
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
        // The UDF volume could not be opened. The rendered error goes into the report and no later
        // stage runs.
        report.kind = DiscInspection::Kind::udfParseFailed;
        report.udfParseError = e.toString();
        return;
    }
    const auto root = orEmpty([&] { return udf->list({}); });
    for (const UDFEntry& e : root) report.rootEntries.push_back((e.isDir ? "[D] " : "[F] ") + e.name);
    if (!DiscReader::hasBDMV(root)) {
        report.kind = DiscInspection::Kind::udfNoBDMV;
        return;
    }
    report.bdmvPresent = true;

    const auto playlistDir = orEmpty([&] { return udf->list({"BDMV", "PLAYLIST"}); });
    for (const UDFEntry& e : playlistDir) report.playlistFiles.push_back(e.name);
    std::vector<MPLSPlaylist> candidates;
    // This uses the same playlist reading as wrapBluRay, so the counts and durations here describe
    // what recognition chooses from.
    for (DiscReader::NamedPlaylist& p : DiscReader::readPlaylists(reader, *udf, playlistDir)) {
        report.parsedPlaylists.push_back({std::move(p.name), static_cast<int64_t>(p.playlist.clipIDs.size()),
                                          DiscTitle::ticksToSeconds(p.playlist.durationTicks)});
        candidates.push_back(std::move(p.playlist));
    }
    const auto main = BDTitleSelector::selectMainTitle(candidates);
    if (!main) {
        report.kind = DiscInspection::Kind::udfNoTitle;
        return;
    }
    report.selectedTitleClipIDs = main->clipIDs;
    const auto streams = orEmpty([&] { return udf->list({"BDMV", "STREAM"}); });
    for (const UDFEntry& e : streams) report.streamFiles.push_back(e.name);
    const auto extents = DiscReader::clipExtents(*udf, streams, main->clipIDs);
    report.resolvedM2TSExtentCount = static_cast<int64_t>(extents.size());
    report.resolvedM2TSBytes = ConcatIOReader::totalLength(extents);
    // A title whose clips resolve to no stream extents is reported as udfNoTitle, as wrapBluRay
    // rejects it too.
    report.kind = report.resolvedM2TSExtentCount >= 1 ? DiscInspection::Kind::bluRay : DiscInspection::Kind::udfNoTitle;
}

void recognise(const std::shared_ptr<IOReader>& reader, DiscInspection& report)
{
    std::optional<DiscInfo> info;
    try {
        info = DiscReader::wrap(reader, std::nullopt, std::nullopt);
    } catch (const DiscError&) {
        // Only DiscError is caught; it leaves wrapRecognized false.
        return;
    }
    if (!info) return;
    report.wrapRecognized = true;
    report.wrapFormatHint = info->formatHint;
    report.selectedTitleIndex = info->selectedTitleIndex;
    for (const DiscTitle& t : info->titles) {
        DiscInspection::TitleSummary s{t.id, DiscTitle::ticksToSeconds(t.durationTicks), {}};
        for (const DiscChapter& c : t.chapters)
            s.chapterStartsSeconds.push_back(DiscTitle::ticksToSeconds(c.startTicks));
        report.titles.push_back(std::move(s));
    }
}

} // namespace

DiscInspection inspect(std::shared_ptr<IOReader> reader)
{
    DiscInspection report;
    report.iso9660Signature = DiscReader::looksLikeISO9660(*reader);
    report.udfAnchor = DiscReader::looksLikeUDF(*reader);

    // The DVD step runs only with an ISO 9660 signature, and the UDF step only when no DVD title
    // set was found.
    const bool dvd = report.iso9660Signature && inspectDVD(reader, report);
    if (!dvd && report.udfAnchor)
        inspectUDF(reader, report);
    else if (!dvd)
        report.kind = report.iso9660Signature ? DiscInspection::Kind::iso9660NoTitle : DiscInspection::Kind::notADisc;

    // Runs whatever the verdict. It passes no title choice and no cache key, so title 0 is
    // selected and nothing is cached.
    recognise(reader, report);
    return report;
}

DiscInspection inspectDisc(const std::string& path, bool verbose)
{
    const std::shared_ptr<FileIOReader> file = FileIOReader::open(path);
    // An unopenable file yields the default report: notADisc with every flag false.
    if (!file) return {};
    struct DiagnosticsScope {
        explicit DiagnosticsScope(bool on) { UDFReader::diagnostics = on; }
        // The flag is a static on UDFReader; the destructor resets it to false even if inspect
        // throws.
        ~DiagnosticsScope() { UDFReader::diagnostics = false; }
    } scope(verbose);
    DiscInspection report = inspect(file);
    file->close();
    return report;
}

} // namespace brisen::DiscInspector

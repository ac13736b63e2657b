/*
 * Recognises a disc image as DVD-Video or Blu-ray and returns a ConcatIOReader over the chosen
 * title's bytes together with the title list. wrap tries the cache first, then the ISO 9660 route
 * (VIDEO_TS VOB groups, with titles from IFO files). It falls back to UDF/BDMV (playlists to
 * titles, clip names to .m2ts extents) whenever the ISO route finds no image, directory or
 * content. Each recognition is stored back in the cache. Probes seek the shared source reader, so
 * its position is not kept.
 */
#include "engine/Disc/DiscReader.h"

#include "engine/Disc/BDTitleSelector.h"
#include "engine/Disc/DVDIFOParser.h"
#include "engine/Disc/DVDTitleSelector.h"
#include "engine/Disc/DiscBytes.h"
#include "engine/Disc/DiscError.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Disc/DiscRecognitionCache.h"
#include "engine/Disc/DiscText.h"
#include "engine/Disc/ISO9660Reader.h"
#include "engine/Disc/MPLSParser.h"
#include "engine/Disc/OrEmpty.h"
#include "engine/Disc/UDFReader.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace brisen::DiscReader {

namespace {

using Extents = std::vector<ConcatIOReader::Extent>;

void logLine(const std::string& line) { EngineLog::emit(line, EngineLog::Category::demux); }

// A choice outside [0, count) is dropped: 5 with 3 titles gives nullopt, and callers then take
// title 0.
std::optional<int64_t> chosenIndex(std::optional<int64_t> choice, size_t count)
{
    return choice && *choice >= 0 && *choice < static_cast<int64_t>(count) ? choice : std::nullopt;
}

DiscInfo infoOver(const std::shared_ptr<IOReader>& source, DiscRecognition rec)
{
    return DiscInfo{std::make_shared<ConcatIOReader>(source, std::move(rec.extents)), std::move(rec.formatHint),
                    std::move(rec.titles), rec.selectedTitleIndex};
}

DiscInfo finish(const std::shared_ptr<IOReader>& source, DiscRecognition rec, std::optional<int64_t> choice,
                const std::optional<std::string>& cacheKey)
{
    if (cacheKey) {
        DiscRecognitionCache::store(*cacheKey, choice, rec);
        // The result is stored under the requested choice, including none, and also under the
        // index actually selected. A choice of 7 with 3 titles stores under 7 and 0.
        if (!choice || *choice != rec.selectedTitleIndex)
            DiscRecognitionCache::store(*cacheKey, rec.selectedTitleIndex, rec);
    }
    return infoOver(source, std::move(rec));
}

const DiscFile* findUpper(const std::vector<DiscFile>& files, const std::string& upperName)
{
    const auto it = std::find_if(files.begin(), files.end(),
                                 [&](const DiscFile& f) { return DiscText::upper(f.name) == upperName; });
    return it == files.end() ? nullptr : &*it;
}

DiscInfo wrapDVD(const std::shared_ptr<IOReader>& source, const ISO9660Reader& iso, const std::vector<DiscFile>& files,
                 std::vector<DVDTitleSelector::VOBGroup> groups, std::optional<int64_t> choice,
                 const std::optional<std::string>& cacheKey)
{
    // Each ISO file is one contiguous run that starts at its sector times the reader's sector
    // size.
    const auto fileExtent = [&](const DiscFile& f) { return Extents{{f.startSector * iso.sectorSize(), f.length}}; };
    if (const DiscFile* vmg = findUpper(files, "VIDEO_TS.IFO")) {
        // The VMG title table narrows the groups to the title sets it lists. If the table can't be
        // read or lists none of them, every group is kept; the order stays largest first.
        if (const auto table = DVDIFOParser::parseTitles(readAll(source, fileExtent(*vmg)))) {
            std::vector<DVDTitleSelector::VOBGroup> listed;
            for (const auto& g : groups) {
                if (std::any_of(table->begin(), table->end(), [&](const DVDIFOTitle& t) { return t.vtsn == g.vtsn; }))
                    listed.push_back(g);
            }
            if (!listed.empty()) groups = std::move(listed);
        }
    }

    DiscRecognition rec;
    rec.formatHint = "mpeg";
    // groups is never empty here, because wrap returns earlier for an empty list.
    rec.selectedTitleIndex = chosenIndex(choice, groups.size()).value_or(0);
    // The selected set's VOBs are concatenated in part order into one stream.
    for (const DiscFile& vob : groups[static_cast<size_t>(rec.selectedTitleIndex)].vobs)
        rec.extents.push_back(fileExtent(vob).front());
    for (size_t i = 0; i < groups.size(); ++i) {
        DiscTitle title;
        title.id = static_cast<int64_t>(i);
        title.dvdVTSN = groups[i].vtsn;
        std::string nn = std::to_string(groups[i].vtsn);
        // Set numbers are padded to two digits: set 3 looks for "VTS_03_0.IFO" and set 12 for
        // "VTS_12_0.IFO".
        if (groups[i].vtsn < 10) nn.insert(nn.begin(), '0');
        if (const DiscFile* ifo = findUpper(files, "VTS_" + nn + "_0.IFO")) {
            // A missing or unparseable IFO leaves the title at duration 0 with no chapters.
            if (const auto detail = DVDIFOParser::parseTitleDetail(readAll(source, fileExtent(*ifo)))) {
                title.durationTicks = detail->durationTicks;
                for (size_t c = 0; c < detail->chapterStartTicks.size(); ++c)
                    title.chapters.push_back(DiscChapter{static_cast<int64_t>(c), detail->chapterStartTicks[c]});
            }
        }
        rec.titles.push_back(std::move(title));
    }
    return finish(source, std::move(rec), choice, cacheKey);
}

std::optional<DiscInfo> wrapBluRay(const std::shared_ptr<IOReader>& source, std::optional<int64_t> selectTitleID,
                                   const std::optional<std::string>& cacheKey)
{
    if (!looksLikeUDF(*source)) return std::nullopt;
    logLine("[disc] UDF anchor present; attempting Blu-ray BDMV");
    std::optional<UDFReader> udf;
    try {
        udf.emplace(source);
    } catch (const DiscError& e) {
        // notUDF means this is not a Blu-ray; any other UDF error is thrown on to the caller.
        if (e.kind() == DiscError::Kind::notUDF) {
            logLine("[disc] UDF anchor present but volume structure not UDF");
            return std::nullopt;
        }
        throw;
    }

    const std::vector<UDFEntry> root = orEmpty([&] { return udf->list({}); });
    if (!hasBDMV(root)) {
        std::string names;
        for (const UDFEntry& e : root) names += (names.empty() ? "" : ", ") + e.name;
        logLine("[disc] no BDMV directory in UDF root (entries: " + (root.empty() ? std::string("<none>") : names) +
                "); not a Blu-ray");
        return std::nullopt;
    }

    const std::vector<UDFEntry> playlistDir = orEmpty([&] { return udf->list({"BDMV", "PLAYLIST"}); });
    std::vector<MPLSPlaylist> playlists;
    for (NamedPlaylist& p : readPlaylists(source, *udf, playlistDir)) playlists.push_back(std::move(p.playlist));

    DiscRecognition rec;
    rec.formatHint = "mpegts";
    rec.titles = BDTitleSelector::enumerateTitles(playlists);
    // With no parseable playlist there is no title, so the image is not recognised.
    if (rec.titles.empty()) {
        logLine("[disc] BDMV present but no parseable .mpls (" + std::to_string(playlistDir.size()) +
                " PLAYLIST entries, " + std::to_string(playlists.size()) + " parsed); cannot select a title");
        return std::nullopt;
    }
    rec.selectedTitleIndex = chosenIndex(selectTitleID, rec.titles.size()).value_or(0);
    // A title without clip IDs gives an empty clip list, which resolves no extents below.
    const std::vector<std::string> clips =
        rec.titles[static_cast<size_t>(rec.selectedTitleIndex)].bdClipIDs.value_or(std::vector<std::string>{});

    const std::vector<UDFEntry> streamDir = orEmpty([&] { return udf->list({"BDMV", "STREAM"}); });
    rec.extents = clipExtents(*udf, streamDir, clips);
    // Clips missing from BDMV/STREAM are skipped; the image is rejected only when none of them
    // resolve.
    if (rec.extents.empty()) {
        logLine("[disc] selected title " + std::to_string(rec.selectedTitleIndex) +
                " clips=" + DiscText::quotedList(clips) + " but resolved no m2ts extents in BDMV/STREAM (" +
                std::to_string(streamDir.size()) + " entries); cannot build stream");
        return std::nullopt;
    }
    logLine("[disc] Blu-ray recognized: " + std::to_string(rec.titles.size()) + " title(s), selected " +
            std::to_string(rec.selectedTitleIndex) + " clips=" + DiscText::quotedList(clips) + " m2ts-extents=" +
            std::to_string(rec.extents.size()) + " bytes=" + std::to_string(ConcatIOReader::totalLength(rec.extents)));
    return finish(source, std::move(rec), selectTitleID, cacheKey);
}

} // namespace

bool looksLikeISO9660(IOReader& reader)
{
    // Both probes read at fixed byte offsets and move the reader; a failed seek or a short read
    // counts as no signature.
    if (reader.seek(32769, IOReader::kSeekSet) < 0) return false;
    uint8_t id[5] = {};
    return reader.read(id, 5) == 5 && std::memcmp(id, "CD001", 5) == 0;
}

bool looksLikeUDF(IOReader& reader)
{
    if (reader.seek(524288, IOReader::kSeekSet) < 0) return false;
    uint8_t tag[2] = {};
    // The 16-bit little-endian tag at that offset must equal 2.
    return reader.read(tag, 2) == 2 && DiscBytes::le16(tag, 0) == 2;
}

std::vector<uint8_t> readAll(std::shared_ptr<IOReader> reader, const Extents& extents)
{
    const int64_t total = ConcatIOReader::totalLength(extents);
    // Empty or oversized extents read nothing. totalLength counts negative lengths as 0, so total
    // is never negative.
    if (total == 0 || total > kMaxSmallFile) return {};
    // The temporary reader's close does nothing, so the source stays open afterwards.
    ConcatIOReader concat(std::move(reader), extents);
    std::vector<uint8_t> out(static_cast<size_t>(total));
    size_t got = 0;
    // Reads in chunks no larger than int32_t allows. The first zero or negative read ends the
    // loop, and the buffer is cut to what arrived.
    while (got < out.size()) {
        const int32_t n =
            concat.read(out.data() + got, static_cast<int32_t>(std::min<size_t>(out.size() - got, INT32_MAX)));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    out.resize(got);
    return out;
}

std::optional<DiscInfo> wrap(std::shared_ptr<IOReader> source, std::optional<int64_t> selectTitleID,
                             const std::optional<std::string>& cacheKey)
{
    if (cacheKey) {
        // A cache hit skips every probe and builds the reader over the stored extents directly.
        if (auto hit = DiscRecognitionCache::lookup(*cacheKey, selectTitleID)) return infoOver(source, std::move(*hit));
    }
    // Each dead end on the ISO route falls back to the Blu-ray route: no signature, not ISO 9660,
    // no VIDEO_TS, or no content VOBs. Any other disc error propagates.
    if (!looksLikeISO9660(*source)) return wrapBluRay(source, selectTitleID, cacheKey);

    std::optional<ISO9660Reader> iso;
    try {
        iso.emplace(source);
    } catch (const DiscError& e) {
        if (e.kind() == DiscError::Kind::notISO9660) return wrapBluRay(source, selectTitleID, cacheKey);
        throw;
    }
    std::vector<DiscFile> files;
    try {
        files = iso->list("VIDEO_TS");
    } catch (const DiscError& e) {
        if (e.kind() == DiscError::Kind::directoryNotFound) return wrapBluRay(source, selectTitleID, cacheKey);
        throw;
    }
    auto groups = DVDTitleSelector::enumerateTitleVOBGroups(files);
    if (groups.empty()) return wrapBluRay(source, selectTitleID, cacheKey);
    return wrapDVD(source, *iso, files, std::move(groups), selectTitleID, cacheKey);
}

bool hasBDMV(const std::vector<UDFEntry>& root)
{
    // Matching is exact and case-sensitive, and only a directory counts.
    return std::any_of(root.begin(), root.end(), [](const UDFEntry& e) { return e.isDir && e.name == "BDMV"; });
}

std::vector<NamedPlaylist> readPlaylists(const std::shared_ptr<IOReader>& source, const UDFReader& udf,
                                         const std::vector<UDFEntry>& playlistDir)
{
    std::vector<NamedPlaylist> out;
    for (const UDFEntry& e : playlistDir) {
        // Only names ending in lowercase ".mpls" are read. Files without extents or that fail to
        // parse are skipped; the rest keep directory order.
        if (e.name.size() < 5 || e.name.compare(e.name.size() - 5, 5, ".mpls") != 0) continue;
        const auto exts = orEmpty([&] { return udf.extents(e); });
        if (exts.empty()) continue;
        if (auto parsed = MPLSParser::parse(readAll(source, exts)))
            out.push_back(NamedPlaylist{e.name, std::move(*parsed)});
    }
    return out;
}

Extents clipExtents(const UDFReader& udf, const std::vector<UDFEntry>& streamDir, const std::vector<std::string>& clips)
{
    Extents out;
    for (const std::string& clip : clips) {
        const auto it = std::find_if(streamDir.begin(), streamDir.end(),
                                     [&](const UDFEntry& e) { return e.name == clip + ".m2ts"; });
        if (it == streamDir.end()) continue;
        const Extents file = orEmpty([&] { return udf.extents(*it); });
        out.insert(out.end(), file.begin(), file.end());
    }
    return out;
}

} // namespace brisen::DiscReader

#pragma once

#include "engine/Disc/ConcatIOReader.h"
#include "engine/Disc/DiscInfo.h"
#include "engine/Disc/MPLSPlaylist.h"
#include "engine/Disc/UDFReader.h"
#include "engine/IO/IOReader.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brisen::DiscReader {

// Small files (IFO, MPLS) are read whole only up to this size.
inline constexpr int64_t kMaxSmallFile = 8 * 1024 * 1024;

// Recognises a DVD-Video (ISO 9660) or Blu-ray (UDF) image behind `source` and returns a
// reader over the chosen title's bytes, or nothing when the source is no disc image (two
// small probes, nothing logged) or has no usable title. `selectTitleID` is a title's id;
// an invalid choice plays title 0. With a cache key, later calls with the same key and
// choice skip recognition and do not touch the source. Throws DiscError for damaged file
// systems. The caller keeps owning `source`; the returned reader shares it.
std::optional<DiscInfo> wrap(std::shared_ptr<IOReader> source, std::optional<int64_t> selectTitleID = std::nullopt,
                             const std::optional<std::string>& cacheKey = std::nullopt);

// "CD001" at byte 32769.
bool looksLikeISO9660(IOReader& reader);
// The anchor's tag identifier (2) at byte 524288.
bool looksLikeUDF(IOReader& reader);

// The bytes of a small file; empty when it is empty or larger than kMaxSmallFile, shorter
// when the source ends early.
std::vector<uint8_t> readAll(std::shared_ptr<IOReader> reader, const std::vector<ConcatIOReader::Extent>& extents);

// Steps through a Blu-ray layout that recognition and the inspection share; a file whose
// extents the volume cannot give (a DiscError) is skipped.

// Whether a UDF root listing holds the "BDMV" directory.
bool hasBDMV(const std::vector<UDFEntry>& root);

struct NamedPlaylist {
    std::string name;
    MPLSPlaylist playlist;
};
// The ".mpls" files of a BDMV/PLAYLIST listing that parse, in listing order.
std::vector<NamedPlaylist> readPlaylists(const std::shared_ptr<IOReader>& source, const UDFReader& udf,
                                         const std::vector<UDFEntry>& playlistDir);

// The extents of each clip's "<clip>.m2ts" in a BDMV/STREAM listing, in clip order; a clip
// without a file adds none.
std::vector<ConcatIOReader::Extent> clipExtents(const UDFReader& udf, const std::vector<UDFEntry>& streamDir,
                                                const std::vector<std::string>& clips);

} // namespace brisen::DiscReader

/*
 * Reads UDF structures through one IOReader, one 2048-byte sector per read. The constructor finds
 * the anchor and scans the descriptor sequence for partition starts and the logical volume. It
 * then builds the partition maps, reads the metadata file's extents for metadata maps, and follows
 * the file set descriptor to the root directory. Every later lookup turns a (block, partition
 * reference) pair into an absolute sector through resolve, which relies on that state. list walks
 * directories from the root by name, and extents turns a file entry's allocation descriptors into
 * absolute byte ranges. Members are set only during construction and only read afterwards.
 */
#include "engine/Disc/UDFReader.h"

#include "engine/Disc/DiscBytes.h"
#include "engine/Disc/DiscError.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Disc/DiscText.h"

#include <algorithm>
#include <cstdio>

namespace brisen {

// Off by default. The flag only gates logging, so relaxed loads are enough.
std::atomic<bool> UDFReader::diagnostics{false};

namespace {

// Values of the 16-bit tag identifier that starts every descriptor.
enum Tag : uint16_t {
    kAnchor = 2,
    kPartition = 5,
    kLogicalVolume = 6,
    kFileSet = 256,
    kFileIdentifier = 257,
    kAllocationExtent = 258,
    kFileEntry = 261,
    kExtendedFileEntry = 266,
};

using DiscBytes::le16;
using DiscBytes::le32;

// The caller still builds the string. Costly reports check the flag themselves before building
// theirs.
void diag(const std::string& rest)
{
    if (UDFReader::diagnostics.load(std::memory_order_relaxed))
        EngineLog::emit("[udf] " + rest, EngineLog::Category::demux);
}

} // namespace

UDFReader::UDFReader(std::shared_ptr<IOReader> reader)
    : reader_(std::move(reader))
{
    // Parsing here means a bad image throws from the constructor rather than from a later lookup.
    parseVolumeStructure();
}

// Seeks to sector * 2048 and reads until the sector is full. A negative result or end of data
// throws, and the min keeps an over-reporting reader from pushing got past the buffer.
UDFReader::Sector UDFReader::readSector(int64_t sector) const
{
    if (reader_->seek(sector * kSectorSize, IOReader::kSeekSet) < 0)
        throw DiscError::malformed("seek " + std::to_string(sector));
    Sector s{};
    int32_t got = 0;
    while (got < kSectorSize) {
        const int32_t n = reader_->read(s.data() + got, int32_t(kSectorSize) - got);
        if (n < 0) throw DiscError::malformed("read " + std::to_string(sector));
        if (n == 0) throw DiscError::malformed("short read at sector " + std::to_string(sector));
        got += std::min<int32_t>(n, int32_t(kSectorSize) - got);
    }
    return s;
}

void UDFReader::parseVolumeStructure()
{
    // The anchor always sits at sector 256. A wrong tag throws notUDF rather than malformed, so a
    // foreign image is told apart from a broken one.
    const Sector anchor = readSector(256);
    if (le16(anchor.data(), 0) != kAnchor) throw DiscError::notUDF();
    const int64_t len = le32(anchor.data(), 16);
    const int64_t loc = le32(anchor.data(), 20);
    // The sequence length comes from the image: read no more than a real disc ever records.
    const int64_t n = std::clamp<int64_t>(len / kSectorSize, 1, kMaxSequenceSectors);

    std::optional<Sector> lvd;
    for (int64_t i = 0; i < n; ++i) {
        const Sector s = readSector(loc + i);
        const uint16_t tag = le16(s.data(), 0);
        // A partition descriptor maps its number (at 22) to its starting sector (at 188). A
        // repeated number or a later logical volume descriptor replaces the earlier one.
        if (tag == kPartition)
            physPartStart_[le16(s.data(), 22)] = le32(s.data(), 188);
        else if (tag == kLogicalVolume)
            lvd = s;
    }
    if (!lvd) throw DiscError::malformed("no LVD");

    const uint8_t* v = lvd->data();
    fsdBlock_ = le32(v, 252);
    fsdPartRef_ = le16(v, 256);
    // At most 64 maps are parsed. The map table starts at byte 440 of the logical volume
    // descriptor.
    const int64_t mapCount = std::min<int64_t>(le32(v, 268), 64);
    size_t at = 440;
    for (int64_t m = 0; m < mapCount; ++m) {
        if (at + 2 > kSectorSize) break;
        const size_t mapLen = v[at + 1];
        // A zero-length map would never advance `at`, so it ends the table, as does a map running
        // past the sector.
        if (mapLen == 0 || at + mapLen > kSectorSize) break;
        const uint8_t type = v[at];
        // Type 1 is a physical map. Type 2 is read as a metadata map, with its partition number at
        // 38 and the metadata file's block at 40. Any other type gets a default entry so that
        // indices still match partition references.
        if (type == 1 && at + 6 <= kSectorSize)
            partMaps_.push_back(PartMap{false, le16(v, at + 4), 0});
        else if (type == 2 && at + 44 <= kSectorSize)
            partMaps_.push_back(PartMap{true, le16(v, at + 38), le32(v, at + 40)});
        else
            partMaps_.push_back(PartMap{});
        // Maps are variable length, and their length byte is at offset 1.
        at += mapLen;
    }

    // The metadata file's entry is read straight from its physical partition. Each extent becomes
    // whole sectors by integer division.
    for (const PartMap& map : partMaps_) {
        if (!map.isMetadata) continue;
        const auto start = physPartStart_.find(map.physicalPartNumber);
        if (start == physPartStart_.end()) continue;
        std::vector<MetaExtent> extents;
        for (const AllocExt& e : readFileEntryRaw(start->second + map.metadataFileBlock, std::nullopt))
            extents.push_back(MetaExtent{start->second + e.block, e.length / kSectorSize});
        // Each metadata map replaces the previous extents, so only the last resolvable one is
        // kept.
        metaExtents_ = std::move(extents);
    }

    // Builds these strings only when logging is on.
    if (diagnostics.load(std::memory_order_relaxed)) {
        diag("vds loc=" + std::to_string(loc) + " len=" + std::to_string(len) + " sectors=" + std::to_string(n));
        std::string starts = "[";
        for (const auto& [part, sector] : physPartStart_)
            starts += (starts.size() > 1 ? ", " : "") + std::to_string(part) + ": " + std::to_string(sector);
        diag("physPartStart=" + (physPartStart_.empty() ? std::string("[:]") : starts + "]"));
        std::vector<std::string> maps;
        for (const PartMap& m : partMaps_)
            maps.push_back(m.isMetadata ? "meta(phys=" + std::to_string(m.physicalPartNumber) +
                                   ",fileBlk=" + std::to_string(m.metadataFileBlock) + ")"
                                        : "phys(" + std::to_string(m.physicalPartNumber) + ")");
        diag("partMaps=" + DiscText::quotedList(maps));
        std::string metas = "[";
        for (size_t i = 0; i < metaExtents_.size(); ++i)
            metas += (i ? ", (" : "(") + std::to_string(metaExtents_[i].start) + ", " +
                std::to_string(metaExtents_[i].blocks) + ")";
        diag("metaExtents=" + metas + "]");
        diag("fsd block=" + std::to_string(fsdBlock_) + " partRef=" + std::to_string(fsdPartRef_));
    }

    // Goes through resolve, so the partition maps and metadata extents above must already be set.
    const int64_t fsdSector = resolve(fsdBlock_, fsdPartRef_);
    const Sector fsd = readSector(fsdSector);
    diag("fsd resolved sector=" + std::to_string(fsdSector) + " tag=" + std::to_string(le16(fsd.data(), 0)));
    if (le16(fsd.data(), 0) != kFileSet) throw DiscError::malformed("no FSD");
    // The root directory's ICB location is at 404, with its partition reference at 408.
    rootBlock_ = le32(fsd.data(), 404);
    rootPartRef_ = le16(fsd.data(), 408);
    diag("root block=" + std::to_string(rootBlock_) + " partRef=" + std::to_string(rootPartRef_));
}

// partRef indexes partMaps_. A metadata block is counted through the metadata extents in order:
// with extents (start 1000, 10 blocks) and (start 5000, 20 blocks), block 12 gives 5002. A
// physical block is added to its partition's start.
int64_t UDFReader::resolve(int64_t block, int64_t partRef) const
{
    if (partRef < 0 || partRef >= static_cast<int64_t>(partMaps_.size()))
        throw DiscError::malformed("partRef " + std::to_string(partRef));
    const PartMap& map = partMaps_[static_cast<size_t>(partRef)];
    if (map.isMetadata) {
        int64_t c = block;
        for (const MetaExtent& e : metaExtents_) {
            if (c < e.blocks) return e.start + c;
            c -= e.blocks;
        }
        throw DiscError::malformed("metadata block " + std::to_string(block) + " out of range");
    }
    const auto start = physPartStart_.find(map.physicalPartNumber);
    if (start == physPartStart_.end()) throw DiscError::malformed("phys part");
    return start->second + block;
}

// Accepts plain and extended file entries. The low 3 bits of the ICB flags at byte 34 pick the
// descriptor kind. The extended entry's larger fixed part moves the extended-attribute length, the
// descriptor length and the descriptor start from 168/172/176 to 208/212/216. A plain entry with
// 32 bytes of extended attributes has its descriptors at 208.
std::vector<UDFReader::AllocExt> UDFReader::readFileEntryRaw(int64_t sector,
                                                             std::optional<int64_t> recordingPartRef) const
{
    const Sector s = readSector(sector);
    const uint16_t tag = le16(s.data(), 0);
    if (tag != kFileEntry && tag != kExtendedFileEntry)
        throw DiscError::malformed("not a file entry @" + std::to_string(sector) + ": tag " + std::to_string(tag));
    const bool extended = tag == kExtendedFileEntry;
    const int adType = s[34] & 0x07;
    const int64_t lEA = le32(s.data(), extended ? 208 : 168);
    const int64_t lAD = le32(s.data(), extended ? 212 : 172);
    const int64_t start = (extended ? 216 : 176) + lEA;
    std::vector<AllocExt> out;
    parseAllocDescriptors(s, start, lAD, adType, recordingPartRef, out, 0);

    if (diagnostics.load(std::memory_order_relaxed)) {
        std::vector<std::string> exts;
        for (const AllocExt& e : out)
            exts.push_back("(blk:" + std::to_string(e.block) + ",len:" + std::to_string(e.length) +
                           ",ref:" + (e.longPartRef ? std::to_string(*e.longPartRef) : std::string("-")) + ")");
        diag("FE @" + std::to_string(sector) + ": tag=" + std::to_string(tag) + " adType=" + std::to_string(adType) +
             " lEA=" + std::to_string(lEA) + " lAD=" + std::to_string(lAD) + " exts=" + DiscText::quotedList(exts));
    }
    return out;
}

// Type 1 means 16-byte long descriptors carrying their own partition reference; other types are
// read as 8-byte descriptors. The end is capped at the sector, and at >= 0 stops a negative start.
// In the first word, the top 2 bits are the extent type and the low 30 bits the length.
void UDFReader::parseAllocDescriptors(const Sector& s, int64_t start, int64_t length, int adType,
                                      std::optional<int64_t> recordingPartRef, std::vector<AllocExt>& into,
                                      int depth) const
{
    const bool isLong = adType == 1;
    const int64_t size = isLong ? 16 : 8;
    const int64_t end = std::min<int64_t>(start + length, kSectorSize);
    for (int64_t at = start; at >= 0 && at + size <= end; at += size) {
        const uint32_t field = le32(s.data(), size_t(at));
        const int64_t extLength = field & 0x3FFFFFFF;
        const uint32_t extType = field >> 30;
        const int64_t block = le32(s.data(), size_t(at) + 4);
        const std::optional<int64_t> partRef =
            isLong ? std::optional<int64_t>(le16(s.data(), size_t(at) + 8)) : std::nullopt;
        // Type 3 continues the list in an allocation extent descriptor, whose descriptors start at
        // 24 with their length at 20. Descriptors after it in this sector are not read. An
        // unresolvable block, a missing partition for short descriptors, a zero length or depth 16
        // ends the list quietly.
        if (extType == 3) {
            if ((!isLong && !recordingPartRef) || depth >= kMaxContinuationDepth || extLength == 0) return;
            int64_t sector = 0;
            try {
                sector = resolve(block, isLong ? *partRef : *recordingPartRef);
            } catch (const DiscError&) {
                return;
            }
            const Sector next = readSector(sector);
            if (le16(next.data(), 0) == kAllocationExtent)
                parseAllocDescriptors(next, 24, le32(next.data(), 20), adType, recordingPartRef, into, depth + 1);
            return;
        }
        // A zero-length extent ends the list.
        if (extLength == 0) return;
        into.push_back(AllocExt{block, extLength, partRef});
    }
}

// Collects the directory's raw bytes sector by sector. The size is checked before each read, so up
// to kMaxDirectoryBytes plus one sector can gather.
std::vector<UDFEntry> UDFReader::readDirectory(int64_t block, int64_t partRef) const
{
    const std::vector<AllocExt> exts = readFileEntryRaw(resolve(block, partRef), partRef);
    std::vector<uint8_t> bytes;
    for (const AllocExt& e : exts) {
        int64_t sector = resolve(e.block, e.longPartRef.value_or(partRef));
        for (int64_t left = e.length; left > 0; ++sector) {
            if (bytes.size() > size_t(kMaxDirectoryBytes)) throw DiscError::malformed("directory too large");
            const Sector s = readSector(sector);
            const int64_t take = std::min<int64_t>(left, kSectorSize);
            bytes.insert(bytes.end(), s.begin(), s.begin() + take);
            left -= take;
        }
    }
    if (diagnostics.load(std::memory_order_relaxed)) {
        std::string first;
        for (size_t i = 0; i < std::min<size_t>(bytes.size(), 16); ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
            if (i) first += ' ';
            first += hex;
        }
        diag("readDirectory block=" + std::to_string(block) + " partRef=" + std::to_string(partRef) + ": " +
             std::to_string(bytes.size()) + " bytes, first16=" + first);
    }

    std::vector<UDFEntry> entries;
    // 38 bytes is the fixed part of one file identifier descriptor.
    if (bytes.size() < 38) return entries;
    const uint8_t* d = bytes.data();
    size_t off = 0;
    while (off + 38 <= bytes.size()) {
        const uint16_t tag = le16(d, off);
        // Parsing stops at the first byte run that is not a file identifier, such as padding after
        // the last one.
        if (tag != kFileIdentifier) {
            diag("  FID parse stop at off=" + std::to_string(off) + ": tag=" + std::to_string(tag) + " (expected 257)");
            break;
        }
        const uint8_t characteristics = d[off + 18];
        const size_t idLen = d[off + 19];
        const int64_t icbBlock = le32(d, off + 24);
        const int64_t icbPartRef = le16(d, off + 28);
        const size_t iuLen = le16(d, off + 36);
        const size_t idStart = off + 38 + iuLen;
        // Entries with no identifier or with the parent bit (0x08) are skipped. Bit 0x02 marks a
        // directory. The identifier's first byte picks UTF-16BE (16) or UTF-8 for the rest.
        if (idLen != 0 && (characteristics & 0x08) == 0) {
            std::string name;
            // An identifier that runs past the bytes still yields an entry, with an empty name.
            if (idStart + idLen <= bytes.size()) {
                const uint8_t* id = d + idStart;
                name =
                    id[0] == 16 ? DiscText::decodeUTF16BE(id + 1, idLen - 1) : DiscText::decodeUTF8(id + 1, idLen - 1);
            }
            entries.push_back(UDFEntry{std::move(name), (characteristics & 0x02) != 0, icbBlock, icbPartRef});
        }
        off = idStart + idLen;
        // Descriptors are padded to 4 bytes: one ending at 77 makes the next start at 80.
        off = (off + 3) & ~size_t(3);
    }
    return entries;
}

// Each level rereads the directory and matches only directory entries by canonicallyEqual. The
// first missing component throws directoryNotFound.
std::vector<UDFEntry> UDFReader::list(const std::vector<std::string>& path) const
{
    int64_t block = rootBlock_;
    int64_t partRef = rootPartRef_;
    for (const std::string& component : path) {
        const std::vector<UDFEntry> entries = readDirectory(block, partRef);
        const auto it = std::find_if(entries.begin(), entries.end(), [&](const UDFEntry& e) {
            return e.isDir && DiscText::canonicallyEqual(e.name, component);
        });
        if (it == entries.end()) throw DiscError::directoryNotFound(component);
        block = it->icbBlock;
        partRef = it->icbPartRef;
    }
    return readDirectory(block, partRef);
}

std::vector<UDFReader::Extent> UDFReader::extents(const UDFEntry& entry) const
{
    std::vector<Extent> out;
    // A long descriptor's own partition reference wins over the entry's. Offsets are the resolved
    // sector times 2048.
    for (const AllocExt& e : readFileEntryRaw(resolve(entry.icbBlock, entry.icbPartRef), entry.icbPartRef))
        out.push_back(Extent{resolve(e.block, e.longPartRef.value_or(entry.icbPartRef)) * kSectorSize, e.length});
    return out;
}

} // namespace brisen

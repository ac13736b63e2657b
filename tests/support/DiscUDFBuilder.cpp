/*
 * Lays out a whole UDF image in one pass over the node tree that addDirectory and addFile build.
 * build() first gives every file entry, allocation extent block and directory its block in a
 * logical metadata space. It then maps that space onto the physical partition, either one to one
 * or, with a metadata partition, as pieces separated by three-block gaps of 0xEE filler, and
 * places file data after it. Next it writes the recognition sequence, both descriptor sequences,
 * the anchor, the file set descriptor and each node's structures, sealing each descriptor with
 * tag() once its body is complete. The returned Image records where entries, directories and the
 * file set landed.
 */
#include "tests/support/DiscUDFBuilder.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace vezl::test {

namespace {

// Fixed layout: the main and reserve descriptor sequences start at sectors 32 and 48, the anchor
// is at 256, and partition block 0 is at sector 288, so partition block b is image sector 288 + b.
constexpr int64_t kSector = 2048;
constexpr int64_t kVdsSector = 32;
constexpr int64_t kReserveVdsSector = 48;
constexpr int64_t kAnchorSector = 256;
constexpr int64_t kPartitionStart = 288;

void le16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void le32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

void le64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

// CRC-16 with polynomial 0x1021 and initial value 0, most significant bit first, as the descriptor
// tag's CRC field takes it.
uint16_t crcCCITT(const uint8_t* data, size_t n)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint16_t(data[i] << 8);
        for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? uint16_t(crc << 1 ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

// Descriptor tag: identifier, version, checksum, serial, CRC over the body, location.
void tag(uint8_t* d, uint16_t ident, uint32_t location, size_t length, uint16_t version)
{
    // Must run after the descriptor body is filled in, because the CRC covers bytes 16 up to
    // length. The body length is length - 16, or 0 for a bare 16-byte tag such as a terminator;
    // the serial number is always 1.
    le16(d, ident);
    le16(d + 2, version);
    le16(d + 6, 1);
    const size_t body = length > 16 ? length - 16 : 0;
    le16(d + 8, crcCCITT(d + 16, body));
    le16(d + 10, uint16_t(body));
    le32(d + 12, location);
    // The checksum is the byte sum of the 16 tag bytes except byte 4 itself, so it is computed
    // after the CRC and location are in place.
    uint8_t sum = 0;
    for (int i = 0; i < 16; ++i) {
        if (i != 4) sum = uint8_t(sum + d[i]);
    }
    d[4] = sum;
}

// Byte 0 (flags) stays zero, the identifier fills at most bytes 1 to 23, and the suffix, here a
// UDF revision such as 0x0250, goes little-endian at 24.
void regid(uint8_t* d, const char* identifier, uint16_t suffix = 0)
{
    std::memcpy(d + 1, identifier, std::min<size_t>(std::strlen(identifier), 23));
    le16(d + 24, suffix);
}

// Prefixes the compression ID. With 8 the bytes are copied as they are; with 16 the name goes
// through QString to UTF-16 with each code unit big-endian, so "BDMV" becomes 5 or 9 bytes.
std::vector<uint8_t> encodeName(const std::string& name, bool utf16)
{
    std::vector<uint8_t> out;
    if (utf16) {
        out.push_back(16);
        for (const char16_t u : QString::fromStdString(name).toStdU16String()) {
            out.push_back(uint8_t(u >> 8));
            out.push_back(uint8_t(u));
        }
    } else {
        out.resize(1 + name.size());
        out[0] = 8;
        std::memcpy(out.data() + 1, name.data(), name.size());
    }
    return out;
}

// Skips memcpy when n is 0, so an empty vector's data() pointer is not passed on.
void copyBytes(uint8_t* to, const uint8_t* from, size_t n)
{
    if (n) std::memcpy(to, from, n);
}

// One extent of file data: block is set only after all metadata blocks are counted, and length is
// in bytes and may end partway through a block.
struct DataExtent {
    int64_t block = 0; // partition block (physical) or metadata block, per the owner
    uint32_t length = 0;
};

} // namespace

DiscUDFBuilder::DiscUDFBuilder(Options options)
    : options_(options)
{
    // Node 0 is the unnamed root; ensureDirectory uses 0 as "not found" because no child ever has
    // index 0.
    nodes_.push_back(Node{});
}

size_t DiscUDFBuilder::ensureDirectory(const std::string& path)
{
    // Walks the path one component at a time from the root, skipping empty components, so
    // "/BDMV//STREAM/" and "BDMV/STREAM" reach the same node. Only a directory child matches, so a
    // file of the same name leads to a new directory beside it; if several directories share the
    // name, the last one listed wins.
    size_t at = 0;
    size_t from = 0;
    while (from < path.size()) {
        const size_t cut = std::min(path.find('/', from), path.size());
        const std::string part = path.substr(from, cut - from);
        from = cut + 1;
        if (part.empty()) continue;
        size_t found = 0;
        for (size_t c : nodes_[at].children) {
            if (nodes_[c].name == part && nodes_[c].isDir) found = c;
        }
        if (!found) {
            nodes_.push_back(Node{part, true, {}, {}, at});
            found = nodes_.size() - 1;
            nodes_[at].children.push_back(found);
        }
        at = found;
    }
    return at;
}

void DiscUDFBuilder::addDirectory(const std::string& path) { ensureDirectory(path); }

void DiscUDFBuilder::addFile(const std::string& path, std::vector<uint8_t> data)
{
    // A path without a slash puts the file in the root. Repeated paths are not merged: each call
    // adds another entry with the same name.
    const size_t slash = path.rfind('/');
    const size_t dir = slash == std::string::npos ? 0 : ensureDirectory(path.substr(0, slash));
    nodes_.push_back(Node{slash == std::string::npos ? path : path.substr(slash + 1), false, std::move(data), {}, dir});
    nodes_[dir].children.push_back(nodes_.size() - 1);
}

DiscUDFBuilder::Image DiscUDFBuilder::build() const
{
    const bool meta = options_.metadataPartition;
    // Tag version 3 goes with the NSR03 metadata-partition volume and 2 with the plain NSR02 one.
    // metaRef is the partition reference that long descriptors and the file set use for metadata:
    // map 1 or map 0.
    const uint16_t version = meta ? 3 : 2;
    const uint16_t metaRef = meta ? 1 : 0;
    const bool efe = options_.extendedFileEntries;
    // A non-positive adsPerEntry means no limit, so every descriptor stays in the file entry.
    const size_t adsPerEntry = options_.adsPerEntry > 0 ? size_t(options_.adsPerEntry) : SIZE_MAX;

    // Breadth-first order, root first.
    std::vector<size_t> order{0};
    // Breadth-first order builds each parent's path before its children's. Paths have no leading
    // slash and the root's is empty, e.g. "BDMV/PLAYLIST".
    for (size_t i = 0; i < order.size(); ++i)
        for (size_t c : nodes_[order[i]].children) order.push_back(c);
    std::vector<std::string> paths(nodes_.size());
    for (size_t n : order)
        if (n != 0)
            paths[n] =
                paths[nodes_[n].parent].empty() ? nodes_[n].name : paths[nodes_[n].parent] + "/" + nodes_[n].name;

    // Identifier data of each directory.
    std::vector<std::vector<uint8_t>> fids(nodes_.size());
    std::vector<int64_t> feBlock(nodes_.size());
    std::vector<int64_t> dirBlock(nodes_.size());
    std::vector<std::vector<DataExtent>> fileExtents(nodes_.size());
    std::vector<std::vector<int64_t>> aedBlocks(nodes_.size());

    // Blocks of the space that holds the file set, entries and directories.
    int64_t mb = 2; // 0: file set descriptor, 1: its terminator
    // File entries take consecutive metadata blocks from 2 in breadth-first order, so the root's
    // entry is always block 2.
    for (size_t n : order) feBlock[n] = mb++;
    // Without a limit an extent may be as large as INT32_MAX bytes rounded down to whole sectors,
    // so test files fit in one extent. An empty file gets no extent at all.
    const int64_t fileBlocks = options_.fileExtentBlocks ? options_.fileExtentBlocks : INT32_MAX / kSector;
    for (size_t n : order) {
        if (nodes_[n].isDir) continue;
        const int64_t size = int64_t(nodes_[n].data.size());
        for (int64_t off = 0; off < size; off += fileBlocks * kSector)
            fileExtents[n].push_back({0, uint32_t(std::min(size - off, fileBlocks * kSector))});
        if (fileExtents[n].size() > adsPerEntry) {
            // Descriptors fill ceil(extents / adsPerEntry) containers, the first being the entry
            // itself. For 5 extents and adsPerEntry 2 that makes 3 containers, so 2 chain blocks,
            // taken from the metadata space after the entries.
            const size_t chains = (fileExtents[n].size() + adsPerEntry - 1) / adsPerEntry - 1;
            for (size_t i = 0; i < chains; ++i) aedBlocks[n].push_back(mb++);
        }
    }
    // An identifier descriptor is 38 fixed bytes plus the name, padded to a multiple of 4: the
    // nameless parent entry takes 40, and an 8-bit "BDMV" takes 38 + 5 = 43, padded to 44.
    const auto fidSize = [](size_t nameBytes) { return (38 + nameBytes + 3) & ~size_t(3); };
    for (size_t n : order) {
        if (!nodes_[n].isDir) continue;
        size_t size = fidSize(0);
        for (size_t c : nodes_[n].children) size += fidSize(encodeName(nodes_[c].name, options_.utf16Names).size());
        fids[n].assign(size, 0);
        // Each directory's identifier data gets whole consecutive metadata blocks after all
        // entries and chain blocks.
        dirBlock[n] = mb;
        mb += int64_t((size + kSector - 1) / kSector);
    }
    // metaBlocks counts the whole metadata space: descriptor, terminator, entries, chain blocks
    // and directory data.
    const int64_t metaBlocks = mb;

    // Physical partition: metadata file entries, the metadata pieces with gaps, then file data.
    std::vector<std::pair<int64_t, int64_t>> pieces; // (first physical block, blocks)
    int64_t pb = 0;
    if (meta) {
        // Physical blocks 0 and 1 hold the metadata file entry and its mirror, as the partition
        // map below records, so the pieces start at 2.
        pb = 2;
        const int64_t count = std::max(1, options_.metadataFileExtents);
        for (int64_t i = 0, done = 0; i < count && done < metaBlocks; ++i) {
            // Each piece takes metaBlocks / count blocks (at least 1), the last takes the rest,
            // and a three-block gap follows each. For 7 metadata blocks in 2 pieces: blocks 2-4,
            // gap 5-7, blocks 8-11, gap 12-14, and pb ends at 15. The loop stops once all blocks
            // are placed, so there can be fewer pieces than asked for.
            const int64_t blocks = i + 1 == count ? metaBlocks - done : std::max<int64_t>(1, metaBlocks / count);
            pieces.emplace_back(pb, blocks);
            done += blocks;
            pb += blocks + 3;
        }
    } else {
        pb = metaBlocks;
    }
    // Maps a metadata block to a physical block by walking the pieces. In the 7-block example,
    // block 5 lies 2 past the first piece's 3 blocks and lands on physical block 10. Without a
    // metadata partition the two numberings agree.
    const auto metaToPhys = [&](int64_t m) {
        if (!meta) return m;
        for (const auto& [start, blocks] : pieces) {
            if (m < blocks) return start + m;
            m -= blocks;
        }
        throw std::logic_error("metadata block outside the pieces");
    };
    // File data follows the metadata space in breadth-first order, each extent rounded up to whole
    // blocks. One spare block follows every non-empty file, and one more ends the partition.
    for (size_t n : order) {
        for (DataExtent& e : fileExtents[n]) {
            e.block = pb;
            pb += (e.length + kSector - 1) / kSector;
        }
        if (!fileExtents[n].empty()) pb += 1;
    }
    const int64_t partitionBlocks = pb + 1;

    Image image;
    // The image starts zeroed, so every field not written below reads as 0.
    image.bytes.assign(size_t((kPartitionStart + partitionBlocks) * kSector), 0);
    image.partitionStart = kPartitionStart;
    image.metadataBlocks = metaBlocks;
    auto sec = [&](int64_t sector) { return image.bytes.data() + sector * kSector; };
    auto metaSec = [&](int64_t m) { return sec(kPartitionStart + metaToPhys(m)); };
    // No metadata block maps into a gap and file data lies past the last one, so nothing written
    // later overwrites this filler.
    for (const auto& [start, blocks] : pieces) // gaps hold junk so a wrong mapping shows
        std::memset(sec(kPartitionStart + start + blocks), 0xEE,
                    size_t(std::min<int64_t>(3, partitionBlocks - start - blocks)) * kSector);

    // Volume recognition sequence.
    const char* nsr = meta ? "NSR03" : "NSR02";
    // Recognition descriptors at sectors 16, 17 and 18: structure type 0 at byte 0, the
    // five-character identifier at bytes 1 to 5 and version 1 at byte 6.
    for (auto [s, id] : {std::pair<int64_t, const char*>{16, "BEA01"}, {17, nsr}, {18, "TEA01"}}) {
        std::memcpy(sec(s) + 1, id, 5);
        sec(s)[6] = 1;
    }

    // Volume descriptor sequences (main and reserve).
    for (int64_t base : {kVdsSector, kReserveVdsSector}) {
        // Both sequences get the same six descriptors, each tagged with its own sector: primary
        // volume, partition, logical volume, unallocated space, implementation use and terminator,
        // with sequence numbers 1 to 5 at byte 16.
        uint8_t* pvd = sec(base);
        le32(pvd + 16, 1);
        std::memcpy(pvd + 24 + 1, "VEZLTEST", 8);
        tag(pvd, 1, uint32_t(base), 512, version);

        uint8_t* pd = sec(base + 1);
        le32(pd + 16, 2);
        // Partition number 0, access type 1 (read-only) at 184, then the start sector and the
        // length in blocks, matching the image's partition.
        le16(pd + 20, 1);
        le16(pd + 22, 0);
        regid(pd + 24, meta ? "+NSR03" : "+NSR02");
        le32(pd + 184, 1);
        le32(pd + 188, uint32_t(kPartitionStart));
        le32(pd + 192, uint32_t(partitionBlocks));
        tag(pd, 5, uint32_t(base + 1), 512, version);

        uint8_t* lvd = sec(base + 2);
        le32(lvd + 16, 3);
        le32(lvd + 212, kSector);
        regid(lvd + 216, "*OSTA UDF Compliant", meta ? 0x0250 : 0x0102);
        // Logical volume contents use: a long descriptor of 2048 bytes at block 0 in partition
        // metaRef, where the file set descriptor is written below.
        le32(lvd + 248, kSector);
        le32(lvd + 252, 0);
        le16(lvd + 256, metaRef);
        // Map 0 is a 6-byte type 1 map for physical partition 0. With a metadata partition, a
        // 64-byte type 2 map follows, making a 70-byte table of 2 maps, as 264 and 268 record and
        // the tag length covers.
        uint8_t* map = lvd + 440;
        map[0] = 1;
        map[1] = 6;
        le16(map + 2, 1);
        le16(map + 4, 0);
        if (meta) {
            uint8_t* m2 = map + 6;
            m2[0] = 2;
            m2[1] = 64;
            regid(m2 + 4, "*UDF Metadata Partition", 0x0250);
            le16(m2 + 36, 1);
            le16(m2 + 38, 0);
            le32(m2 + 40, 0);          // metadata file at partition block 0
            le32(m2 + 44, 1);          // its mirror at block 1
            le32(m2 + 48, 0xFFFFFFFF); // no bitmap
            // Allocation unit and alignment unit sizes, both 32 blocks.
            le32(m2 + 52, 32);
            le16(m2 + 56, 32);
        }
        le32(lvd + 264, meta ? 70 : 6);
        le32(lvd + 268, meta ? 2 : 1);
        tag(lvd, 6, uint32_t(base + 2), 440 + (meta ? 70 : 6), version);

        // Unallocated space descriptor with no extents, so its tag covers just 24 bytes.
        uint8_t* usd = sec(base + 3);
        le32(usd + 16, 4);
        tag(usd, 7, uint32_t(base + 3), 24, version);
        uint8_t* iuvd = sec(base + 4);
        le32(iuvd + 16, 5);
        regid(iuvd + 20, "*UDF LV Info", meta ? 0x0250 : 0x0102);
        tag(iuvd, 4, uint32_t(base + 4), 512, version);
        tag(sec(base + 5), 8, uint32_t(base + 5), 16, version);
    }
    uint8_t* avdp = sec(kAnchorSector);
    // The main sequence's extent length comes from options; the reserve's is fixed at 16 sectors.
    le32(avdp + 16, options_.sequenceSectors * uint32_t(kSector));
    le32(avdp + 20, uint32_t(kVdsSector));
    le32(avdp + 24, 16 * uint32_t(kSector));
    le32(avdp + 28, uint32_t(kReserveVdsSector));
    tag(avdp, 2, uint32_t(kAnchorSector), 512, version);

    // A file entry with its allocation descriptors; returns nothing, writes into `d`.
    const auto fileEntry = [&](uint8_t* d, uint32_t location, uint8_t fileType, uint16_t adType, uint64_t infoLength,
                               const std::vector<uint8_t>& ads) {
        // Extended entries start their allocation descriptors at 216 and ordinary ones at 176.
        // Offsets 20 to 34 are the ICB tag's strategy type, maximum entries, file type and flags,
        // whose low bits give 0 for short or 1 for long descriptors.
        const size_t adStart = efe ? 216 : 176;
        le16(d + 20, 4); // strategy 4
        le16(d + 24, 1); // one entry
        d[27] = fileType;
        le16(d + 34, adType); // ICB flags: allocation type
        le32(d + 36, 0xFFFFFFFF);
        le32(d + 40, 0xFFFFFFFF);
        le32(d + 44, 0x1084); // read for everyone
        le16(d + 48, 1);
        le64(d + 56, infoLength);
        // In an extended entry the object size repeats the information length. Both forms record
        // blocks as the length rounded up to 2048 (5000 bytes gives 3) and zero extended-attribute
        // bytes, so the descriptors start right after the fixed part.
        if (efe) {
            le64(d + 64, infoLength);
            le64(d + 72, (infoLength + kSector - 1) / kSector);
            regid(d + 168, "*VEZL TEST");
            le32(d + 208, 0);
            le32(d + 212, uint32_t(ads.size()));
        } else {
            le64(d + 64, (infoLength + kSector - 1) / kSector);
            regid(d + 128, "*VEZL TEST");
            le32(d + 168, 0);
            le32(d + 172, uint32_t(ads.size()));
        }
        copyBytes(d + adStart, ads.data(), ads.size());
        // The tag covers the fixed part plus the descriptors, so it is written after them.
        tag(d, efe ? 266 : 261, location, adStart + ads.size(), version);
    };
    // Short descriptor: 8 bytes holding a length in the low 30 bits, the extent type in the top 2
    // (0 recorded, 3 next extent of descriptors), then the block. The long form adds a partition
    // reference at byte 8, 16 bytes in all.
    const auto shortAD = [](std::vector<uint8_t>& out, uint32_t length, uint32_t block, uint32_t type = 0) {
        uint8_t ad[8] = {};
        le32(ad, (type << 30) | length);
        le32(ad + 4, block);
        out.insert(out.end(), ad, ad + 8);
    };
    const auto longAD = [](std::vector<uint8_t>& out, uint32_t length, uint32_t block, uint16_t ref,
                           uint32_t type = 0) {
        uint8_t ad[16] = {};
        le32(ad, (type << 30) | length);
        le32(ad + 4, block);
        le16(ad + 8, ref);
        out.insert(out.end(), ad, ad + 16);
    };

    // Metadata file and its mirror: short descriptors into the physical partition.
    if (meta) {
        std::vector<uint8_t> ads;
        for (size_t i = 0; i < pieces.size(); ++i) {
            // The metadata file and its mirror list the same pieces by physical block. Only the
            // last piece's recorded length gets the slack; the information length stays metaBlocks
            // * 2048.
            const uint32_t slack = i + 1 == pieces.size() ? options_.metadataExtentSlack : 0;
            shortAD(ads, uint32_t(pieces[i].second * kSector) + slack, uint32_t(pieces[i].first));
        }
        // File types 250 and 251, at physical blocks 0 and 1, which are also their tag locations.
        fileEntry(sec(kPartitionStart), 0, 250, 0, uint64_t(metaBlocks * kSector), ads);
        fileEntry(sec(kPartitionStart + 1), 1, 251, 0, uint64_t(metaBlocks * kSector), ads);
    }

    // File set descriptor and its terminator.
    uint8_t* fsd = metaSec(0);
    le16(fsd + 28, 3);
    le16(fsd + 30, 3);
    le32(fsd + 32, 1);
    le32(fsd + 36, 1);
    le32(fsd + 400, kSector);
    le32(fsd + 404, uint32_t(feBlock[0]));
    le16(fsd + 408, metaRef);
    regid(fsd + 416, "*OSTA UDF Compliant", meta ? 0x0250 : 0x0102);
    // Tag locations here and below are block numbers within the descriptor's own partition, not
    // sectors.
    tag(fsd, 256, 0, 512, version);
    tag(metaSec(1), 8, 1, 16, version);
    image.fsdSector = kPartitionStart + metaToPhys(0);

    for (size_t n : order) {
        const Node& node = nodes_[n];
        // Each entry is reported both as an image sector, through the piece mapping, and as the
        // metadata block that descriptors point at.
        image.entrySector[paths[n]] = kPartitionStart + metaToPhys(feBlock[n]);
        image.entryBlock[paths[n]] = feBlock[n];
        if (node.isDir) {
            // Identifier descriptors: the parent first, then every child.
            std::vector<uint8_t>& data = fids[n];
            size_t off = 0;
            // Writes one identifier descriptor at off and advances off by its padded size. The
            // sizes match fidSize above, so the last descriptor ends exactly at the end of data.
            // The tag location is the metadata block where the descriptor starts, even if it runs
            // into the next block.
            const auto fid = [&](uint8_t characteristics, const std::vector<uint8_t>& name, int64_t icb) {
                uint8_t* f = data.data() + off;
                le16(f + 16, 1);
                f[18] = characteristics;
                f[19] = uint8_t(name.size());
                // ICB long descriptor: 2048 bytes at block icb in partition metaRef, with no
                // implementation-use bytes.
                le32(f + 20, kSector);
                le32(f + 24, uint32_t(icb));
                le16(f + 28, metaRef);
                le16(f + 36, 0);
                copyBytes(f + 38, name.data(), name.size());
                tag(f, 257, uint32_t(dirBlock[n] + int64_t(off) / kSector), 38 + name.size(), version);
                off += (38 + name.size() + 3) & ~size_t(3);
            };
            // Characteristics 0x0A mark the parent entry. The root's parent is node 0 itself, so
            // its parent entry points back at the root's own entry. Children follow in insertion
            // order, with 0x02 for directories and 0x00 for files.
            fid(0x0A, {}, feBlock[node.parent]);
            for (size_t c : node.children)
                fid(nodes_[c].isDir ? 0x02 : 0x00, encodeName(nodes_[c].name, options_.utf16Names), feBlock[c]);
            // Copied one block at a time through metaSec, because consecutive metadata blocks can
            // fall in different pieces with a gap between them.
            const int64_t blocks = int64_t((data.size() + kSector - 1) / kSector);
            for (int64_t b = 0; b < blocks; ++b) {
                const size_t take = std::min<size_t>(kSector, data.size() - size_t(b * kSector));
                copyBytes(metaSec(dirBlock[n] + b), data.data() + b * kSector, take);
            }
            image.directorySector[paths[n]] = kPartitionStart + metaToPhys(dirBlock[n]);
            std::vector<uint8_t> ads;
            // One short descriptor covers the whole identifier data by its metadata block; the
            // entry has file type 4 and short allocation.
            shortAD(ads, uint32_t(data.size()), uint32_t(dirBlock[n]));
            fileEntry(metaSec(feBlock[n]), uint32_t(feBlock[n]), 4, 0, data.size(), ads);
            continue;
        }

        // File data, then descriptors split over the entry and its allocation extent chain.
        size_t copied = 0;
        for (const DataExtent& e : fileExtents[n]) {
            // File data goes straight to physical blocks, bypassing the metadata mapping.
            copyBytes(sec(kPartitionStart + e.block), node.data.data() + copied, e.length);
            copied += e.length;
        }
        const bool isLong = options_.longADsForFiles;
        const auto addData = [&](std::vector<uint8_t>& ads, const DataExtent& e) {
            if (isLong)
                longAD(ads, e.length, uint32_t(e.block), 0);
            else
                shortAD(ads, e.length, uint32_t(e.block));
        };
        // The continuation has type 3 and length 2048 and points at the next chain block in
        // metadata space. In the long form it names partition metaRef, while data descriptors name
        // partition 0.
        const auto addNext = [&](std::vector<uint8_t>& ads, int64_t aedBlock) {
            if (isLong)
                longAD(ads, kSector, uint32_t(aedBlock), metaRef, 3);
            else
                shortAD(ads, kSector, uint32_t(aedBlock), 3);
        };
        const std::vector<DataExtent>& exts = fileExtents[n];
        std::vector<std::vector<uint8_t>> containers(aedBlocks[n].size() + 1);
        // Data descriptors are dealt out adsPerEntry per container, in order. With 5 extents and a
        // limit of 2, the entry gets extents 0-1, the first chain block 2-3 and the second 4.
        // Every container but the last then gains a continuation, so a full one holds adsPerEntry
        // + 1 descriptors.
        for (size_t i = 0; i < exts.size(); ++i)
            addData(containers[std::min(i / adsPerEntry, containers.size() - 1)], exts[i]);
        for (size_t c = 0; c + 1 < containers.size(); ++c) addNext(containers[c], aedBlocks[n][c]);
        // File type 5, allocation type 1 for long or 0 for short descriptors; an empty file gets
        // an entry with no descriptors.
        fileEntry(metaSec(feBlock[n]), uint32_t(feBlock[n]), 5, isLong ? 1 : 0, node.data.size(), containers[0]);
        for (size_t c = 1; c < containers.size(); ++c) {
            uint8_t* aed = metaSec(aedBlocks[n][c - 1]);
            // Each allocation extent records the block that pointed to it: the file entry for the
            // first, the previous chain block otherwise. Then come the descriptor length and the
            // descriptors from byte 24.
            le32(aed + 16, uint32_t(c == 1 ? feBlock[n] : aedBlocks[n][c - 2]));
            le32(aed + 20, uint32_t(containers[c].size()));
            copyBytes(aed + 24, containers[c].data(), containers[c].size());
            tag(aed, 258, uint32_t(aedBlocks[n][c - 1]), 24 + containers[c].size(), version);
        }
    }
    return image;
}

} // namespace vezl::test

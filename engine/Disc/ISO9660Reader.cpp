/*
 * Parses just enough of an ISO 9660 volume to list one subdirectory. The constructor reads the
 * primary volume descriptor for the block size and the root extent. list reads the root extent,
 * finds the named directory record and reads that record's extent. readBytes loops over the
 * source's reads until it has the count or the data ends, and parseRecords walks the packed
 * directory records.
 */
#include "engine/Disc/ISO9660Reader.h"

#include "engine/Disc/DiscBytes.h"
#include "engine/Disc/DiscError.h"
#include "engine/Disc/DiscText.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace brisen {

namespace {
using DiscBytes::le16;
using DiscBytes::le32;

constexpr int64_t kDescriptorOffset = 16 * 2048;
constexpr size_t kMinDescriptorBytes = 190;
constexpr size_t kBlock = 2048; // records never straddle this, whatever the logical block size
} // namespace

ISO9660Reader::ISO9660Reader(std::shared_ptr<IOReader> reader)
    : reader_(std::move(reader))
{
    const std::vector<uint8_t> pvd = readBytes(kDescriptorOffset, 2048);
    // Byte 0 holds the descriptor type and the identifier follows at byte 1. Fewer than 190 bytes
    // cannot hold the 34-byte root record at byte 156.
    if (pvd.size() < kMinDescriptorBytes || std::memcmp(pvd.data() + 1, "CD001", 5) != 0) throw DiscError::notISO9660();
    // The logical block size is read at byte 128 as little-endian, and 0 falls back to 2048.
    const int64_t blockSize = le16(pvd.data(), 128);
    sectorSize_ = blockSize == 0 ? 2048 : blockSize;
    // The root directory record starts at byte 156, with its extent LBA at +2 and its data length
    // at +10.
    rootLBA_ = le32(pvd.data(), 158);
    rootLength_ = le32(pvd.data(), 166);
    if (rootLength_ < 1) throw DiscError::malformed("empty root directory");
}

std::vector<DiscFile> ISO9660Reader::list(const std::string& directory) const
{
    const std::vector<Record> root = parseRecords(readExtent(rootLBA_, rootLength_));
    const auto dir = std::find_if(root.begin(), root.end(), [&](const Record& r) {
        // Only directory records match, and names compare after NFC normalisation.
        return r.isDir && DiscText::canonicallyEqual(r.name, directory);
    });
    if (dir == root.end()) throw DiscError::directoryNotFound(directory);
    std::vector<DiscFile> files;
    for (Record& r : parseRecords(readExtent(dir->lba, dir->length))) {
        if (!r.isDir) files.push_back(DiscFile{std::move(r.name), r.lba, r.length});
    }
    return files;
}

std::vector<uint8_t> ISO9660Reader::readExtent(int64_t lba, int64_t length) const
{
    // The length field is 32 bits wide; a directory of more than a few hundred kilobytes
    // does not occur on a video disc, so an absurd length is damage, not data.
    if (length > kMaxDirectoryExtent)
        throw DiscError::malformed("directory extent too large: " + std::to_string(length));
    // The byte offset is the LBA times the logical block size, so LBA 20 with 2048-byte blocks
    // starts at byte 40960.
    return readBytes(lba * sectorSize_, length);
}

std::vector<uint8_t> ISO9660Reader::readBytes(int64_t offset, int64_t count) const
{
    if (reader_->seek(offset, IOReader::kSeekSet) < 0)
        throw DiscError::malformed("seek failed at " + std::to_string(offset));
    std::vector<uint8_t> out(static_cast<size_t>(std::max<int64_t>(count, 0)));
    size_t got = 0;
    while (got < out.size()) {
        // Each call is capped at INT32_MAX because read takes an int32_t count.
        const int32_t want = static_cast<int32_t>(std::min<size_t>(out.size() - got, INT32_MAX));
        const int32_t n = reader_->read(out.data() + got, want);
        // A zero read means the source ended, so the result is shortened rather than treated as an
        // error.
        if (n == 0) break;
        if (n < 0) throw DiscError::malformed("read error at " + std::to_string(offset + static_cast<int64_t>(got)));
        got += static_cast<size_t>(std::min(n, want));
    }
    out.resize(got);
    return out;
}

std::vector<ISO9660Reader::Record> ISO9660Reader::parseRecords(const std::vector<uint8_t>& data)
{
    std::vector<Record> records;
    size_t p = 0;
    while (p < data.size()) {
        const size_t len = data[p];
        // A zero length byte pads to the end of a 2048-byte block, so p moves to the next block
        // start: 3000 becomes 4096.
        if (len == 0) {
            p = (p / kBlock + 1) * kBlock;
            continue;
        }
        // A record shorter than the 33-byte fixed part plus one name byte, or one running past the
        // data, ends the walk.
        if (len < 34 || p + len > data.size()) break;
        const size_t idLen = data[p + 32];
        if (p + 33 + idLen > data.size()) break;
        const uint8_t* id = data.data() + p + 33;
        // Single-byte identifiers 0x00 and 0x01 are the self and parent entries and are skipped.
        if (!(idLen == 1 && (id[0] == 0 || id[0] == 1))) {
            std::string name = DiscText::decodeUTF8(id, idLen);
            // This drops the version suffix, so "VIDEO_TS.IFO;1" becomes "VIDEO_TS.IFO".
            if (const size_t semi = name.find(';'); semi != std::string::npos) name.resize(semi);
            // Flag bit 0x02 at byte 25 marks a directory, and the extent LBA and length are read
            // at +2 and +10.
            records.push_back(Record{std::move(name), (data[p + 25] & 0x02) != 0,
                                     static_cast<int64_t>(le32(data.data(), p + 2)),
                                     static_cast<int64_t>(le32(data.data(), p + 10))});
        }
        p += len;
    }
    return records;
}

} // namespace brisen

#pragma once

#include "engine/Disc/ConcatIOReader.h"
#include "engine/Disc/UDFEntry.h"
#include "engine/IO/IOReader.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brisen {

// Reads the part of a UDF volume a video disc needs: the volume structure from the anchor at
// sector 256, one logical volume with physical and metadata partition maps, file entries
// (plain and extended) with short or long allocation descriptors, allocation extent
// continuations and file identifier descriptors. Tag checksums, CRCs and tag locations are
// not verified. Every read is one 2048-byte sector. One reader and its source serve one
// caller at a time. Errors are DiscError.
class UDFReader {
public:
    static constexpr int64_t kSectorSize = 2048;
    // Descriptor sequences longer than this are read only this far.
    static constexpr int64_t kMaxSequenceSectors = 256;
    static constexpr int64_t kMaxDirectoryBytes = 0x7FFFFF; // gathered before the last sector
    static constexpr int kMaxContinuationDepth = 16;

    // Offsets are absolute bytes in the image, so a title's extents feed a ConcatIOReader as they are.
    using Extent = ConcatIOReader::Extent;

    // Parses the volume structure. Throws notUDF or malformed.
    explicit UDFReader(std::shared_ptr<IOReader> reader);

    // Entries of the directory reached from the root by `path`; an empty path lists the root.
    std::vector<UDFEntry> list(const std::vector<std::string>& path) const;
    // Absolute byte extents of an entry's data, in order.
    std::vector<Extent> extents(const UDFEntry& entry) const;

    // When set, readers log their "[udf] " lines. Process-wide; the inspection switches it.
    static std::atomic<bool> diagnostics;

private:
    using Sector = std::array<uint8_t, kSectorSize>;

    struct PartMap {
        bool isMetadata = false;
        int64_t physicalPartNumber = 0;
        int64_t metadataFileBlock = 0;
    };
    struct AllocExt {
        int64_t block = 0;
        int64_t length = 0;
        std::optional<int64_t> longPartRef;
    };
    struct MetaExtent {
        int64_t start = 0;
        int64_t blocks = 0;
    };

    Sector readSector(int64_t sector) const;
    void parseVolumeStructure();
    int64_t resolve(int64_t block, int64_t partRef) const;
    std::vector<AllocExt> readFileEntryRaw(int64_t sector, std::optional<int64_t> recordingPartRef) const;
    void parseAllocDescriptors(const Sector& s, int64_t start, int64_t length, int adType,
                               std::optional<int64_t> recordingPartRef, std::vector<AllocExt>& into, int depth) const;
    std::vector<UDFEntry> readDirectory(int64_t block, int64_t partRef) const;

    std::shared_ptr<IOReader> reader_;
    std::map<int64_t, int64_t> physPartStart_;
    std::vector<PartMap> partMaps_;
    std::vector<MetaExtent> metaExtents_;
    int64_t fsdBlock_ = 0;
    int64_t fsdPartRef_ = 0;
    int64_t rootBlock_ = 0;
    int64_t rootPartRef_ = 0;
};

} // namespace brisen

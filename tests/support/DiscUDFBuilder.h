#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vezl::test {

// Builds small UDF images in memory from ECMA-167 structures: a UDF 2.50 volume whose file
// set, directories and file entries live in a metadata partition (as Blu-ray discs record
// them), or a plain one-partition volume. It also reports where each structure landed so a
// test can damage exactly one of them.
class DiscUDFBuilder {
public:
    struct Options {
        bool metadataPartition = true;    // UDF 2.50 metadata partition (map 1) over map 0
        bool extendedFileEntries = true;  // tag 266 instead of 261
        bool longADsForFiles = true;      // file data through long descriptors into partition 0
        int metadataFileExtents = 2;      // the metadata file in this many pieces, with gaps
        uint32_t metadataExtentSlack = 0; // extra bytes (< 2048) recorded in the last metadata extent
        uint32_t fileExtentBlocks = 0;    // > 0: a file's data in extents of at most this many blocks
        int adsPerEntry = 0;              // > 0: descriptors beyond this go to allocation extent chains
        bool utf16Names = false;          // names with compression code 16
        uint32_t sequenceSectors = 16;    // main volume descriptor sequence length, in sectors
    };

    struct Image {
        std::vector<uint8_t> bytes;
        int64_t partitionStart = 0; // sector of partition block 0
        int64_t metadataBlocks = 0; // size of the metadata partition in blocks
        int64_t fsdSector = 0;
        std::map<std::string, int64_t> entrySector;     // path ("" = root) -> sector of its file entry
        std::map<std::string, int64_t> directorySector; // path -> first sector of its identifier data
        std::map<std::string, int64_t> entryBlock;      // path -> logical block of its file entry
    };

    explicit DiscUDFBuilder(Options options);
    DiscUDFBuilder()
        : DiscUDFBuilder(Options{})
    {
    }

    // Paths use "/" ("BDMV/PLAYLIST"); parents are created as needed.
    void addDirectory(const std::string& path);
    void addFile(const std::string& path, std::vector<uint8_t> data);

    Image build() const;

private:
    struct Node {
        std::string name;
        bool isDir = true;
        std::vector<uint8_t> data;
        std::vector<size_t> children;
        size_t parent = 0;
    };

    size_t ensureDirectory(const std::string& path);

    Options options_;
    std::vector<Node> nodes_; // node 0 is the root
};

} // namespace vezl::test

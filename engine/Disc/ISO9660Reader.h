#pragma once

#include "engine/Disc/DiscFile.h"
#include "engine/IO/IOReader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brisen {

// Lists the plain files of one directory directly below the root of an ISO 9660 volume
// (the descriptor at sector 16, the root, one named subdirectory; no Joliet, Rock Ridge or
// path tables). Every operation seeks and then reads the shared source, so one reader and
// its source serve one caller at a time. Errors are DiscError.
class ISO9660Reader {
public:
    // A directory extent is read whole; longer ones are refused as malformed.
    static constexpr int64_t kMaxDirectoryExtent = 16 * 1024 * 1024;

    // Reads and checks the volume descriptor at sector 16. Throws notISO9660 or malformed.
    explicit ISO9660Reader(std::shared_ptr<IOReader> reader);

    // The plain files of the root subdirectory named exactly `directory`, in record order.
    // Reads the root again on every call.
    std::vector<DiscFile> list(const std::string& directory) const;

    int64_t sectorSize() const { return sectorSize_; }
    int64_t rootLBA() const { return rootLBA_; }
    int64_t rootLength() const { return rootLength_; }

private:
    struct Record {
        std::string name;
        bool isDir = false;
        int64_t lba = 0;
        int64_t length = 0;
    };

    std::vector<uint8_t> readBytes(int64_t offset, int64_t count) const;
    std::vector<uint8_t> readExtent(int64_t lba, int64_t length) const;
    static std::vector<Record> parseRecords(const std::vector<uint8_t>& data);

    std::shared_ptr<IOReader> reader_;
    int64_t sectorSize_ = 2048;
    int64_t rootLBA_ = 0;
    int64_t rootLength_ = 0;
};

} // namespace brisen

#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// Small ISO 9660 images built byte by byte, for cases a mastering tool never writes
// (odd block sizes, broken records, truncated directories).
namespace vezl::test::DiscISOBuilder {

// One directory record; recordLength 0 means the natural length (33 + name, even).
std::vector<uint8_t> record(const std::string& identifier, uint32_t lba, uint32_t length, bool isDir,
                            uint8_t recordLength = 0);
// The records for the directory itself and its parent.
std::vector<uint8_t> selfAndParent(uint32_t lba, uint32_t length);
// The parts one after another, as records follow each other in a directory extent.
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts);

// An image of `size` bytes: a primary volume descriptor at sector 16 (descriptor type
// `descriptorType`, logical block size `blockSize`, root at rootLBA/rootLength) and the
// given byte blobs at their byte offsets.
std::vector<uint8_t> image(size_t size, uint16_t blockSize, uint32_t rootLBA, uint32_t rootLength,
                           const std::map<size_t, std::vector<uint8_t>>& blobs, uint8_t descriptorType = 1);

} // namespace vezl::test::DiscISOBuilder

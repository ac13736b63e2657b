/*
 * Assembles ISO 9660 structures byte by byte: directory records, directory extents joined in
 * order, and whole images. An image has a primary volume descriptor at sector 16 and a set
 * terminator after it, with caller blobs written last at their byte offsets. Numbers in records
 * are stored in both byte orders.
 */
#include "tests/support/DiscISOBuilder.h"

#include <algorithm>
#include <cstring>

namespace vezl::test::DiscISOBuilder {

namespace {
// Little-endian copy in bytes 0-3 and big-endian copy in bytes 4-7, so 0x12345678 becomes 78 56 34
// 12 12 34 56 78.
void both32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(v >> (8 * i));
        p[7 - i] = uint8_t(v >> (8 * i));
    }
}
void both16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
} // namespace

std::vector<uint8_t> record(const std::string& identifier, uint32_t lba, uint32_t length, bool isDir,
                            uint8_t recordLength)
{
    // 33 plus the name, rounded up to an even length. A one-byte name gives 34, and a two-byte
    // name gives 36.
    const size_t natural = (33 + identifier.size() + 1) & ~size_t(1);
    // The buffer always fits the whole name. A recordLength shorter than natural is only declared
    // in byte 0.
    std::vector<uint8_t> r(std::max<size_t>(natural, recordLength), 0);
    r[0] = recordLength ? recordLength : uint8_t(natural);
    both32(r.data() + 2, lba);
    both32(r.data() + 10, length);
    r[25] = isDir ? 0x02 : 0x00;
    both16(r.data() + 28, 1);
    r[32] = uint8_t(identifier.size());
    std::memcpy(r.data() + 33, identifier.data(), identifier.size());
    return r;
}

std::vector<uint8_t> selfAndParent(uint32_t lba, uint32_t length)
{
    // Identifiers 0x00 and 0x01 name the directory itself and its parent, and both here point at
    // the same extent.
    std::vector<uint8_t> out = record(std::string(1, '\0'), lba, length, true);
    const std::vector<uint8_t> parent = record(std::string(1, '\1'), lba, length, true);
    out.insert(out.end(), parent.begin(), parent.end());
    return out;
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> image(size_t size, uint16_t blockSize, uint32_t rootLBA, uint32_t rootLength,
                           const std::map<size_t, std::vector<uint8_t>>& blobs, uint8_t descriptorType)
{
    std::vector<uint8_t> img(size, 0);
    const size_t pvd = 16 * 2048;
    // An image too small for a descriptor keeps zeros there, leaving only the blobs.
    if (img.size() >= pvd + 2048) {
        img[pvd] = descriptorType;
        std::memcpy(img.data() + pvd + 1, "CD001", 5);
        img[pvd + 6] = 1;
        both16(img.data() + pvd + 128, blockSize);
        const std::vector<uint8_t> root = record(std::string(1, '\0'), rootLBA, rootLength, true);
        // 34 bytes is the natural length of a record with a one-byte name.
        std::memcpy(img.data() + pvd + 156, root.data(), 34);
    }
    if (img.size() >= pvd + 4096) {
        img[pvd + 2048] = 255; // set terminator
        std::memcpy(img.data() + pvd + 2048 + 1, "CD001", 5);
    }
    // Blobs go in after the descriptors and may overwrite them. Each blob is cut at the image end,
    // and one starting past the end is skipped.
    for (const auto& [offset, bytes] : blobs) {
        if (offset < img.size())
            std::memcpy(img.data() + offset, bytes.data(), std::min(bytes.size(), img.size() - offset));
    }
    return img;
}

} // namespace vezl::test::DiscISOBuilder

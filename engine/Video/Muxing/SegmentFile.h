#pragma once
// SegmentFile: a stored segment opened for reading, handed from the segment store to whoever
// sends it, so that a segment of any length goes out from its file in pieces instead of being
// copied whole into memory. The descriptor keeps the bytes readable after the store prunes or
// deletes the file. Move-only; closes its descriptor when it goes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace brisen {

class SegmentFile {
public:
    // Nothing when the file cannot be opened or is not a regular file.
    static std::optional<SegmentFile> open(const std::filesystem::path& path);

    ~SegmentFile();
    SegmentFile(SegmentFile&& other) noexcept;
    SegmentFile& operator=(SegmentFile&& other) noexcept;
    SegmentFile(const SegmentFile&) = delete;
    SegmentFile& operator=(const SegmentFile&) = delete;

    // Read with positioned reads only (pread, sendfile with an offset), so several readers may
    // share it.
    int descriptor() const { return fd_; }
    std::int64_t size() const { return size_; }
    // The whole content, for the few readers that want it in memory; nothing on a read error.
    std::optional<std::string> readAll() const;

private:
    SegmentFile(int fd, std::int64_t size);
    int fd_ = -1;
    std::int64_t size_ = 0;
};

} // namespace brisen

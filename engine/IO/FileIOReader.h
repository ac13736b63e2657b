#pragma once

#include "engine/IO/IOReader.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace brisen {

// Reads a file on disk. The size is taken once at opening (0 when it cannot be read);
// seeking past the end is allowed and the next read then reports end of data.
class FileIOReader final : public IOReader {
public:
    // Opens `path` (a file-system path) for reading; null when it cannot be opened.
    static std::shared_ptr<FileIOReader> open(const std::string& path);

    ~FileIOReader() override;

    int32_t read(uint8_t* buffer, int32_t size) override;
    int64_t seek(int64_t offset, int32_t whence) override;
    void close() override;
    // A new reader on the same path with its own descriptor and a freshly read size.
    std::shared_ptr<IOReader> makeIndependentReader() override;

    const std::string& url() const { return url_; }
    int64_t size() const { return size_; }

private:
    FileIOReader(int fd, std::string path, int64_t size);

    int handle_ = -1;
    const std::string url_;
    const int64_t size_ = 0;
    std::mutex lock_;
};

} // namespace brisen

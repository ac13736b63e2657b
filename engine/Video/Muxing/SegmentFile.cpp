/*
 * Wraps a read-only descriptor and the size seen at open; readAll copies the file into memory with
 * positioned reads, and moves hand the descriptor over, leaving the source with -1 so only one
 * object closes it.
 */
#include "engine/Video/Muxing/SegmentFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace brisen {

std::optional<SegmentFile> SegmentFile::open(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st { };
    // fstat runs on the opened descriptor, so the regular-file check and the size describe the
    // file actually opened; O_NOFOLLOW has already refused a symlink.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        errno = error;
        return std::nullopt;
    }
    return SegmentFile(fd, static_cast<std::int64_t>(st.st_size));
}

SegmentFile::SegmentFile(int fd, std::int64_t size)
    : fd_(fd)
    , size_(size)
{
}

SegmentFile::~SegmentFile()
{
    if (fd_ >= 0) ::close(fd_);
}

SegmentFile::SegmentFile(SegmentFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
    , size_(std::exchange(other.size_, 0))
{
}

SegmentFile& SegmentFile::operator=(SegmentFile&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

std::optional<std::string> SegmentFile::readAll() const
{
    if (fd_ < 0) return std::nullopt;
    // Reads at most the size taken at open: a file that has grown since is cut at that size, and
    // one shrunk from 1000 to 600 bytes stops at the zero-length read and returns 600.
    std::string bytes(static_cast<std::size_t>(size_), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

} // namespace brisen

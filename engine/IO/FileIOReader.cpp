/*
 * Wraps a read-only POSIX file descriptor behind the reader interface. open() creates the
 * descriptor and records the file's size once. read and seek act on the descriptor under a mutex.
 * close releases the descriptor and marks it -1, so later reads and seeks return -1.
 * makeIndependentReader reopens the same path for a separate cursor.
 */
#include "engine/IO/FileIOReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brisen {

std::shared_ptr<FileIOReader> FileIOReader::open(const std::string& path)
{
    // O_CLOEXEC keeps the descriptor from passing into programs started with exec.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // The size comes from the path, as it was when opened; a failed lookup still gives a
    // usable reader that reports size 0.
    int64_t size = 0;
    struct stat st { };
    if (::stat(path.c_str(), &st) == 0) size = static_cast<int64_t>(st.st_size);
    return std::shared_ptr<FileIOReader>(new FileIOReader(fd, path, size));
}

FileIOReader::FileIOReader(int fd, std::string path, int64_t size)
    : handle_(fd)
    , url_(std::move(path))
    , size_(size)
{
}

// A reader that was never closed still gives back its descriptor when destroyed.
FileIOReader::~FileIOReader() { close(); }

int32_t FileIOReader::read(uint8_t* buffer, int32_t size)
{
    if (buffer == nullptr || size <= 0) return -1;
    std::lock_guard guard(lock_);
    if (handle_ < 0) return -1;
    for (;;) {
        const ssize_t n = ::read(handle_, buffer, static_cast<size_t>(size));
        // A read interrupted by a signal is retried rather than reported as a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        return static_cast<int32_t>(n);
    }
}

int64_t FileIOReader::seek(int64_t offset, int32_t whence)
{
    if (whence == kSeekSize) return size_;
    std::lock_guard guard(lock_);
    if (handle_ < 0) return -1;
    int64_t target = 0;
    switch (whence) {
    case kSeekSet: target = offset; break;
    case kSeekCur: {
        // A failed current-position query counts as position 0 rather than an error.
        const off_t current = ::lseek(handle_, 0, SEEK_CUR);
        if (__builtin_add_overflow(current < 0 ? int64_t{0} : static_cast<int64_t>(current), offset, &target))
            return -1;
        break;
    }
    case kSeekEnd:
        if (__builtin_add_overflow(size_, offset, &target)) return -1;
        break;
    default: return -1;
    }
    if (target < 0) return -1;
    // There is no clamping to size_ here: the target goes to the descriptor as it is, past the end
    // included.
    if (::lseek(handle_, static_cast<off_t>(target), SEEK_SET) < 0) return -1;
    return target;
}

void FileIOReader::close()
{
    std::lock_guard guard(lock_);
    if (handle_ >= 0) {
        ::close(handle_);
        // Marking it -1 keeps a second close, or the destructor after close, from closing that
        // number again.
        handle_ = -1;
    }
}

std::shared_ptr<IOReader> FileIOReader::makeIndependentReader() { return FileIOReader::open(url_); }

} // namespace brisen

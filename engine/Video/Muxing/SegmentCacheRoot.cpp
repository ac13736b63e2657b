/*
 * Implements the per-user segment root with POSIX calls: defaultPath picks the location, prepare
 * creates and vets it, InUseMark holds an exclusive flock on a folder's mark file for the owner's
 * lifetime, and sweepStale deletes old children unless isInUse finds that lock held.
 */
#include "engine/Video/Muxing/SegmentCacheRoot.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace fs = std::filesystem;

namespace brisen {

fs::path SegmentCacheRoot::defaultPath()
{
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    fs::path cache;
    // XDG_CACHE_HOME counts only when it is absolute; otherwise HOME is used, and with no HOME the
    // root lands under /tmp/.cache.
    if (xdg && *xdg == '/') {
        cache = xdg;
    } else {
        const char* home = std::getenv("HOME");
        cache = fs::path(home && *home ? home : "/tmp") / ".cache";
    }
    return cache / "vezl" / "brisen-segments";
}

std::optional<std::string> SegmentCacheRoot::prepare(const fs::path& root)
{
    std::error_code ec;
    fs::create_directories(root.parent_path(), ec);
    // EEXIST is accepted because the lstat checks that follow decide whether what exists is fit; a
    // failed parent creation shows up here as a failed mkdir.
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot create " + root.string() + ": " + std::strerror(errno);
    struct stat st { };
    if (::lstat(root.c_str(), &st) != 0) return "cannot read " + root.string() + ": " + std::strerror(errno);
    if (S_ISLNK(st.st_mode)) return root.string() + " is a symlink";
    if (!S_ISDIR(st.st_mode)) return root.string() + " is not a folder";
    if (st.st_uid != ::geteuid()) return root.string() + " belongs to another user";
    // Any mode other than exactly 0700, whether looser or narrowed by the umask, is reset with
    // chmod.
    if ((st.st_mode & 0777) != 0700 && ::chmod(root.c_str(), 0700) != 0)
        return "cannot restrict " + root.string() + ": " + std::strerror(errno);
    return std::nullopt;
}

SegmentCacheRoot::InUseMark::InUseMark(const fs::path& folder)
{
    const auto path = folder / kInUseMarkName;
    // O_NOFOLLOW refuses a symlinked mark; when another holder has the lock, the file stays but
    // the descriptor is closed and the mark is invalid.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

SegmentCacheRoot::InUseMark::~InUseMark()
{
    if (fd_ >= 0) ::close(fd_);
}

SegmentCacheRoot::InUseMark::InUseMark(InUseMark&& other) noexcept
    : fd_(other.fd_)
{
    other.fd_ = -1;
}

SegmentCacheRoot::InUseMark& SegmentCacheRoot::InUseMark::operator=(InUseMark&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool SegmentCacheRoot::isInUse(const fs::path& folder)
{
    const auto path = folder / kInUseMarkName;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // Only EWOULDBLOCK counts as busy; a missing mark or any other flock error reads as free.
    // flock locks belong to the open descriptor, so this process's own marks also read as busy.
    const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd); // also drops the lock we may just have taken
    return busy;
}

int SegmentCacheRoot::sweepStale(const fs::path& root, const std::string& keepName,
                                 std::chrono::system_clock::time_point now, std::chrono::seconds maxAge)
{
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec) return 0;
    const auto cutoff = now - maxAge;
    int removed = 0;
    for (const auto& entry : it) {
        const auto name = entry.path().filename().string();
        if (name == keepName || name.empty() || name.front() == '.') continue;
        struct stat st { };
        if (::lstat(entry.path().c_str(), &st) != 0) continue; // unknown age: keep
        const auto mtime =
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        // Entries modified at or after the cutoff are kept; with the default one hour, a folder
        // last touched 59 minutes ago stays.
        if (mtime >= cutoff) continue;
        // Only folders are checked for a mark; an old plain file or symlink is removed outright,
        // and remove_all deletes a link rather than its target.
        if (S_ISDIR(st.st_mode) && isInUse(entry.path())) continue;
        std::error_code removeError;
        if (fs::remove_all(entry.path(), removeError) > 0 && !removeError) ++removed;
    }
    return removed;
}

} // namespace brisen

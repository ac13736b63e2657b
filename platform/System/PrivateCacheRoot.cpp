/*
 * Creates the per-user cache folders one level at a time with mode 0700, then checks the last
 * folder through an open descriptor. Every failure goes through fail, which throws
 * PrivateCacheRootError carrying the step, the path and the system error text.
 */
#include "platform/System/PrivateCacheRoot.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int err = 0)
{
    std::string text = what + ": " + path.string();
    if (err != 0) text += " (" + std::string(std::strerror(err)) + ")";
    throw PrivateCacheRootError(text);
}

void makeFolder(const std::filesystem::path& path)
{
    // An existing folder is accepted here; kind, owner and mode are checked only for the last
    // folder, once it is opened.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) fail("cannot create folder", path, errno);
}

} // namespace

std::filesystem::path PrivateCacheRoot::defaultCacheHome()
{
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    // An empty or relative XDG_CACHE_HOME is ignored; without HOME the fallback is /.cache.
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && home[0] ? home : "/") / ".cache";
}

std::filesystem::path PrivateCacheRoot::ensure(const std::filesystem::path& cacheHome)
{
    if (!cacheHome.is_absolute()) fail("cache home is not an absolute path", cacheHome);
    std::error_code ec;
    // Errors are ignored here: if the cache home is still missing, the mkdir of the next folder
    // fails and reports it.
    std::filesystem::create_directories(cacheHome, ec);
    const std::filesystem::path app = cacheHome / "vezl";
    makeFolder(app);
    const std::filesystem::path root = app / kFolderName;
    makeFolder(root);

    // Checked through a descriptor opened without following links, so the folder checked is
    // the folder used, even if a name is swapped in between.
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // O_NOFOLLOW makes a symbolic link fail with ELOOP and O_DIRECTORY a non-folder with ENOTDIR;
    // both are reported as not a plain folder.
    if (fd < 0) fail(errno == ELOOP || errno == ENOTDIR ? "not a plain folder" : "cannot open folder", root, errno);
    struct stat st { };
    if (::fstat(fd, &st) != 0) {
        // errno is saved before close, which may overwrite it.
        const int err = errno;
        ::close(fd);
        fail("cannot inspect folder", root, err);
    }
    if (st.st_uid != ::geteuid()) {
        ::close(fd);
        fail("folder belongs to another user", root);
    }
    // Only the permission bits are compared: mode 0755 is tightened to 0700, while 0700 skips the
    // fchmod.
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        const int err = errno;
        ::close(fd);
        fail("cannot make folder private", root, err);
    }
    ::close(fd);
    return root;
}

} // namespace plat

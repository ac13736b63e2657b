#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace plat {

// The per-user private folder that holds segment folders, live-recording rings and staging
// files: "<cache home>/vezl/brisen-segments", where the cache home is $XDG_CACHE_HOME (else
// ~/.cache). The shared system temporary folder is never used, since other users could
// pre-create or link names there and read the media.
//
// `ensure` creates what is missing and then insists that the folder is a real directory
// (not a symbolic link), owned by this user, with mode 0700 (a looser mode on our own
// folder is tightened). Blocking file-system calls on the calling thread; any thread.
// Failure throws PrivateCacheRootError with a readable reason.
class PrivateCacheRootError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PrivateCacheRoot {
public:
    static constexpr const char* kFolderName = "brisen-segments";

    // $XDG_CACHE_HOME when set and absolute, else $HOME/.cache.
    static std::filesystem::path defaultCacheHome();

    // Creates and checks "<cacheHome>/vezl/brisen-segments"; returns its path.
    static std::filesystem::path ensure(const std::filesystem::path& cacheHome = defaultCacheHome());
};

} // namespace plat

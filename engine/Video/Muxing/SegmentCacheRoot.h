#pragma once
// SegmentCacheRoot: the per-user folder that holds every native session's segment folder (and
// other engine staging folders such as live-recording rings): $XDG_CACHE_HOME/vezl/brisen-segments,
// or ~/.cache/vezl/brisen-segments without XDG_CACHE_HOME.
//
// The root is created mode 0700 and must be a real folder (not a symlink) owned by this user;
// prepare() tightens a looser mode and refuses anything else. A folder in use carries a lock
// file ("in-use.lock") held with flock() by its owner for as long as it lives (InUseMark); the
// stale sweep never touches a folder whose mark is held, judges age by modification time, and
// leaves anything whose age it cannot read. Entries are removed without following symlinks.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace brisen {

class SegmentCacheRoot {
public:
    static constexpr const char* kInUseMarkName = "in-use.lock";

    // The default root for this user (not created).
    static std::filesystem::path defaultPath();

    // Creates `root` (and its parents) when missing, mode 0700. Returns an error text when the
    // root is a symlink, not a folder, owned by another user, or cannot be created.
    static std::optional<std::string> prepare(const std::filesystem::path& root);

    // Holds a folder's in-use mark for its lifetime (the lock ends with the descriptor).
    class InUseMark {
    public:
        InUseMark() = default;
        // Creates (mode 0600) and locks `folder`/in-use.lock; invalid when that fails.
        explicit InUseMark(const std::filesystem::path& folder);
        ~InUseMark();
        InUseMark(InUseMark&& other) noexcept;
        InUseMark& operator=(InUseMark&& other) noexcept;
        InUseMark(const InUseMark&) = delete;
        InUseMark& operator=(const InUseMark&) = delete;
        bool valid() const { return fd_ >= 0; }

    private:
        int fd_ = -1;
    };

    // Whether another holder has `folder` marked in use right now.
    static bool isInUse(const std::filesystem::path& folder);

    // Deletes every direct child of `root` except `keepName` that is not in use and whose
    // modification time is known and older than `maxAge` before `now`. Returns how many went.
    static int sweepStale(const std::filesystem::path& root, const std::string& keepName,
                          std::chrono::system_clock::time_point now,
                          std::chrono::seconds maxAge = std::chrono::hours(1));
};

} // namespace brisen

#pragma once
// SegmentCache: the on-disk store of one native session's media segments ("seg-<n>.m4s" in a
// session folder under the per-user SegmentCacheRoot) plus its init segment and later init
// versions, kept in memory. The producer hands finished segments over as staging files in
// sessionDir() (adopt); the provider and the loopback server read them back, the server blocking
// until a segment exists (fetch). Disk use is bounded by a window of indices around the segment
// the player wants (the target) plus a byte budget for segments outside it.
//
// Thread-safe: one mutex guards every field and one condition wakes waiters (fetch,
// waitForInitSegment, producer back-pressure) on every adoption, target change, init store and
// on close(). File-system work (renames, deletions, reads) happens outside the lock.
// The folder carries an in-use mark while the cache lives, so other sessions' stale sweeps skip
// it; close() deletes the folder, releasing the cache without close() deletes nothing.
#include "engine/Video/Muxing/SegmentCacheRoot.h"
#include "engine/Video/Muxing/SegmentFile.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace brisen {

class SegmentCache {
public:
    // Creates a fresh session folder (an upper-case UUID) under `root` and sweeps stale folders
    // there. Never fails: a folder that cannot be made is logged and later adoptions fail.
    SegmentCache(std::int64_t forwardWindow, std::int64_t backwardWindow, std::int64_t retentionBudgetBytes,
                 const std::filesystem::path& root = SegmentCacheRoot::defaultPath());
    ~SegmentCache();
    SegmentCache(const SegmentCache&) = delete;
    SegmentCache& operator=(const SegmentCache&) = delete;

    // Empties the store for good, wakes every waiter and deletes the session folder.
    void close();

    // --- Writers (the producer) ---
    // Moves a finished staging file into place as segment `index`, recording `byteCount`.
    void adopt(std::int64_t index, const std::filesystem::path& stagingPath, std::int64_t byteCount);
    // A later init segment in force from `fromSegment` on (same fromSegment: data replaced).
    void addInitVersion(std::string data, std::int64_t fromSegment);
    // The base init segment (version 0).
    void setInitSegment(std::string data);

    // --- Target and eviction (the provider) ---
    // Moves the window to `index` (nothing when unchanged), prunes and wakes waiters.
    void declareTarget(std::int64_t index);
    // Removes every segment below `index`; no pruning, no wake-up.
    void evictBelow(std::int64_t index);
    // After a restart: segments of the abandoned run beyond the window become prunable.
    void resetHighestStoredIndex();

    // --- Readers ---
    // Waits up to `timeoutSeconds` for segment `index` and returns its bytes; nothing on
    // time-out, close, or when the file cannot be read.
    std::optional<std::string> fetch(std::int64_t index, double timeoutSeconds);
    std::optional<std::string> peek(std::int64_t index);
    // The same, opened for reading rather than read: what a segment of any length is sent from.
    std::optional<SegmentFile> fetchFile(std::int64_t index, double timeoutSeconds);
    // fetchFile() that also gives up when wakeWaiters() is called (a producer ended, so what it
    // would have written may never come).
    std::optional<SegmentFile> fetchFileUntilWoken(std::int64_t index, double timeoutSeconds);
    std::optional<SegmentFile> peekFile(std::int64_t index);
    // Version 0 is the base init segment.
    std::optional<std::string> initData(std::int64_t versionID);
    // The init version in force at `segment` (0: the base one).
    std::int64_t initVersionID(std::int64_t segment);
    std::optional<std::string> waitForInitSegment(double timeoutSeconds);
    // Waits up to `timeoutSeconds` until the target differs from `target` or the cache closes;
    // true when it moved or closed (the producer's back-pressure park).
    bool waitForTargetChange(std::int64_t target, double timeoutSeconds);
    // Waits up to `timeoutSeconds` until the target reaches `target`, the cache closes or
    // wakeWaiters() is called; true when the target is at or above `target` on return.
    bool waitForTargetAtLeast(std::int64_t target, double timeoutSeconds);
    // Wakes every waiter of waitForTargetAtLeast (a producer stopping while it is parked) and
    // of fetchFileUntilWoken (a producer that ended).
    void wakeWaiters();

    std::int64_t count() const;
    std::int64_t diskBytes() const;
    std::int64_t totalBytes() const;
    std::int64_t highestStoredIndex() const;
    std::int64_t currentTargetIndex() const;
    bool isClosed() const;
    // The stored file of a segment, without waiting.
    std::optional<std::filesystem::path> storedFile(std::int64_t index) const;
    struct StoredRange {
        std::int64_t count = 0;
        std::int64_t lowest = 0;  // 0 when empty
        std::int64_t highest = 0; // 0 when empty
    };
    StoredRange storedRange() const;
    // The segments adopted most recently one after another (a producer's run since it started or
    // was moved): its first and last index and, from two adoptions on, the seconds each of its
    // last few took to come (or, when longer, the time since the last), counted since it last
    // waited for the player (waitForTargetAtLeast), and none while it waits. A producer reading a
    // slow link shows its pace here.
    struct Run {
        std::int64_t first = -1;
        std::int64_t last = -1;
        std::optional<double> secondsPerSegment;
    };
    Run latestRun() const;

    const std::filesystem::path& sessionDir() const { return sessionDir_; }
    std::int64_t forwardWindow() const { return forwardWindow_; }
    std::int64_t backwardWindow() const { return backwardWindow_; }

private:
    struct InitVersion {
        std::int64_t versionID = 0;
        std::int64_t fromSegment = 0;
        std::string data;
    };

    std::vector<std::filesystem::path> pruneOutsideWindowLocked();
    void noteAdoptionLocked(std::int64_t index);
    std::vector<std::filesystem::path> removeEntryLocked(std::int64_t index, bool askSizeWhenUnknown);
    std::optional<std::filesystem::path> waitForEntry(std::int64_t index, double timeoutSeconds, bool untilWoken);
    static std::optional<SegmentFile> openFile(const std::filesystem::path& path);
    static void deleteFiles(const std::vector<std::filesystem::path>& paths);
    std::filesystem::path segmentPath(std::int64_t index) const;

    // Fixed after construction.
    const std::int64_t forwardWindow_;
    const std::int64_t backwardWindow_;
    const std::int64_t retentionBudgetBytes_;
    std::filesystem::path sessionDir_;
    SegmentCacheRoot::InUseMark inUse_;

    // Guarded by mutex_.
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    std::map<std::int64_t, std::filesystem::path> entries_; // ordered: the walk order of pruning
    std::unordered_map<std::int64_t, std::int64_t> entryBytes_;
    std::optional<std::string> initSegment_;
    std::vector<InitVersion> initVersions_; // ascending fromSegment
    bool closed_ = false;
    std::int64_t currentTargetIndex_ = -1;
    std::int64_t totalBytes_ = 0;
    std::int64_t highestStoredIndex_ = -1;
    std::uint64_t wakeGeneration_ = 0;
    std::int64_t runFirst_ = -1;
    std::int64_t runLast_ = -1;
    std::deque<std::chrono::steady_clock::time_point> runAdoptions_; // the run's last few, oldest first
    bool runParked_ = false; // the producer waited for the player since the run's last adoption
};

} // namespace brisen

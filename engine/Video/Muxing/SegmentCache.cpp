/*
 * Keeps the numbered media segments of one session as files in a folder of their own under a root,
 * plus the init data the player needs before them. Producers hand over finished staging files
 * through adopt, which renames them to seg-<index>.m4s. Consumers block on one mutex and condition
 * variable until a segment, the init data or a target change arrives. A window around the player's
 * target index, widened up to the highest stored index and optionally by a byte budget, decides
 * which files stay. Files are unlinked only after the lock is released.
 */
#include "engine/Video/Muxing/SegmentCache.h"

#include "engine/Diagnostics/EngineLog.h"

#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace brisen {

namespace {

void logSession(const std::string& line) { EngineLog::emit(line, EngineLog::Category::session); }

// A missing or unreadable file counts as 0 bytes, so callers can sum sizes without handling
// errors.
std::int64_t fileSizeOrZero(const fs::path& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

std::chrono::steady_clock::time_point deadlineAfter(double seconds)
{
    // A negative timeout becomes an immediate deadline, and the 1e7-second cap keeps the
    // conversion to steady_clock ticks well inside their range.
    const double bounded = std::clamp(seconds, 0.0, 1e7);
    return std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(bounded));
}

} // namespace

SegmentCache::SegmentCache(std::int64_t forwardWindow, std::int64_t backwardWindow, std::int64_t retentionBudgetBytes,
                           const fs::path& root)
    : forwardWindow_(forwardWindow)
    , backwardWindow_(backwardWindow)
    , retentionBudgetBytes_(retentionBudgetBytes)
{
    // An uppercase UUID gives every instance a folder name of its own.
    const auto name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    sessionDir_ = root / name;
    // On either failure the object still exists but has no folder, so each later adopt fails its
    // rename and drops the staging file.
    if (const auto rootError = SegmentCacheRoot::prepare(root)) {
        logSession("[SegmentCache] session dir create failed at " + sessionDir_.string() + ": " + *rootError);
        return;
    }
    // mkdir fails on an existing name, and 0700 limits the folder to its owner.
    if (::mkdir(sessionDir_.c_str(), 0700) != 0) {
        logSession("[SegmentCache] session dir create failed at " + sessionDir_.string() + ": " + std::strerror(errno));
        return;
    }
    // The in-use mark is made before sweepStale runs over the root, which is handed this session's
    // name.
    inUse_ = SegmentCacheRoot::InUseMark(sessionDir_);
    SegmentCacheRoot::sweepStale(root, name, std::chrono::system_clock::now());
}

SegmentCache::~SegmentCache() = default;

// After close, waiters return at once with nothing, and a later adopt unlinks its file instead of
// storing it; the folder and any files left in it are removed outside the lock.
void SegmentCache::close()
{
    {
        std::lock_guard guard(mutex_);
        closed_ = true;
        entries_.clear();
        entryBytes_.clear();
        initSegment_.reset();
        initVersions_.clear();
        totalBytes_ = 0;
        highestStoredIndex_ = -1;
    }
    condition_.notify_all();
    std::error_code ec;
    fs::remove_all(sessionDir_, ec);
}

fs::path SegmentCache::segmentPath(std::int64_t index) const
{
    return sessionDir_ / ("seg-" + std::to_string(index) + ".m4s");
}

void SegmentCache::adopt(std::int64_t index, const fs::path& stagingPath, std::int64_t byteCount)
{
    const auto destination = segmentPath(index);
    // The staging file lies in the session folder, so rename only changes its name; on failure the
    // staging file is removed, but the window is still pruned below.
    bool moved = ::rename(stagingPath.c_str(), destination.c_str()) == 0;
    if (!moved) {
        logSession("[SegmentCache] adopt failed seg-" + std::to_string(index) + ": " + std::strerror(errno));
        ::unlink(stagingPath.c_str());
    }
    std::vector<fs::path> pruned;
    {
        std::unique_lock lock(mutex_);
        // A close that came first would leave the renamed file unreferenced, so it is unlinked
        // here.
        if (closed_) {
            lock.unlock();
            if (moved) ::unlink(destination.c_str());
            return;
        }
        if (moved) {
            // Adopting an index again replaces its count instead of adding twice: 500 bytes and
            // then 700 at the same index leave totalBytes_ 700 higher.
            if (const auto old = entryBytes_.find(index); old != entryBytes_.end()) totalBytes_ -= old->second;
            entries_[index] = destination;
            entryBytes_[index] = byteCount;
            totalBytes_ += byteCount;
            // highestStoredIndex_ lifts the top of the window, so a segment produced past the
            // forward window is not pruned at once.
            highestStoredIndex_ = std::max(highestStoredIndex_, index);
            noteAdoptionLocked(index);
        }
        pruned = pruneOutsideWindowLocked();
    }
    condition_.notify_all();
    deleteFiles(pruned);
}

// A version with the same fromSegment gets the new data but keeps its ID; a new one gets the
// largest ID plus one, so IDs start at 1 and 0 stays for initSegment_. Keeping the list sorted by
// fromSegment is what initVersionID relies on.
void SegmentCache::addInitVersion(std::string data, std::int64_t fromSegment)
{
    {
        std::lock_guard guard(mutex_);
        auto same = std::find_if(initVersions_.begin(), initVersions_.end(),
                                 [&](const InitVersion& v) { return v.fromSegment == fromSegment; });
        if (same != initVersions_.end()) {
            same->data = std::move(data);
        } else {
            std::int64_t largest = 0;
            for (const auto& v : initVersions_) largest = std::max(largest, v.versionID);
            initVersions_.push_back({largest + 1, fromSegment, std::move(data)});
            std::stable_sort(initVersions_.begin(), initVersions_.end(),
                             [](const InitVersion& a, const InitVersion& b) { return a.fromSegment < b.fromSegment; });
        }
    }
    condition_.notify_all();
}

void SegmentCache::setInitSegment(std::string data)
{
    {
        std::lock_guard guard(mutex_);
        if (closed_) return;
        initSegment_ = std::move(data);
    }
    condition_.notify_all();
}

void SegmentCache::declareTarget(std::int64_t index)
{
    std::vector<fs::path> pruned;
    {
        std::lock_guard guard(mutex_);
        // An unchanged target neither prunes nor wakes anyone.
        if (index == currentTargetIndex_) return;
        currentTargetIndex_ = index;
        pruned = pruneOutsideWindowLocked();
    }
    condition_.notify_all();
    deleteFiles(pruned);
}

void SegmentCache::evictBelow(std::int64_t index)
{
    std::vector<fs::path> removed;
    {
        std::lock_guard guard(mutex_);
        // entries_ is ordered by index, so each pass removes the lowest entry and the loop stops
        // at the first one at or above the limit.
        while (!entries_.empty() && entries_.begin()->first < index) {
            auto gone = removeEntryLocked(entries_.begin()->first, true);
            removed.insert(removed.end(), gone.begin(), gone.end());
        }
    }
    deleteFiles(removed);
}

void SegmentCache::noteAdoptionLocked(std::int64_t index)
{
    // A first adoption or any gap in indices starts a new run: 5, 6, 7 and then 9 restart the run
    // at 9. The deque holds at most four timestamps.
    constexpr std::size_t kPaceSpan = 4; // adoptions, so three intervals
    if (runAdoptions_.empty() || index != runLast_ + 1) {
        runFirst_ = index;
        runAdoptions_.clear();
    } else if (runParked_) {
        runAdoptions_.clear(); // the time it waited for the player is not its pace
    } else if (runAdoptions_.size() == kPaceSpan) {
        runAdoptions_.pop_front();
    }
    runParked_ = false;
    runLast_ = index;
    runAdoptions_.push_back(std::chrono::steady_clock::now());
}

SegmentCache::Run SegmentCache::latestRun() const
{
    std::lock_guard guard(mutex_);
    Run run;
    if (runAdoptions_.empty()) return run;
    run.first = runFirst_;
    run.last = runLast_;
    // A producer waiting for the player cuts on as soon as the player moves: no pace then.
    if (runAdoptions_.size() < 2 || runParked_) return run;
    // The first segments of a run may come at once from bytes read before; the time since the
    // last one then tells the pace better.
    const auto now = std::chrono::steady_clock::now();
    // Adoptions at 0, 2, 4 and 6 s give a mean of 2 s; if it is now 9 s, the 3 s since the last
    // one is larger and becomes the pace.
    const double mean = std::chrono::duration<double>(runAdoptions_.back() - runAdoptions_.front()).count() /
        double(runAdoptions_.size() - 1);
    run.secondsPerSegment = std::max(mean, std::chrono::duration<double>(now - runAdoptions_.back()).count());
    return run;
}

void SegmentCache::resetHighestStoredIndex()
{
    std::lock_guard guard(mutex_);
    highestStoredIndex_ = -1;
}

// A known count is subtracted; without one, the file's current size is used only when
// askSizeWhenUnknown is set, otherwise 0. The path is returned so the caller can unlink it after
// releasing the lock; an index that is not stored yields none.
std::vector<fs::path> SegmentCache::removeEntryLocked(std::int64_t index, bool askSizeWhenUnknown)
{
    const auto entry = entries_.find(index);
    std::int64_t bytes = 0;
    if (const auto counted = entryBytes_.find(index); counted != entryBytes_.end()) {
        bytes = counted->second;
        entryBytes_.erase(counted);
    } else if (askSizeWhenUnknown && entry != entries_.end()) {
        bytes = fileSizeOrZero(entry->second);
    }
    totalBytes_ -= bytes;
    if (entry == entries_.end()) return {};
    fs::path path = entry->second;
    entries_.erase(entry);
    return {path};
}

std::vector<fs::path> SegmentCache::pruneOutsideWindowLocked()
{
    // With target 10, backward 2, forward 5 and highest stored 20, indices 8 to 20 are inside.
    const std::int64_t low = currentTargetIndex_ - backwardWindow_;
    const std::int64_t high = std::max(currentTargetIndex_ + forwardWindow_, highestStoredIndex_);
    const auto inside = [&](std::int64_t i) { return i >= low && i <= high; };
    std::vector<fs::path> removed;
    const auto remove = [&](std::int64_t i, bool askSize) {
        auto gone = removeEntryLocked(i, askSize);
        removed.insert(removed.end(), gone.begin(), gone.end());
    };
    // A budget of zero or less removes every entry outside the window.
    if (retentionBudgetBytes_ <= 0) {
        std::vector<std::int64_t> outside;
        for (const auto& [i, path] : entries_)
            if (!inside(i)) outside.push_back(i);
        for (const auto i : outside) remove(i, true);
        return removed;
    }
    // In-window bytes always count first, even when they alone go over the budget.
    std::int64_t running = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> outside; // (index, bytes)
    for (const auto& [i, path] : entries_) {
        const auto counted = entryBytes_.find(i);
        const std::int64_t bytes = counted == entryBytes_.end() ? 0 : counted->second;
        if (inside(i))
            running += bytes;
        else
            outside.emplace_back(i, bytes);
    }
    const auto distance = [&](std::int64_t i) {
        return i > currentTargetIndex_ ? i - currentTargetIndex_ : currentTargetIndex_ - i;
    };
    // Entries nearest the target are kept first; the sort is stable over ascending indices, so on
    // a tie the one below the target comes first.
    std::stable_sort(outside.begin(), outside.end(),
                     [&](const auto& a, const auto& b) { return distance(a.first) < distance(b.first); });
    // Budget 1000 with 800 inside: an outside entry of 150 is kept (950), the next of 100 is
    // removed (1050), and a later one of 40 still fits.
    for (const auto& [i, bytes] : outside) {
        if (running + bytes > retentionBudgetBytes_)
            remove(i, false);
        else
            running += bytes;
    }
    return removed;
}

// Returns once the entry exists, the cache closes, the deadline passes, or, with untilWoken,
// wakeWaiters was called after this call began. The map is checked again after the loop, so an
// entry that arrives just as the wait times out is still returned.
std::optional<fs::path> SegmentCache::waitForEntry(std::int64_t index, double timeoutSeconds, bool untilWoken)
{
    std::unique_lock lock(mutex_);
    const auto deadline = deadlineAfter(timeoutSeconds);
    const std::uint64_t generation = wakeGeneration_;
    // close clears entries_, so a closed cache makes this return none.
    while (!closed_ && !entries_.contains(index) && !(untilWoken && wakeGeneration_ != generation)) {
        if (condition_.wait_until(lock, deadline) == std::cv_status::timeout) break;
    }
    const auto entry = entries_.find(index);
    if (entry == entries_.end()) return std::nullopt;
    return entry->second;
}

std::optional<std::string> SegmentCache::fetch(std::int64_t index, double timeoutSeconds)
{
    // None on timeout, close, or a file that cannot be opened (logged by openFile).
    const auto file = fetchFile(index, timeoutSeconds);
    return file ? file->readAll() : std::nullopt;
}

std::optional<std::string> SegmentCache::peek(std::int64_t index)
{
    const auto file = peekFile(index);
    return file ? file->readAll() : std::nullopt;
}

std::optional<SegmentFile> SegmentCache::fetchFile(std::int64_t index, double timeoutSeconds)
{
    const auto path = waitForEntry(index, timeoutSeconds, false);
    return path ? openFile(*path) : std::nullopt;
}

std::optional<SegmentFile> SegmentCache::fetchFileUntilWoken(std::int64_t index, double timeoutSeconds)
{
    const auto path = waitForEntry(index, timeoutSeconds, true);
    return path ? openFile(*path) : std::nullopt;
}

std::optional<SegmentFile> SegmentCache::peekFile(std::int64_t index)
{
    const auto path = storedFile(index);
    return path ? openFile(*path) : std::nullopt;
}

std::optional<std::string> SegmentCache::initData(std::int64_t versionID)
{
    std::lock_guard guard(mutex_);
    // ID 0 stands for the data given to setInitSegment, not a stored version.
    if (versionID == 0) return initSegment_;
    for (const auto& v : initVersions_)
        if (v.versionID == versionID) return v.data;
    return std::nullopt;
}

std::int64_t SegmentCache::initVersionID(std::int64_t segment)
{
    std::lock_guard guard(mutex_);
    std::int64_t id = 0;
    // The list is sorted by fromSegment, so the last match is the newest version that covers the
    // segment: with IDs 1 from 0 and 2 from 40, segment 39 gets 1 and 40 gets 2; a segment no
    // version covers gets 0.
    for (const auto& v : initVersions_)
        if (v.fromSegment <= segment) id = v.versionID;
    return id;
}

std::optional<std::string> SegmentCache::waitForInitSegment(double timeoutSeconds)
{
    std::unique_lock lock(mutex_);
    const auto deadline = deadlineAfter(timeoutSeconds);
    // close resets initSegment_, so a wait that ends by closing returns none.
    condition_.wait_until(lock, deadline, [&] { return closed_ || initSegment_.has_value(); });
    return initSegment_;
}

bool SegmentCache::waitForTargetChange(std::int64_t target, double timeoutSeconds)
{
    std::unique_lock lock(mutex_);
    // True when the target moved or the cache closed, false on timeout.
    return condition_.wait_until(lock, deadlineAfter(timeoutSeconds),
                                 [&] { return closed_ || currentTargetIndex_ != target; });
}

bool SegmentCache::waitForTargetAtLeast(std::int64_t target, double timeoutSeconds)
{
    std::unique_lock lock(mutex_);
    const std::uint64_t generation = wakeGeneration_;
    // The producer counts as parked only when it really has to wait, so noteAdoptionLocked leaves
    // that waiting time out of the pace.
    if (currentTargetIndex_ < target) runParked_ = true;
    condition_.wait_until(lock, deadlineAfter(timeoutSeconds),
                          [&] { return closed_ || currentTargetIndex_ >= target || wakeGeneration_ != generation; });
    // False after a close, a wakeWaiters call or a timeout with the target still below.
    return currentTargetIndex_ >= target;
}

void SegmentCache::wakeWaiters()
{
    {
        std::lock_guard guard(mutex_);
        // The counter lets waiters tell an explicit wake from other notifications on the same
        // condition.
        ++wakeGeneration_;
    }
    condition_.notify_all();
}

std::int64_t SegmentCache::count() const
{
    std::lock_guard guard(mutex_);
    return static_cast<std::int64_t>(entries_.size());
}

// Sizes are read from disk outside the lock, so this can differ from totalBytes_, which sums the
// counts given to adopt.
std::int64_t SegmentCache::diskBytes() const
{
    std::vector<fs::path> paths;
    {
        std::lock_guard guard(mutex_);
        for (const auto& [i, path] : entries_) paths.push_back(path);
    }
    std::int64_t sum = 0;
    for (const auto& path : paths) sum += fileSizeOrZero(path);
    return sum;
}

std::int64_t SegmentCache::totalBytes() const
{
    std::lock_guard guard(mutex_);
    return totalBytes_;
}

std::int64_t SegmentCache::highestStoredIndex() const
{
    std::lock_guard guard(mutex_);
    return highestStoredIndex_;
}

std::int64_t SegmentCache::currentTargetIndex() const
{
    std::lock_guard guard(mutex_);
    return currentTargetIndex_;
}

bool SegmentCache::isClosed() const
{
    std::lock_guard guard(mutex_);
    return closed_;
}

std::optional<fs::path> SegmentCache::storedFile(std::int64_t index) const
{
    std::lock_guard guard(mutex_);
    const auto entry = entries_.find(index);
    if (entry == entries_.end()) return std::nullopt;
    return entry->second;
}

SegmentCache::StoredRange SegmentCache::storedRange() const
{
    std::lock_guard guard(mutex_);
    if (entries_.empty()) return {};
    return {static_cast<std::int64_t>(entries_.size()), entries_.begin()->first, entries_.rbegin()->first};
}

std::optional<SegmentFile> SegmentCache::openFile(const fs::path& path)
{
    auto file = SegmentFile::open(path);
    if (!file) {
        // errno is saved at once, before building the log line can change it.
        const int error = errno;
        logSession("[SegmentCache] mmap read failed " + path.filename().string() + ": " + std::strerror(error));
    }
    return file;
}

void SegmentCache::deleteFiles(const std::vector<fs::path>& paths)
{
    // Unlink errors are ignored; these paths are already out of the tables.
    for (const auto& path : paths) ::unlink(path.c_str());
}

} // namespace brisen

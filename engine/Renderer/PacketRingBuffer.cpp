/*
 * Keeps a time window of packets on disk: each append writes the packet to its own file through a
 * temporary name and rename, then records a small index entry in a deque. Sequence numbers map to
 * deque positions through firstSeq_, which grows as evictLocked drops whole runs from the front
 * that end just before a keyframe. The mutex guards only the index and counters; writes, reads and
 * unlinks run after it is released, and paths are copied out first. makeScratchFolder prepares the
 * per-user root and a fresh folder before a ring is built over it. The constructor takes an flock
 * on an in-use mark that close() releases when it empties the index and removes the folder.
 */
#include "engine/Renderer/PacketRingBuffer.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace brisen {

namespace {

// Start value of edge_: any first pts that compares is larger, so the first such append always
// sets the edge.
constexpr double kEmptyEdge = -std::numeric_limits<double>::infinity();

// Reads errno when called, so it must run before any other call that could change errno.
std::string errnoText(const std::string& what, const fs::path& path)
{
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// A version-4 UUID in its standard upper-case form.
std::string newUUID()
{
    std::random_device device;
    std::uint8_t b[16];
    // Sixteen bytes from random_device, each call cut down to its low byte.
    for (auto& byte : b) byte = static_cast<std::uint8_t>(device());
    // Version 4 in the high nibble: 0xA7 becomes 0x47.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    // Variant bits 10: 0xFF becomes 0xBF.
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    // 32 hex digits, 4 hyphens and the terminator.
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd_(fd)
    {
    }
    ~FileDescriptor()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports whether the close succeeded (a late write error shows here).
    bool closeChecked()
    {
        // fd_ is cleared before closing so the destructor never closes the number a second time,
        // even when close fails.
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Loops over partial writes and retries EINTR; a write of zero bytes counts as failure. An empty
// span succeeds without writing.
bool writeAll(int fd, std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

fs::path PacketRingBuffer::defaultRoot()
{
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    // XDG_CACHE_HOME counts only when absolute; otherwise HOME/.cache, or /tmp/.cache when HOME is
    // unset or empty.
    const fs::path cache = xdg && *xdg == '/' ? fs::path(xdg) : fs::path(home && *home ? home : "/tmp") / ".cache";
    return cache / "vezl" / "brisen-segments";
}

void PacketRingBuffer::prepareRoot(const fs::path& root)
{
    std::error_code ignored;
    // Errors here are ignored because the mkdir below reports any real failure for the root.
    fs::create_directories(root.parent_path(), ignored);
    // EEXIST is accepted so an existing root goes on to the checks below.
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) throw Error(errnoText("cannot create", root));
    struct stat st { };
    // lstat, not stat, so a symlink at the root is seen rather than followed.
    if (::lstat(root.c_str(), &st) != 0) throw Error(errnoText("cannot read", root));
    if (S_ISLNK(st.st_mode)) throw Error(root.string() + " is a symlink");
    if (!S_ISDIR(st.st_mode)) throw Error(root.string() + " is not a folder");
    if (st.st_uid != ::geteuid()) throw Error(root.string() + " belongs to another user");
    // Only the permission bits are compared; a root at 0755 is chmodded to 0700, one at 0700 is
    // left alone.
    if ((st.st_mode & 0777) != 0700 && ::chmod(root.c_str(), 0700) != 0)
        throw Error(errnoText("cannot restrict", root));
}

fs::path PacketRingBuffer::makeScratchFolder(const fs::path& root)
{
    prepareRoot(root);
    const fs::path folder = root / ("dvr-" + newUUID());
    // No EEXIST tolerance here: a name collision throws rather than sharing a folder.
    if (::mkdir(folder.c_str(), 0700) != 0) throw Error(errnoText("cannot create", folder));
    return folder;
}

PacketRingBuffer::PacketRingBuffer(double windowSeconds, fs::path scratch)
    : windowSeconds_(windowSeconds)
    , scratch_(std::move(scratch))
    , edge_(kEmptyEdge)
{
    const fs::path mark = scratch_ / kInUseMarkName;
    // O_NOFOLLOW refuses a symlinked mark. Failure to open or lock leaves inUseFd_ at -1 without
    // throwing, and the ring works without the mark.
    inUseFd_ = ::open(mark.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (inUseFd_ >= 0 && ::flock(inUseFd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(inUseFd_);
        inUseFd_ = -1;
    }
}

PacketRingBuffer::~PacketRingBuffer()
{
    // Releases the flock; the packet files and folder stay.
    if (inUseFd_ >= 0) ::close(inUseFd_);
}

void PacketRingBuffer::writeFileAtomically(const fs::path& file, std::span<const std::uint8_t> bytes)
{
    const fs::path temporary = fs::path(file).concat(".part");
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) throw Error(errnoText("cannot create", temporary));
    // closeChecked catches a write error the kernel reports only at close; if writeAll fails, the
    // destructor closes instead.
    const bool written = writeAll(fd.get(), bytes) && fd.closeChecked();
    if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
        // Built before unlink, which may change errno, so the message reports the write or rename
        // failure.
        const std::string text = errnoText("cannot write", file);
        ::unlink(temporary.c_str());
        throw Error(text);
    }
}

void PacketRingBuffer::append(double pts, bool isKeyframe, bool isVideo, std::span<const std::uint8_t> bytes)
{
    std::int64_t number = 0;
    {
        std::lock_guard guard(lock_);
        // The number is taken and the lock dropped before the slow write; a failed write still
        // consumes it, leaving a gap in file names.
        number = counter_++;
    }
    const fs::path file = scratch_ / ("pkt-" + std::to_string(number) + ".bin");
    writeFileAtomically(file, bytes);
    std::vector<fs::path> evicted;
    {
        std::lock_guard guard(lock_);
        // The entry is added only after its file exists, so readers never see an index entry
        // without a file. Entries stay in append order, not pts order.
        entries_.push_back(Entry{pts, isKeyframe, isVideo, file, bytes.size()});
        // edge_ is the largest pts seen; a packet with an earlier time does not move it back.
        if (pts > edge_) edge_ = pts;
        evicted = evictLocked();
    }
    for (const auto& path : evicted) ::unlink(path.c_str());
}

// Example: edge 100, window 30, cutoff 70. With keyframes at indices 0 and 40 both at or before
// 70, indices 0 to 39 go, the keyframe at 40 becomes the front, and firstSeq_ grows by 40. When
// the only expired keyframe is at index 0, nothing is evicted.
std::vector<fs::path> PacketRingBuffer::evictLocked()
{
    if (entries_.empty()) return {};
    const double cutoff = edge_ - windowSeconds_;
    std::size_t lastKeyframe = 0;
    bool metKeyframe = false;
    // A time that does not compare (not a number) ends the walk like a time inside the window.
    for (std::size_t i = 0; i < entries_.size() && entries_[i].pts <= cutoff; ++i) {
        if (!entries_[i].isKeyframe) continue;
        lastKeyframe = i;
        metKeyframe = true;
    }
    if (!metKeyframe || lastKeyframe == 0) return {};
    std::vector<fs::path> files;
    files.reserve(lastKeyframe);
    for (std::size_t i = 0; i < lastKeyframe; ++i) {
        // The path is moved out before pop_front destroys the entry.
        files.push_back(std::move(entries_.front().file));
        entries_.pop_front();
    }
    // Later entries keep their sequence numbers because firstSeq_ advances by exactly the count
    // removed.
    firstSeq_ += static_cast<std::int64_t>(lastKeyframe);
    return files;
}

std::vector<std::uint8_t> PacketRingBuffer::readFileUncached(const fs::path& file, std::size_t byteCount)
{
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) throw Error(errnoText("cannot open", file));
    // Reads exactly the indexed byte count; extra bytes in a longer file are ignored, a shorter
    // file throws.
    std::vector<std::uint8_t> bytes(byteCount);
    std::size_t done = 0;
    while (done < byteCount) {
        const ssize_t n = ::pread(fd.get(), bytes.data() + done, byteCount - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Error(errnoText("cannot read", file));
        if (n == 0) throw Error("packet file " + file.string() + " is shorter than its packet");
        done += static_cast<std::size_t>(n);
    }
    // Each packet is read once on replay; keeping it in the page cache only pushes out others.
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    return bytes;
}

std::optional<PacketRingBuffer::Packet> PacketRingBuffer::readPacket(std::int64_t seq) const
{
    // The entry is copied under the lock and the file read outside it; if an eviction unlinks the
    // file in between, the open throws Error.
    Entry entry{};
    {
        std::lock_guard guard(lock_);
        // Example: firstSeq_ 40 and seq 45 give index 5.
        const std::int64_t index = seq - firstSeq_;
        if (index < 0 || index >= static_cast<std::int64_t>(entries_.size())) return std::nullopt;
        entry = entries_[static_cast<std::size_t>(index)];
    }
    return Packet{entry.pts, entry.isKeyframe, entry.isVideo, readFileUncached(entry.file, entry.byteCount)};
}

std::optional<std::int64_t> PacketRingBuffer::seqForKeyframeAtOrBefore(double seconds) const
{
    std::lock_guard guard(lock_);
    // Scans from the back, so the first match is the last keyframe in append order with pts at or
    // before `seconds`; video and other keyframes count alike.
    for (std::size_t i = entries_.size(); i-- > 0;)
        if (entries_[i].isKeyframe && entries_[i].pts <= seconds) return firstSeq_ + static_cast<std::int64_t>(i);
    return std::nullopt;
}

std::optional<std::int64_t> PacketRingBuffer::firstKeyframeSeq() const
{
    std::lock_guard guard(lock_);
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].isKeyframe) return firstSeq_ + static_cast<std::int64_t>(i);
    return std::nullopt;
}

std::optional<double> PacketRingBuffer::ptsOf(std::int64_t seq) const
{
    std::lock_guard guard(lock_);
    const std::int64_t index = seq - firstSeq_;
    if (index < 0 || index >= static_cast<std::int64_t>(entries_.size())) return std::nullopt;
    return entries_[static_cast<std::size_t>(index)].pts;
}

std::pair<std::int64_t, std::int64_t> PacketRingBuffer::validRange() const
{
    std::lock_guard guard(lock_);
    // The second value is a count: valid sequences run from first to first + count - 1.
    return {firstSeq_, static_cast<std::int64_t>(entries_.size())};
}

void PacketRingBuffer::close()
{
    std::deque<Entry> removed;
    {
        std::lock_guard guard(lock_);
        // The index is swapped out under the lock and its files unlinked after release.
        removed.swap(entries_);
        edge_ = kEmptyEdge;
        // Resetting counter_ makes later appends reuse file names from pkt-0.
        counter_ = 0;
        firstSeq_ = 0;
        // Closing the mark releases its flock so the folder is no longer held.
        if (inUseFd_ >= 0) ::close(inUseFd_);
        inUseFd_ = -1;
    }
    for (const auto& entry : removed) ::unlink(entry.file.c_str());
    std::error_code ignored;
    // Also takes the in-use mark and any half-written file of an append that raced the close.
    fs::remove_all(scratch_, ignored);
}

} // namespace brisen

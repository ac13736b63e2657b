#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace brisen {

// PacketRingBuffer: the live recording window of the software host. Every demuxed packet of a
// live source is stored as one file ("pkt-<n>.bin", exactly the packet's bytes, mode 0600) in the
// ring's own folder, with only a small index entry in memory, so pausing and seeking back within
// the window costs disk, not memory. Whole groups of pictures leave from the front once they fall
// out of the window; the ring never drops the newest video keyframe at or before the cutoff, so
// after the first eviction it always starts with a video keyframe.
//
// Packets are numbered by sequence (the front's number is firstSeq and moves up with evictions);
// file numbers count every append attempt, so a failed write leaves a gap in the file names but
// not in the sequence.
//
// Threads: one appends, another reads, a third seeks and closes; every call is safe from any
// thread. The lock guards the index only: file writes, reads and deletions run outside it.
class PacketRingBuffer {
public:
    class Error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    struct Packet {
        double pts = 0;
        bool isKeyframe = false;
        bool isVideo = false;
        std::vector<std::uint8_t> bytes;
    };

    // Makes a fresh private folder "dvr-<UUID>" (mode 0700) under `root`, the per-user segment
    // root ($XDG_CACHE_HOME/vezl/brisen-segments), which must be a folder of this user's, not a
    // symlink; it is created 0700 when missing and tightened to 0700. Throws Error.
    static std::filesystem::path makeScratchFolder(const std::filesystem::path& root);
    static std::filesystem::path defaultRoot();

    // A ring over an existing folder. It holds the folder's in-use mark ("in-use.lock", locked
    // with flock) until close(), so the segment root's stale sweep leaves it alone.
    PacketRingBuffer(double windowSeconds, std::filesystem::path scratch);
    // Deletes nothing: only close() removes the files.
    ~PacketRingBuffer();
    PacketRingBuffer(const PacketRingBuffer&) = delete;
    static constexpr const char* kInUseMarkName = "in-use.lock";
    PacketRingBuffer& operator=(const PacketRingBuffer&) = delete;

    // Stores one packet (`pts` in seconds); throws Error when its file cannot be written, and
    // then stores nothing.
    void append(double pts, bool isKeyframe, bool isVideo, std::span<const std::uint8_t> bytes);

    // The packet with that sequence number; nothing outside the held range. Throws Error when
    // its file cannot be read.
    std::optional<Packet> readPacket(std::int64_t seq) const;

    // The latest keyframe at or before `seconds`, and the earliest keyframe held.
    std::optional<std::int64_t> seqForKeyframeAtOrBefore(double seconds) const;
    std::optional<std::int64_t> firstKeyframeSeq() const;
    // The time of the packet with that sequence number, from the index; nothing outside the
    // held range.
    std::optional<double> ptsOf(std::int64_t seq) const;

    // firstSeq and the number of packets held, read together.
    std::pair<std::int64_t, std::int64_t> validRange() const;

    // Removes every packet file and the folder and empties the ring; errors are ignored.
    void close();

    const std::filesystem::path& scratch() const { return scratch_; }
    double windowSeconds() const { return windowSeconds_; }

private:
    struct Entry {
        double pts;
        bool isKeyframe;
        bool isVideo;
        std::filesystem::path file;
        std::size_t byteCount;
    };

    // Drops the groups of pictures that left the window; returns their files to delete.
    std::vector<std::filesystem::path> evictLocked();
    static void prepareRoot(const std::filesystem::path& root);
    static void writeFileAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);
    static std::vector<std::uint8_t> readFileUncached(const std::filesystem::path& file, std::size_t byteCount);

    const double windowSeconds_;
    const std::filesystem::path scratch_;

    mutable std::mutex lock_;
    // Guarded by lock_:
    int inUseFd_ = -1; // the locked in-use mark; closed by close()
    std::deque<Entry> entries_;
    std::int64_t firstSeq_ = 0;
    std::int64_t counter_ = 0;
    double edge_;
};

} // namespace brisen

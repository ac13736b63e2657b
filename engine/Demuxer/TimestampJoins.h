#pragma once

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/rational.h>
}

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace brisen {

class Demuxer;

// Where the timestamps of an MPEG transport or program stream jump (recordings joined end to
// end: the second's clock starts anew), and the offsets that make one running timeline of them.
// Positions are byte offsets of the source; offsets and times are in the video stream's ticks.
// Built once by scan() before any media is produced; read-only afterwards, shared by the session
// (plan, byte seeks) and its producers (each packet read is moved onto the running timeline).
struct TimestampJoins {
    struct Piece {
        int64_t position = 0; // first byte of the piece
        int64_t offset = 0;   // added to its timestamps
        int64_t start = 0;    // running time where it begins
    };
    AVRational videoTimeBase{1, 90000};
    // FFmpeg hands out a 33-bit clock mapped into the span of 2^33 ticks that begins a minute
    // before the first timestamp it read: a later recording whose clock crosses that span's
    // start jumps by the span inside itself, and its streams cross at different bytes. A time
    // that lands more than half a span from its piece's start is taken that span back to it.
    int64_t wrapTicks = 0;                              // the span in video ticks; 0 for a clock that does not wrap
    std::vector<Piece> pieces;                          // by position; the first at 0 with offset 0
    std::vector<std::pair<int64_t, int64_t>> keyframes; // running PTS and byte position
    int64_t firstPts = 0;                               // the first keyframe, running
    int64_t endPts = 0;                                 // where the last picture ends, running
    // Found by samples, without reading the source whole (too slow to read within the bound):
    // `keyframes` then holds the sampled places (the first picture read from a byte, keyframe or
    // not) rather than every keyframe, and positionOf() estimates between them.
    bool sampled = false;

    // A jump of more than this between two packets of a stream starts a new piece.
    static constexpr double kJumpSeconds = 2.0;

    // The streams of known rate would need this many times the file's bytes to last the
    // container's duration: it cannot be the time the file plays.
    static constexpr double kImplausibleSizeFactor = 4.0;

    // The longest a whole read of a source may take before anything marked it suspect: what an
    // ordinary recording may add to its start. And how long such a read runs before its pace
    // tells whether it ends within that.
    static constexpr double kUnsuspectedReadSeconds = 2.0;
    static constexpr double kReadPaceSeconds = 0.25;
    // The longest a whole read of a suspect remote source may take, half the scan's usual bound:
    // at a slow link's pace a read that only just fits the bound holds the load for all of it,
    // where small reads place the joins in seconds (though only those the samples see).
    static constexpr double kSuspectRemoteReadSeconds = 15.0;

    // Joins found by samples are placed by reading the few bytes around each once samples
    // half the stretch down to this; and a seek among sampled places starts this much of the
    // recording's time before its target, so a keyframe comes before the target's picture.
    static constexpr int64_t kPlacingStretchBytes = 512 * 1024;
    static constexpr double kSampledLeadSeconds = 3.0;

    // Whether the container's duration cannot be what the file holds (reads nothing): FFmpeg
    // took a jump back of the clock for a wrap, or the duration needs far more bytes than the
    // file has.
    static bool durationImplausible(const AVFormatContext* context, const AVStream* video);
    // Whether the duration is implausible or timestamps sampled at a few byte positions fail to
    // rise with them (steps back, or leaps far beyond what the bytes between them hold). Finds
    // only joins whose clock steps back by more than two samples lie apart, or leaps. A source
    // read through a provider (remote, or a disc) is sampled only when it has no duration, its
    // bytes at its head's pace outlast the duration, or its last bytes' pace is not its head's.
    // Reads a little at each place and leaves the demuxer anywhere: the caller seeks afterwards.
    static bool suspect(Demuxer& demuxer, int32_t videoIndex);
    // Reads the whole source once, on the session's start thread; nothing when no jump was
    // found, or when the read fails, is interrupted (the session stopped), takes longer than
    // `timeoutSeconds` or finds more joins or keyframes than any recording has.
    static std::shared_ptr<const TimestampJoins> scan(Demuxer& demuxer, int32_t videoIndex, double timeoutSeconds);
    // The joins of a remote source too slow to read whole within `timeoutSeconds`, found with
    // small reads: where samples step back or leap, samples between them halve the stretch and
    // the few bytes left are read to place the join exactly; the last bytes give the end. A join
    // that the bound leaves unplaced is put where the later recording was first sampled, so the
    // item still runs on one timeline of about its true length. Nothing when the samples see
    // no jump, or too few could be read.
    static std::shared_ptr<const TimestampJoins> locate(Demuxer& demuxer, int32_t videoIndex, double timeoutSeconds);

    // The joins of a source that mayHoldJoins(), as scan() finds them; nothing for any other
    // source, which it leaves untouched. Every join is found in a source read whole within
    // kUnsuspectedReadSeconds (at the pace of its first kReadPaceSeconds); a larger one is read
    // whole, within `timeoutSeconds`, only when suspect() (a remote one is asked first, its pace
    // read on from where the demuxer stands). Blocks like scan() and leaves the demuxer anywhere
    // when it read.
    static std::shared_ptr<const TimestampJoins> find(Demuxer& demuxer, int32_t videoIndex, double timeoutSeconds);
    // An MPEG transport or program stream (what `cat` joins) of known size (so it can be sampled).
    static bool mayHoldJoins(const AVFormatContext* context);

    // Moves a packet read from byte `position` onto the running timeline (its stream's time base).
    void place(AVPacket* packet, AVRational streamTimeBase, int64_t position) const;
    // What the timestamps read at byte `position` are moved by (video ticks).
    int64_t offsetAt(int64_t position) const;
    // Where a time `t` (video ticks) read at byte `position` lies on the running timeline.
    int64_t runningTime(int64_t t, int64_t position) const;
    // The byte position of the keyframe at or before running PTS `pts`; among sampled places,
    // a position estimated kSampledLeadSeconds before it in its recording.
    std::optional<int64_t> positionOf(int64_t pts) const;
    std::vector<int64_t> keyframePts() const;

private:
    // The first picture read from a byte: where it lies, and its times (raw, video ticks).
    struct Sample {
        int64_t at = 0;
        int64_t position = 0;
        int64_t ticks = 0; // decode time where it has one
        int64_t pts = 0;
        double seconds = 0; // `ticks` in seconds
    };
    static std::optional<Sample> sampleAt(Demuxer& demuxer, int32_t videoIndex, int64_t at);
    // The samples suspect() reads (empty when it needed none, or could not seek); whether they
    // call for the whole read.
    static bool suspect(Demuxer& demuxer, int32_t videoIndex, std::vector<Sample>& samples);
    static std::shared_ptr<const TimestampJoins> locate(Demuxer& demuxer, int32_t videoIndex, double timeoutSeconds,
                                                        std::vector<Sample> samples);
    struct ReadBounds {
        double timeoutSeconds = 0;
        // Stops as soon as the pace says the read would outlast its time, and logs no give-up.
        bool paced = false;
        // Paced also by its last second's pace, not only by its average since it began.
        bool recentPace = false;
    };
    enum class ReadEnd { finished, gaveUp };
    static std::shared_ptr<const TimestampJoins> read(Demuxer& demuxer, int32_t videoIndex, const ReadBounds& bounds,
                                                      ReadEnd& end);
};

} // namespace brisen

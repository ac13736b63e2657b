// Packets and seeking, under the access lock.
#include "engine/Demuxer/Demuxer.h"

#include "engine/IO/HTTP/AVIOReader.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace brisen {

namespace {
// Beyond this many seconds the microsecond target no longer fits in 64 bits.
constexpr double kLargestSeekSeconds = 9.0e12;
// How far before a target the search for its keyframe first reads, doubled each time none
// shows, up to the last: a picture that far from its keyframe is no recording's.
constexpr double kKeyframeLookBackSeconds = 2.0;
constexpr double kLongestKeyframeLookBackSeconds = 64.0;
// A keyframe this little after the target is the target's picture.
constexpr double kKeyframeTargetSlackSeconds = 0.001;
// Bounds one look-back's read of a file whose video never passes the target.
constexpr int kKeyframeLookBackPacketLimit = 200'000;
} // namespace

// One keyframe look-back across its widening reads.
struct Demuxer::KeyframeScan {
    const AVIOContext* input = nullptr;
    int64_t readBefore = 0;          // the input's bytes read when the look-back began
    int64_t byteBound = 0;           // most bytes the look-back reads, FFmpeg's time seeks included
    std::optional<int64_t> readFrom{}; // where the last read began: all after it has been seen
    bool exhausted() const { return input->bytes_read - readBefore > byteBound; }
};

DemuxerPacket Demuxer::readPacket()
{
    std::lock_guard guard(accessLock_);
    AVFormatContext* context = formatContext();
    if (!context) return nullptr;
    if (interrupted_.load()) throw DemuxerError::readFailed(AVERROR_EXIT);
    DemuxerPacket packet = allocateDemuxerPacket();
    if (!packet) return nullptr;
    const int rc = av_read_frame(context, packet.get());
    if (rc >= 0) {
        const unsigned index = unsigned(packet->stream_index);
        if (const int64_t start = index < context->nb_streams ? timelineStartTicks(context->streams[index]) : 0) {
            if (packet->pts != AV_NOPTS_VALUE) packet->pts -= start;
            if (packet->dts != AV_NOPTS_VALUE) packet->dts -= start;
        }
        return packet;
    }
    packet.reset();
    // A source cut off by interrupt(), suspendReads() or close() often reads as its end; it is
    // not one.
    if (rc == AVERROR_EOF && !interrupted_.load() && !readsSuspended_.load()) return nullptr;
    throw DemuxerError::readFailed(rc == AVERROR_EOF ? AVERROR_EXIT : rc);
}

// Caller holds accessLock_. FFmpeg picks the keyframe: any stream, no bounds, default flags.
int Demuxer::seekLocked(double seconds)
{
    AVFormatContext* context = formatContext();
    if (!context || !std::isfinite(seconds) || std::fabs(seconds) > kLargestSeekSeconds) return AVERROR(EINVAL);
    const auto target = static_cast<int64_t>(seconds * 1'000'000.0) + timelineStart_.load();
    const int rc = avformat_seek_file(context, -1, INT64_MIN, target, INT64_MAX, 0);
    avformat_flush(context);
    return rc;
}

void Demuxer::seek(double seconds)
{
    std::lock_guard guard(accessLock_);
    seekLocked(seconds);
}

// Caller holds accessLock_.
int Demuxer::seekToByteLocked(int64_t position)
{
    AVFormatContext* context = formatContext();
    if (!context || !context->iformat || !(context->iformat->flags & AVFMT_TS_DISCONT) ||
        (context->iformat->flags & AVFMT_NO_BYTE_SEEK) || position < 0)
        return AVERROR(EINVAL);
    const int rc = avformat_seek_file(context, -1, INT64_MIN, position, INT64_MAX, AVSEEK_FLAG_BYTE);
    avformat_flush(context);
    return rc;
}

bool Demuxer::seekToByte(int64_t position)
{
    std::lock_guard guard(accessLock_);
    return seekToByteLocked(position) >= 0;
}

bool Demuxer::seekToByteReadingOnThere(int64_t position)
{
    std::lock_guard guard(accessLock_);
    if (seekToByteLocked(position) < 0) return false;
    // The first read moves the connection there (and the seek back stays in FFmpeg's buffer), so
    // the reads that follow come from the connection rather than from the 4 MiB block holding
    // the place, fetched from its head beside it: seconds over a slow link for a place deep in
    // its block, with the old connection still bringing bytes nobody reads.
    AVIOContext* input = formatContext()->pb;
    if (!input) return true;
    const ScopedSampledReads moved(avioProvider());
    avio_r8(input);
    avio_seek(input, position, SEEK_SET);
    return true;
}

bool Demuxer::seekToKeyframe(int32_t streamIndex, double seconds, int64_t lookBackBytes)
{
    std::lock_guard guard(accessLock_);
    AVFormatContext* context = formatContext();
    if (!context || !context->iformat || !context->pb || streamIndex < 0 ||
        unsigned(streamIndex) >= context->nb_streams || !std::isfinite(seconds) ||
        std::fabs(seconds) > kLargestSeekSeconds)
        return false;
    const char* format = context->iformat->name;
    if (std::strcmp(format, "mpegts") != 0 && std::strcmp(format, "mpeg") != 0) return false;
    if (!(context->pb->seekable & AVIO_SEEKABLE_NORMAL) || avio_size(context->pb) <= 0) return false;
    KeyframeScan scan{.input = context->pb, .readBefore = context->pb->bytes_read, .byteBound = lookBackBytes};
    // A keyframe search reads a few scattered places (FFmpeg's time seek probes timestamps across
    // the file, then a look-back reads a few seconds): over http each is read on its own, with the
    // connection moved there, rather than from the head of a 4 MiB block fetched beside it, which
    // takes seconds over a slow link for a read deep in the block.
    const ScopedSampledReads searchReads(avioProvider());
    for (double back = kKeyframeLookBackSeconds;; back *= 2) {
        // From the head once the look-back reaches the start: a target before the first
        // keyframe plays from there too.
        const bool fromHead = seconds - back <= 0;
        if ((fromHead ? seekToByteLocked(0) : seekLocked(seconds - back)) < 0) return false;
        if (const auto position = keyframePositionLocked(streamIndex, seconds, scan))
            return seekToByteLocked(*position) >= 0;
        if (scan.exhausted() || interrupted_.load() || readsSuspended_.load()) return false;
        if (fromHead) return seekToByteLocked(0) >= 0;
        if (back >= kLongestKeyframeLookBackSeconds) return false;
    }
}

// Caller holds accessLock_. Reads on from where the input stands until the stream's decoding
// times pass `target`, or up to where the scan's last read began (what lies after was read
// then, without a keyframe); the byte where the last keyframe shown at or before it begins.
std::optional<int64_t> Demuxer::keyframePositionLocked(int32_t streamIndex, double target, KeyframeScan& scan)
{
    AVFormatContext* context = formatContext();
    const AVStream* stream = context->streams[streamIndex];
    const double unit = av_q2d(stream->time_base);
    const int64_t start = timelineStartTicks(stream);
    DemuxerPacket packet = allocateDemuxerPacket();
    if (!packet) return std::nullopt;
    const std::optional<int64_t> seenFrom = std::exchange(scan.readFrom, std::nullopt);
    std::optional<int64_t> found;
    for (int n = 0; n < kKeyframeLookBackPacketLimit && !interrupted_.load() && !readsSuspended_.load(); ++n) {
        av_packet_unref(packet.get());
        if (av_read_frame(context, packet.get()) < 0 || scan.exhausted()) break;
        if (packet->pos >= 0) {
            if (seenFrom && packet->pos >= *seenFrom) break;
            if (!scan.readFrom) scan.readFrom = packet->pos;
        }
        if (packet->stream_index != streamIndex) continue;
        const int64_t decoded = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        if (decoded == AV_NOPTS_VALUE) continue;
        // In doubles: a hostile file's timestamps may lie too far from the start for a difference.
        if ((double(decoded) - double(start)) * unit > target) break;
        const int64_t shown = packet->pts != AV_NOPTS_VALUE ? packet->pts : decoded;
        if ((packet->flags & AV_PKT_FLAG_KEY) && packet->pos >= 0 &&
            (double(shown) - double(start)) * unit <= target + kKeyframeTargetSlackSeconds)
            found = packet->pos;
    }
    // A read that began no earlier than the last one saw nothing new: the next begins before
    // the last one's start again.
    if (seenFrom && (!scan.readFrom || *scan.readFrom >= *seenFrom)) scan.readFrom = seenFrom;
    if (scan.exhausted()) return std::nullopt;
    return found;
}

void Demuxer::suspendReads()
{
    readsSuspended_.store(true);
    const std::shared_ptr<AVIOProvider> provider = avioProvider();
    // A deadline already past wakes the reader's waits at once; resumeReads() lifts it.
    if (auto* reader = dynamic_cast<AVIOReader*>(provider.get())) reader->setReadDeadline(AVIOReader::Clock::now());
}

void Demuxer::resumeReads()
{
    const std::shared_ptr<AVIOProvider> provider = avioProvider();
    if (auto* reader = dynamic_cast<AVIOReader*>(provider.get())) reader->setReadDeadline(std::nullopt);
    readsSuspended_.store(false);
    std::lock_guard guard(accessLock_);
    // The failed read left its error on the I/O context, where it would pass for one of the
    // next reads (the end of the input, at the latest).
    if (AVFormatContext* context = formatContext(); context && context->pb) {
        context->pb->error = 0;
        context->pb->eof_reached = 0;
    }
}

bool Demuxer::seekOnStream(int32_t streamIndex, double seconds)
{
    std::lock_guard guard(accessLock_);
    AVFormatContext* context = formatContext();
    if (!context || streamIndex < 0 || unsigned(streamIndex) >= context->nb_streams || !std::isfinite(seconds) ||
        std::fabs(seconds) > kLargestSeekSeconds)
        return false;
    const AVRational tb = context->streams[streamIndex]->time_base;
    const int64_t target = av_rescale_q(int64_t(seconds * 1'000'000.0) + timelineStart_.load(), AV_TIME_BASE_Q, tb);
    const int rc = avformat_seek_file(context, streamIndex, INT64_MIN, target, INT64_MAX, 0);
    avformat_flush(context);
    return rc >= 0;
}

bool Demuxer::seekBounded(double seconds, double timeout)
{
    std::lock_guard guard(accessLock_);
    if (!formatContext() || !std::isfinite(seconds)) return false;
    const std::shared_ptr<AVIOProvider> provider = avioProvider();
    auto* reader = dynamic_cast<AVIOReader*>(provider.get());
    if (!reader) return seekLocked(seconds) >= 0;

    const auto budget = std::chrono::duration<double>(std::isfinite(timeout) ? std::max(timeout, 0.0) : 0.0);
    reader->setReadDeadline(AVIOReader::Clock::now() + std::chrono::duration_cast<AVIOReader::Clock::duration>(budget));
    const int rc = seekLocked(seconds);
    const bool fired = reader->readDeadlineFired();
    reader->setReadDeadline(std::nullopt);
    return rc >= 0 && !fired;
}

} // namespace brisen

// Packets and seeking, under the access lock.
#include "engine/Demuxer/Demuxer.h"

#include "engine/IO/HTTP/AVIOReader.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cmath>

namespace brisen {

namespace {
// Beyond this many seconds the microsecond target no longer fits in 64 bits.
constexpr double kLargestSeekSeconds = 9.0e12;
} // namespace

DemuxerPacket Demuxer::readPacket()
{
    std::lock_guard guard(accessLock_);
    AVFormatContext* context = formatContext();
    if (!context) return nullptr;
    if (interrupted_.load()) throw DemuxerError::readFailed(AVERROR_EXIT);
    DemuxerPacket packet = allocateDemuxerPacket();
    if (!packet) return nullptr;
    const int rc = av_read_frame(context, packet.get());
    if (rc >= 0) return packet;
    packet.reset();
    // A source cut off by interrupt() or close() often reads as its end; it is not one.
    if (rc == AVERROR_EOF && !interrupted_.load()) return nullptr;
    throw DemuxerError::readFailed(rc == AVERROR_EOF ? AVERROR_EXIT : rc);
}

// Caller holds accessLock_. FFmpeg picks the keyframe: any stream, no bounds, default flags.
int Demuxer::seekLocked(double seconds)
{
    AVFormatContext* context = formatContext();
    if (!context || !std::isfinite(seconds) || std::fabs(seconds) > kLargestSeekSeconds) return AVERROR(EINVAL);
    const auto target = static_cast<int64_t>(seconds * 1'000'000.0);
    const int rc = avformat_seek_file(context, -1, INT64_MIN, target, INT64_MAX, 0);
    avformat_flush(context);
    return rc;
}

void Demuxer::seek(double seconds)
{
    std::lock_guard guard(accessLock_);
    seekLocked(seconds);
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

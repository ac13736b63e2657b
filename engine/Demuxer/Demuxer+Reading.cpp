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
    if (rc >= 0) {
        const unsigned index = unsigned(packet->stream_index);
        if (const int64_t start = index < context->nb_streams ? timelineStartTicks(context->streams[index]) : 0) {
            if (packet->pts != AV_NOPTS_VALUE) packet->pts -= start;
            if (packet->dts != AV_NOPTS_VALUE) packet->dts -= start;
        }
        return packet;
    }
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

bool Demuxer::seekToByte(int64_t position)
{
    std::lock_guard guard(accessLock_);
    AVFormatContext* context = formatContext();
    if (!context || !context->iformat || !(context->iformat->flags & AVFMT_TS_DISCONT) ||
        (context->iformat->flags & AVFMT_NO_BYTE_SEEK) || position < 0)
        return false;
    const int rc = avformat_seek_file(context, -1, INT64_MIN, position, INT64_MAX, AVSEEK_FLAG_BYTE);
    avformat_flush(context);
    return rc >= 0;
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

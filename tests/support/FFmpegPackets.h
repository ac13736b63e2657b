#pragma once

// Header-only: the test kit library itself does not link FFmpeg, the tests that include this do.
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <cstdint>

namespace vezl::test {

// Reads an opened demuxer to its end and returns how many packets belong to `stream` (every
// stream when -1). With `error`, stores the failure that ended the reading, or 0 at the end of
// the file.
inline int64_t countPackets(AVFormatContext* ctx, int stream = -1, int* error = nullptr)
{
    AVPacket* pkt = av_packet_alloc();
    int64_t count = 0;
    int rc = 0;
    while ((rc = av_read_frame(ctx, pkt)) >= 0) {
        count += stream < 0 || pkt->stream_index == stream;
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    if (error) *error = rc == AVERROR_EOF ? 0 : rc;
    return count;
}

} // namespace vezl::test

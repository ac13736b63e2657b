// decode_bench FILE: decodes every video packet of FILE through SoftwareVideoDecoder (as many
// threads as the process may use, deinterlacing and conversion into NV12/P010 pooled frames,
// nothing displayed) and prints the pictures, the decoder and "transfer: X s" (decoding alone,
// without opening the file).
#include "engine/Decoder/SoftwareVideoDecoder.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: decode_bench FILE\n");
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, argv[1], nullptr, nullptr) < 0 ||
        avformat_find_stream_info(context, nullptr) < 0) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    const int index = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return 1;
    long pictures = 0;
    brisen::SoftwareVideoDecoder decoder;
    decoder.open(context->streams[index], [&](auto frame, auto, auto) { pictures += frame != nullptr; });
    const auto start = std::chrono::steady_clock::now();
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(context, packet) >= 0) {
        if (packet->stream_index == index) decoder.decode(packet);
        av_packet_unref(packet);
    }
    decoder.decode(nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    av_packet_free(&packet);
    decoder.close();
    avformat_close_input(&context);
    std::printf("pictures: %ld\ntransfer: %.3f s\n", pictures, seconds);
    return 0;
}

#pragma once
// Opening fixtures for the decoder tests, and FFmpeg's own command-line decode of a picture to
// compare against.
extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vezl::test {

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

// One opened media file and its best stream of a kind.
class OpenedMedia {
public:
    OpenedMedia(const std::filesystem::path& path, AVMediaType kind)
    {
        AVFormatContext* context = nullptr;
        if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return;
        context_.reset(context);
        if (avformat_find_stream_info(context, nullptr) < 0) return;
        index_ = av_find_best_stream(context, kind, -1, -1, nullptr, 0);
    }
    bool ok() const { return context_ && index_ >= 0; }
    AVStream* stream() const { return context_->streams[index_]; }
    AVFormatContext* context() const { return context_.get(); }

    // Calls `each` with every packet of the stream, in file order.
    void forEachPacket(const std::function<void(AVPacket*)>& each)
    {
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(context_.get(), packet) >= 0) {
            if (packet->stream_index == index_) each(packet);
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }

private:
    std::unique_ptr<AVFormatContext, FormatCloser> context_;
    int index_ = -1;
};

// The first picture of `path` as the ffmpeg command decodes it, converted to `pixelFormat`
// after the filters `filters` (may be empty), as raw bytes.
inline std::string ffmpegFirstFrame(const std::filesystem::path& path, const std::string& pixelFormat,
                                    const std::string& filters = "")
{
    std::string command = "ffmpeg -v error -nostdin -i '" + path.string() + "' -map 0:v:0 -frames:v 1 ";
    if (!filters.empty()) command += "-vf '" + filters + "' ";
    command += "-pix_fmt " + pixelFormat + " -f rawvideo - 2>/dev/null";
    std::string bytes;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) bytes.append(buffer, n);
        ::pclose(pipe);
    }
    return bytes;
}

// Peak signal-to-noise ratio of two 8-bit planes in dB (infinity when equal).
inline double psnr8(const std::uint8_t* a, const std::uint8_t* b, std::size_t count)
{
    double squared = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double d = double(a[i]) - double(b[i]);
        squared += d * d;
    }
    if (squared == 0) return INFINITY;
    return 10 * std::log10(255.0 * 255.0 / (squared / double(count)));
}

} // namespace vezl::test

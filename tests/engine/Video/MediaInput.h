#pragma once

// Opens a local media file with FFmpeg for the remux tests (the "file" protocol only) and reads
// its packets; stands in for the engine's demuxer in these tests.
extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vezl::test {

struct InputFree {
    void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

class MediaInput {
public:
    explicit MediaInput(const std::filesystem::path& path)
    {
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        AVFormatContext* raw = nullptr;
        const int rc = avformat_open_input(&raw, path.c_str(), nullptr, &options);
        av_dict_free(&options);
        if (rc < 0) throw std::runtime_error("cannot open " + path.string());
        ctx_.reset(raw);
        if (avformat_find_stream_info(raw, nullptr) < 0) throw std::runtime_error("no stream info in " + path.string());
    }

    AVFormatContext* ctx() const { return ctx_.get(); }
    AVStream* stream(int index) const { return ctx_->streams[index]; }
    int best(AVMediaType type) const { return av_find_best_stream(ctx_.get(), type, -1, -1, nullptr, 0); }

    int read(AVPacket* packet) { return av_read_frame(ctx_.get(), packet); }

    // Every packet of the file, in file order.
    std::vector<PacketPtr> readAll()
    {
        std::vector<PacketPtr> out;
        for (;;) {
            PacketPtr p(av_packet_alloc());
            if (read(p.get()) < 0) return out;
            out.push_back(std::move(p));
        }
    }

private:
    std::unique_ptr<AVFormatContext, InputFree> ctx_;
};

} // namespace vezl::test

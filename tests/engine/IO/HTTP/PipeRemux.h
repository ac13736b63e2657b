#pragma once
// Header-only (the tests that include it link FFmpeg): media as a server that makes a file
// afresh for each request sends it, and what the tests cut from such files.
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vezl::test {

// `input`'s audio and video re-muxed to `format` ("matroska", "mpegts") as written to a pipe:
// nothing is written back, so no duration and no index, and every call writes the format's
// fresh identifiers (a Matroska segment UID), with `title` as the file's title (a transport
// stream's service name), its clock `offsetSeconds` later than the input's (a channel that
// goes on). Throws when FFmpeg refuses.
inline std::string remuxedAsPipe(const std::filesystem::path& input, const std::string& format,
                                 const std::string& title, double offsetSeconds = 0)
{
    struct Contexts {
        AVFormatContext* in = nullptr;
        AVFormatContext* out = nullptr;
        AVPacket* packet = av_packet_alloc();
        ~Contexts()
        {
            av_packet_free(&packet);
            avformat_close_input(&in);
            if (out) {
                if (out->pb) av_freep(&out->pb->buffer);
                avio_context_free(&out->pb);
                avformat_free_context(out);
            }
        }
    } c;
    const auto check = [&](int rc, const char* what) {
        if (rc < 0) throw std::runtime_error(std::string("remux of ") + input.string() + ": " + what + " failed");
    };
    check(avformat_open_input(&c.in, input.c_str(), nullptr, nullptr), "open");
    check(avformat_find_stream_info(c.in, nullptr), "stream info");
    check(avformat_alloc_output_context2(&c.out, nullptr, format.c_str(), nullptr), "output");
    std::vector<int> map(c.in->nb_streams, -1);
    for (unsigned i = 0; i < c.in->nb_streams; ++i) {
        const AVCodecParameters* par = c.in->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        AVStream* s = avformat_new_stream(c.out, nullptr);
        check(s ? avcodec_parameters_copy(s->codecpar, par) : -1, "stream");
        s->codecpar->codec_tag = 0;
        s->time_base = c.in->streams[i]->time_base;
        map[i] = s->index;
    }
    av_dict_set(&c.out->metadata, "title", title.c_str(), 0);
    std::string bytes;
    const int bufferSize = 32768;
    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
    c.out->pb = avio_alloc_context(
        buffer, bufferSize, 1, &bytes, nullptr,
        [](void* opaque, uint8_t* data, int size) {
            static_cast<std::string*>(opaque)->append(reinterpret_cast<const char*>(data), std::size_t(size));
            return size;
        },
        nullptr);
    check(c.out->pb ? 0 : -1, "pipe");
    check(avformat_write_header(c.out, nullptr), "header");
    while (av_read_frame(c.in, c.packet) >= 0) {
        const int index = map[std::size_t(c.packet->stream_index)];
        if (index >= 0) {
            const AVRational from = c.in->streams[c.packet->stream_index]->time_base;
            const auto offset = int64_t(offsetSeconds / av_q2d(from));
            if (c.packet->pts != AV_NOPTS_VALUE) c.packet->pts += offset;
            if (c.packet->dts != AV_NOPTS_VALUE) c.packet->dts += offset;
            av_packet_rescale_ts(c.packet, from, c.out->streams[index]->time_base);
            c.packet->stream_index = index;
            c.packet->pos = -1;
            check(av_interleaved_write_frame(c.out, c.packet), "write");
        }
        av_packet_unref(c.packet);
    }
    check(av_write_trailer(c.out), "trailer");
    avio_flush(c.out->pb);
    return bytes;
}

// Where the clusters of a Matroska file begin (the offsets of their IDs).
inline std::vector<std::size_t> matroskaClusterStarts(const std::string& bytes)
{
    static const std::string id("\x1F\x43\xB6\x75", 4);
    std::vector<std::size_t> starts;
    for (auto at = bytes.find(id); at != std::string::npos; at = bytes.find(id, at + id.size())) starts.push_back(at);
    return starts;
}

// A live WebM server's answer: the file's header, then its clusters from the `n`-th on.
inline std::string matroskaFromCluster(const std::string& bytes, std::size_t n)
{
    const auto starts = matroskaClusterStarts(bytes);
    if (starts.size() <= n) throw std::runtime_error("the file has no cluster " + std::to_string(n));
    return bytes.substr(0, starts.front()) + bytes.substr(starts[n]);
}

// A transport stream's bytes cut at the packet boundary nearest `fraction` of them.
inline std::pair<std::string, std::string> splitTransportStream(const std::string& bytes, double fraction)
{
    const std::size_t at = std::size_t(double(bytes.size()) * fraction) / 188 * 188;
    return {bytes.substr(0, at), bytes.substr(at)};
}

} // namespace vezl::test

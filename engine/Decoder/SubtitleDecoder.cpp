#include "engine/Decoder/SubtitleDecoder.h"

#include "engine/Decoder/CodecHandles.h"
#include "engine/Demuxer/DemuxerPacket.h"
#include "engine/Demuxer/FFmpegInputKeys.h"
#include "engine/Demuxer/SourceURL.h"
#include "engine/IO/HTTP/AVIOReader.h"
#include "engine/Subtitles/Cues/SubtitleRectText.h"
#include "engine/Subtitles/Cues/UnicodeTrim.h"
#include "platform/Dispatch/WorkerPool.h"
#include "platform/Text/SubtitleBytes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace brisen::SubtitleDecoder {

namespace {

using Kind = SubtitleDecoderError::Kind;

struct InputClose {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;

struct DictFree {
    void operator()(AVDictionary* dict) const { av_dict_free(&dict); }
};

struct ReaderClose {
    void operator()(AVIOReader* reader) const
    {
        reader->close();
        delete reader;
    }
};
using ReaderPtr = std::unique_ptr<AVIOReader, ReaderClose>;

struct SubtitleFree {
    void operator()(AVSubtitle* subtitle) const
    {
        avsubtitle_free(subtitle);
        delete subtitle;
    }
};

struct FileClose {
    void operator()(AVIOContext* context) const { avio_closep(&context); }
};
using FilePtr = std::unique_ptr<AVIOContext, FileClose>;

// A UTF-16 file's text in UTF-8, read by FFmpeg from memory.
struct MemoryText {
    QByteArray bytes;
    qsizetype position = 0;

    static int read(void* opaque, uint8_t* buffer, int size)
    {
        auto* self = static_cast<MemoryText*>(opaque);
        const qsizetype count = std::min<qsizetype>(size, self->bytes.size() - self->position);
        if (count <= 0) return AVERROR_EOF;
        std::memcpy(buffer, self->bytes.constData() + self->position, static_cast<std::size_t>(count));
        self->position += count;
        return static_cast<int>(count);
    }
};

struct MemoryClose {
    void operator()(AVIOContext* context) const
    {
        av_freep(&context->buffer);
        avio_context_free(&context);
    }
};
using MemoryPtr = std::unique_ptr<AVIOContext, MemoryClose>;

// The open input and what it reads through, declared in the order they are built, so each is
// freed after what reads from it.
struct OpenInput {
    ReaderPtr reader;                 // an HTTP source
    FilePtr file;                     // a local file, opened through FFmpeg's "file" protocol
    std::unique_ptr<MemoryText> text; // a UTF-16 file's text in UTF-8
    MemoryPtr memory;                 // reads `text`
    InputPtr input;
    bool wholeText = true; // false when reading a UTF-16 file was cut short
};

AVDictionary* inputOptions(const char* protocols)
{
    AVDictionary* dict = nullptr;
    av_dict_set(&dict, FFmpegInputKeys::kProtocolWhitelist, protocols, 0);
    av_dict_set(&dict, "format_whitelist", kFormatWhitelist, 0);
    return dict;
}

void openWith(AVFormatContext*& context, const char* location, const char* protocols)
{
    AVDictionary* dict = inputOptions(protocols);
    const int rc = avformat_open_input(&context, location, nullptr, &dict);
    av_dict_free(&dict);
    if (rc != 0) throw SubtitleDecoderError(Kind::openFailed, rc);
}

ReaderPtr openHTTP(const std::string& url, const std::map<std::string, std::string>& headers,
                   const plat::CancelToken& cancel, const Options& options, plat::CancelToken::Registration& wake)
{
    auto config = AVIOReader::sidecarConfig(url, headers);
    config.timings = options.readerTimings;
    config.extraCaPem = options.extraCaPem;
    auto reader = std::make_unique<AVIOReader>(config);
    AVIOReader* raw = reader.get();
    wake = cancel.onCancel([raw] { raw->markClosed(); });
    reader->open(); // its error reaches the caller unchanged; the reader is then just dropped
    return ReaderPtr(reader.release());
}

FilePtr openFile(const std::string& path)
{
    AVDictionary* dict = nullptr;
    av_dict_set(&dict, FFmpegInputKeys::kProtocolWhitelist, FFmpegInputKeys::kFileProtocol, 0);
    AVIOContext* context = nullptr;
    const int rc = avio_open2(&context, path.c_str(), AVIO_FLAG_READ, nullptr, &dict);
    av_dict_free(&dict);
    if (rc < 0) throw SubtitleDecoderError(Kind::openFailed, rc);
    return FilePtr(context);
}

// Whether the file is UTF-16 text, with or without a byte-order mark (plat::isUtf16Text).
bool isUtf16File(AVIOContext* source)
{
    unsigned char head[1024] = {};
    const int read = avio_read(source, head, sizeof head);
    const bool utf16 =
        read > 0 && plat::isUtf16Text(QByteArrayView(reinterpret_cast<const char*>(head), qsizetype(read)));
    if (avio_seek(source, 0, SEEK_SET) < 0) throw SubtitleDecoderError(Kind::openFailed, AVERROR(EIO));
    return utf16;
}

// FFmpeg's subtitle demuxers read UTF-16 only in part (not WebVTT, nothing without a mark), so a
// UTF-16 file is read whole, as text, and handed on in UTF-8. A subtitle demuxer reads the whole
// file at its open anyway; a mark, or zero bytes on one side only, which no media file starts
// with, keep other files out of this road.
void readUtf16Text(OpenInput& open, AVIOContext* source, const plat::CancelToken& cancel)
{
    QByteArray bytes;
    std::vector<unsigned char> chunk(64 * 1024);
    for (;;) {
        if (cancel.isCancelled()) {
            open.wholeText = false;
            break;
        }
        const int rc = avio_read(source, chunk.data(), static_cast<int>(chunk.size()));
        if (rc == AVERROR_EOF || rc == 0) break;
        if (rc < 0) {
            open.wholeText = false;
            break;
        }
        bytes.append(reinterpret_cast<const char*>(chunk.data()), rc);
    }
    open.text = std::make_unique<MemoryText>();
    open.text->bytes = plat::decodeSubtitleBytes(bytes).toUtf8();
    constexpr int kBufferSize = 4096;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer) throw SubtitleDecoderError(Kind::openFailed, AVERROR(ENOMEM));
    AVIOContext* memory =
        avio_alloc_context(buffer, kBufferSize, 0, open.text.get(), &MemoryText::read, nullptr, nullptr);
    if (!memory) {
        av_free(buffer);
        throw SubtitleDecoderError(Kind::openFailed, AVERROR(ENOMEM));
    }
    open.memory.reset(memory);
}

OpenInput openInput(const std::string& url, const std::map<std::string, std::string>& headers,
                    const plat::CancelToken& cancel, const Options& options, plat::CancelToken::Registration& wake)
{
    OpenInput out;
    const SourceURL source(url);
    AVIOContext* bytes = nullptr;
    if (source.isHTTP()) {
        out.reader = openHTTP(url, headers, cancel, options, wake);
        bytes = out.reader->context();
    } else {
        if (!source.filePath()) throw SubtitleDecoderError(Kind::openFailed, AVERROR_PROTOCOL_NOT_FOUND);
        out.file = openFile(*source.filePath());
        bytes = out.file.get();
    }
    if (isUtf16File(bytes)) {
        readUtf16Text(out, bytes, cancel);
        bytes = out.memory.get();
    }
    AVFormatContext* context = avformat_alloc_context();
    if (!context) throw SubtitleDecoderError(Kind::openFailed, -1);
    context->pb = bytes;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    openWith(context, nullptr, FFmpegInputKeys::kNoProtocol);
    out.input.reset(context);
    return out;
}

// Text that is not UTF-8 (a Windows Arabic file, mostly) read the way the subtitle services
// read subtitle files; text that is UTF-8 as it stands.
QByteArray asUtf8(QByteArrayView text)
{
    if (text.isValidUtf8()) return text.toByteArray();
    return plat::decodeSubtitleBytes(text.toByteArray()).toUtf8();
}

// A copy of a packet whose text is not UTF-8, holding it in UTF-8; null when the packet's text
// already is UTF-8 (or no copy can be made, and the decoder sees the packet as it is).
DemuxerPacket utf8Copy(const AVPacket& packet)
{
    if (!packet.data || packet.size <= 0) return nullptr;
    const QByteArrayView payload(reinterpret_cast<const char*>(packet.data), packet.size);
    if (payload.isValidUtf8()) return nullptr;
    const QByteArray text = asUtf8(payload);
    DemuxerPacket copy = allocateDemuxerPacket();
    if (!copy || av_new_packet(copy.get(), static_cast<int>(text.size())) < 0 ||
        av_packet_copy_props(copy.get(), &packet) < 0)
        return nullptr;
    std::memcpy(copy->data, text.constData(), static_cast<std::size_t>(text.size()));
    copy->stream_index = packet.stream_index;
    return copy;
}

int subtitleStreamIndex(AVFormatContext* context)
{
    for (unsigned k = 0; k < context->nb_streams; ++k)
        if (context->streams[k]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) return static_cast<int>(k);
    return -1;
}

std::optional<std::string> assHeaderOf(const AVCodecParameters& par)
{
    if (!par.extradata || par.extradata_size < 1) return std::nullopt;
    const QByteArray bytes = asUtf8(QByteArrayView(reinterpret_cast<const char*>(par.extradata), par.extradata_size));
    std::string header;
    for (const char c : bytes)
        if (c != '\0') header += c;
    return header;
}

CodecContextPtr openDecoder(const AVCodecParameters& par)
{
    const AVCodec* codec = avcodec_find_decoder(par.codec_id);
    if (!codec) throw SubtitleDecoderError(Kind::noDecoder);
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) throw SubtitleDecoderError(Kind::codecOpenFailed, -1);
    if (const int rc = avcodec_parameters_to_context(context.get(), &par); rc < 0)
        throw SubtitleDecoderError(Kind::codecOpenFailed, rc);
    if (const int rc = avcodec_open2(context.get(), codec, nullptr); rc < 0)
        throw SubtitleDecoderError(Kind::codecOpenFailed, rc);
    return context;
}

// Turns decoded subtitles into cues, numbering the accepted ones.
class CueCollector {
public:
    explicit CueCollector(bool keepMarkup)
        : keepMarkup_(keepMarkup)
    {
    }

    void take(const AVSubtitle& sub, double offset, double fallbackEnd)
    {
        const double start = sub.start_display_time / 1000.0;
        const double end = sub.end_display_time != 0 ? sub.end_display_time / 1000.0 : fallbackEnd;
        std::string text;
        for (unsigned k = 0; k < sub.num_rects; ++k) {
            const AVSubtitleRect* rect = sub.rects ? sub.rects[k] : nullptr;
            if (!rect) continue;
            if (auto line = lineOf(*rect)) text += (text.empty() ? "" : "\n") + *line;
        }
        text = trimUnicodeWhitespace(text);
        if (text.empty() || !(start + offset < end + offset)) return;
        cues_.push_back(SubtitleCue{nextID_++, start + offset, end + offset, std::move(text)});
    }

    std::vector<SubtitleCue> sorted()
    {
        std::stable_sort(cues_.begin(), cues_.end(),
                         [](const SubtitleCue& a, const SubtitleCue& b) { return a.startTime < b.startTime; });
        return std::move(cues_);
    }

private:
    std::optional<std::string> lineOf(const AVSubtitleRect& rect) const
    {
        if (keepMarkup_) {
            if (rect.ass && rect.ass[0] != '\0') return std::string(rect.ass);
            return std::nullopt;
        }
        if (rect.text) {
            auto trimmed = trimUnicodeWhitespace(rect.text);
            if (!trimmed.empty()) return trimmed;
        }
        if (rect.ass) return SubtitleRectText::plainText(rect.ass);
        return std::nullopt;
    }

    bool keepMarkup_;
    int64_t nextID_ = 0;
    std::vector<SubtitleCue> cues_;
};

// Reads every packet of the stream into the collector. True when the file ended normally.
bool readAll(AVFormatContext* input, AVCodecContext* decoder, int streamIndex, double timeBase, CueCollector& collector,
             const plat::CancelToken& cancel, double& lastOffset)
{
    // An ASS event always carries its end, so its packet's length is the event's, even when it is
    // zero: authoring tools write start == end for lines never meant to show.
    const bool lengthIsExact = decoder->codec_id == AV_CODEC_ID_ASS || decoder->codec_id == AV_CODEC_ID_SSA;
    for (;;) {
        DemuxerPacket packet = allocateDemuxerPacket();
        if (!packet) return false;
        const int rc = av_read_frame(input, packet.get());
        if (rc < 0) return rc == AVERROR_EOF;
        if (packet->stream_index == streamIndex) {
            const DemuxerPacket utf8 = utf8Copy(*packet);
            AVSubtitle sub{};
            int got = 0;
            if (avcodec_decode_subtitle2(decoder, &sub, &got, utf8 ? utf8.get() : packet.get()) >= 0 && got) {
                const double offset = packet->pts == AV_NOPTS_VALUE ? 0.0 : packet->pts * timeBase;
                const double fallback = packet->duration > 0 || (lengthIsExact && packet->duration == 0)
                    ? packet->duration * timeBase
                    : 5.0;
                collector.take(sub, offset, fallback);
                lastOffset = offset;
            }
            if (got) avsubtitle_free(&sub);
        }
        if (cancel.isCancelled()) return false;
    }
}

void drain(AVCodecContext* decoder, CueCollector& collector, const plat::CancelToken& cancel, double lastOffset)
{
    AVPacket* empty = av_packet_alloc();
    if (!empty) return;
    for (;;) {
        AVSubtitle sub{};
        int got = 0;
        if (avcodec_decode_subtitle2(decoder, &sub, &got, empty) < 0 || !got) break;
        collector.take(sub, lastOffset, sub.start_display_time / 1000.0 + 5.0);
        avsubtitle_free(&sub);
        if (cancel.isCancelled()) break;
    }
    av_packet_free(&empty);
}

} // namespace

SyncResult decodeFileSync(const std::string& url, const std::map<std::string, std::string>& httpHeaders,
                          bool preserveASSMarkup, const plat::CancelToken& cancel, const Options& options)
{
    plat::CancelToken::Registration wake;
    OpenInput open = openInput(url, httpHeaders, cancel, options, wake);
    AVFormatContext* input = open.input.get();
    if (const int rc = avformat_find_stream_info(input, nullptr); rc < 0)
        throw SubtitleDecoderError(Kind::openFailed, rc);
    const int index = subtitleStreamIndex(input);
    if (index < 0) throw SubtitleDecoderError(Kind::noSubtitleStream);
    const AVStream* stream = input->streams[index];
    const AVCodecID id = stream->codecpar->codec_id;
    const bool keepMarkup = preserveASSMarkup && (id == AV_CODEC_ID_ASS || id == AV_CODEC_ID_SSA);

    SyncResult out;
    CodecContextPtr decoder = openDecoder(*stream->codecpar);
    if (keepMarkup) out.result.assHeader = assHeaderOf(*stream->codecpar);
    const double timeBase = av_q2d(stream->time_base);
    CueCollector collector(keepMarkup);
    if (!cancel.isCancelled()) {
        double lastOffset = 0;
        out.complete = readAll(input, decoder.get(), index, timeBase, collector, cancel, lastOffset) && open.wholeText;
        if (!cancel.isCancelled()) drain(decoder.get(), collector, cancel, lastOffset);
        if (cancel.isCancelled()) out.complete = false;
    }
    out.result.cues = collector.sorted();
    return out;
}

namespace {

// The decode as a plain callable, so the pool keeps its arguments without a coroutine's lambda.
struct DecodeJob {
    std::string url;
    std::map<std::string, std::string> headers;
    bool preserveASSMarkup;
    plat::CancelToken cancel;
    Options options;
    SyncResult operator()() const { return decodeFileSync(url, headers, preserveASSMarkup, cancel, options); }
};

} // namespace

QCoro::Task<SyncResult> decodeFile(std::string url, std::map<std::string, std::string> httpHeaders,
                                   bool preserveASSMarkup, plat::CancelToken cancel, plat::WorkerPool& pool,
                                   Options options)
{
    return pool.run(
        DecodeJob{std::move(url), std::move(httpHeaders), preserveASSMarkup, std::move(cancel), std::move(options)});
}

} // namespace brisen::SubtitleDecoder

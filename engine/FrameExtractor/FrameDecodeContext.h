#pragma once

#include "engine/Decoder/CodecHandles.h"
#include "engine/Demuxer/Demuxer.h"
#include "engine/FrameExtractor/FrameMode.h"
#include "engine/IO/IOReader.h"

#include <QImage>
#include <QSizeF>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

struct AVStream;

namespace brisen {

struct FrameDecodeTimings {
    double readDeadlineSeconds = 8.0; // an HTTP source stalled this long ends the decode
};

// The decoder behind every still: its own Demuxer over a URL (http(s), a local file, a disc
// image) or a byte source, only the best video stream, software decoding tuned for speed (at
// most two threads, no deblocking, the fast flag, never a hardware surface), a seek, a decode
// forward to a suitable frame, and a conversion to an sRGB still. Frames of PQ or HLG sources
// are tone-mapped first (HDRToneMapper), frames of Dolby Vision sources without a base layer go
// through DolbyVisionStillConverter; when those fail the plain conversion still gives a still.
//
// Times are seconds on the demuxer's timeline, which starts at zero at the container's start
// unless the context is told where it starts (setTimelineStart). The demuxer refuses every nested open the media asks for (playlists and concat lists pointing
// elsewhere open nothing), so a still never reads beyond its source.
//
// Threads: not safe for concurrent use; its frame extractor calls open, decode and close on one
// serial queue. Lifecycle: closed → open() → decodeFrame() any number of times → close() (and
// open() again as often as needed). Destruction closes, then closes the byte source.
class FrameDecodeContext {
public:
    using HeaderMap = std::map<std::string, std::string>;
    using CancelCheck = std::function<bool()>;

    using Timings = FrameDecodeTimings;

    // The name a byte-source context goes by.
    static constexpr const char* kCustomSourceURL = "brisen-custom://frame-extractor";

    FrameDecodeContext(std::string url, HeaderMap httpHeaders, Demuxer::NetworkSettings network = {},
                       Timings timings = {});
    // Takes the reader: it is closed when the context goes.
    FrameDecodeContext(std::shared_ptr<IOReader> reader, std::optional<std::string> formatHint, Timings timings = {});
    ~FrameDecodeContext();
    FrameDecodeContext(const FrameDecodeContext&) = delete;
    FrameDecodeContext& operator=(const FrameDecodeContext&) = delete;

    // Where the timeline of every later open starts on the container's own timeline
    // (microseconds; Demuxer::setTimelineStart): the playing session's, or 0 for media that
    // keeps its own timestamps.
    void setTimelineStart(int64_t microseconds) { timelineStart_ = microseconds; }

    // Opens demuxer and decoder unless open. Throws FrameDecodeError, or the demuxer's and disc
    // readers' open errors unchanged; the context is closed again after any failure.
    void open();
    bool isOpen() const { return isOpen_; }
    // The still at `seconds`: a thumbnail is the first frame the seek lands on, `targetWidth`
    // wide; a snapshot is the first frame at or after the time, its width fitted into `maxSize`.
    // A null image on any failure (not open, read error, end of data before a suitable frame,
    // cancellation seen between packets); the context stays open and usable.
    QImage decodeFrame(double seconds, FrameMode mode, int targetWidth, std::optional<QSizeF> maxSize,
                       const CancelCheck& isCancelled);
    // Frees decoder, scaler and demuxer; idempotent.
    void close();

    const std::string& url() const { return url_; }
    const HeaderMap& httpHeaders() const { return httpHeaders_; }
    bool isHDR() const { return isHDR_; }
    bool isDolbyVisionNoBaseLayer() const { return isDolbyVisionNoBaseLayer_; }
    int videoStreamIndex() const { return videoStreamIndex_; }
    // Bytes the open demuxer's provider fetched so far; 0 without one.
    int64_t bytesFetched() const;

    // Dolby Vision profile 5, or profile 10 with compatibility id 0, from a configuration record.
    static bool isDVNoBaseLayer(const uint8_t* record, std::size_t size);
    static bool isDVNoBaseLayer(const AVStream& stream);
    // The snapshot width for a bound: the frame width scaled by the smaller ratio (never up).
    static int clampedWidth(int frameWidth, int frameHeight, std::optional<QSizeF> maxSize);

private:
    enum class Step { read, receive, take, fail };

    void openDemuxer();
    void chooseVideoStream();
    void openDecoder();
    FramePtr decodeUntilSuitable(int64_t target, FrameMode mode, const CancelCheck& isCancelled);
    Step feedNextPacket(bool& draining);
    Step receive(AVFrame* frame, int64_t target, FrameMode mode, bool draining);
    QImage convert(AVFrame* frame, int width);
    QImage convertPlain(const AVFrame& frame, int targetWidth);
    AVRational dolbyVisionAspect(const AVFrame& frame) const;

    const std::string url_;
    const HeaderMap httpHeaders_;
    std::shared_ptr<IOReader> reader_;
    std::optional<std::string> formatHint_;
    Demuxer::NetworkSettings network_{};
    Timings timings_{};
    std::optional<int64_t> timelineStart_;

    std::unique_ptr<Demuxer> demuxer_;
    CodecContextPtr codec_;
    SwsContextPtr sws_;
    int videoStreamIndex_ = -1;
    AVRational timeBase_{1, 90000};
    AVRational streamSAR_{1, 1};
    bool isOpen_ = false;
    bool isHDR_ = false;
    bool isDolbyVisionNoBaseLayer_ = false;
};

} // namespace brisen

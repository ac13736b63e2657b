#pragma once

#include "engine/IO/AVIOContextPtr.h"
#include "engine/Video/Muxing/FragmentSplitter.h"
#include "engine/Video/Muxing/OutputTimestampSanitizer.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brisen {

// Turns the packets of one producer run into fragmented MP4: one init segment (`ftyp` + `moov`,
// handed to a callback once) and a numbered series of media segments (`moof` + `mdat`), each in
// a staging file of its own inside the session folder. FFmpeg's "mp4" muxer writes through a
// custom write callback into a FragmentSplitter; fragment bytes go straight from FFmpeg's 64 KiB
// buffer to the staging file's descriptor.
//
// Used by one thread at a time (the producer's pump); the callbacks run synchronously on it,
// inside FFmpeg's write calls. The byte counters may be read from other threads.
//
// Staging files are created 0600, exclusively (never over an existing name), without following
// a symbolic link. Where FFmpeg 5.1's muxer will not write what the stream needs (a "dvh1" or
// "dav1" sample entry, the Dolby Vision configuration box), the captured init segment is
// patched before it is handed over (InitSegmentPatcher).
class MP4SegmentMuxer final {
public:
    struct ColorOverride {
        AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
        AVColorTransferCharacteristic trc = AVCOL_TRC_UNSPECIFIED;
        AVColorSpace space = AVCOL_SPC_UNSPECIFIED;
        AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    };

    // Stream-level side data (FFmpeg 5.1 keeps the Dolby Vision record, mastering display and
    // content light level on the stream, not on its codec parameters).
    struct SideData {
        AVPacketSideDataType type;
        std::vector<uint8_t> bytes;
    };

    struct VideoConfig {
        const AVCodecParameters* codecpar = nullptr; // borrowed; copied, never modified
        AVRational timeBase{1, 1};                   // of the packets handed in
        std::optional<std::string> codecTagOverride; // "hvc1", "dvh1", "avc1", "av01", "dav1"
        bool stripDolbyVisionMetadata = false;
        bool rewriteDoviConfigTo81 = false; // wins over stripping
        std::optional<ColorOverride> colorOverride;
        std::optional<std::vector<uint8_t>> extradataOverride;
        std::vector<SideData> sideData; // the input stream's side data
        // Media time (seconds of output) at which presentation begins, for a source whose own
        // edit list cuts pictures before it away: they are still needed to decode the rest.
        // Written as an edit list on every track; 0 writes none.
        double presentationStartSeconds = 0;

        // The config of an input stream: its parameters, time base and side data.
        static VideoConfig fromStream(const AVStream* stream);
    };

    struct AudioConfig {
        const AVCodecParameters* codecpar = nullptr;
        AVRational timeBase{1, 1};
    };

    class MuxerError : public std::runtime_error {
    public:
        enum class Kind {
            allocFailed,
            copyParametersFailed,
            writeHeaderFailed,
            openStagingFileFailed,
            streamCreationFailed,
            avioAllocFailed
        };
        MuxerError(Kind kind, int code);
        Kind kind;
        int code; // FFmpeg code, or errno for openStagingFileFailed, 0 when none
    };

    struct FinishedSegment {
        std::filesystem::path path;
        int64_t bytesWritten = 0;
    };

    using InitHandler = std::function<void(std::vector<uint8_t> initBytes)>;

    static constexpr int kIOBufferSize = 65536;

    // Opens the staging file of the initial index, builds the muxer and writes its header.
    // Throws MuxerError; every failure after the staging file was created removes it again.
    MP4SegmentMuxer(int initialSegmentIndex, std::filesystem::path sessionDir, const VideoConfig& video,
                    const std::optional<AudioConfig>& audio, double maxBufferedFragmentSeconds,
                    InitHandler onInitCaptured);
    ~MP4SegmentMuxer();
    MP4SegmentMuxer(const MP4SegmentMuxer&) = delete;
    MP4SegmentMuxer& operator=(const MP4SegmentMuxer&) = delete;

    // Writes one packet (stream 0 video, 1 audio, timestamps already in the muxer's time bases).
    // FFmpeg takes the packet's data reference; the caller frees the packet structure. Returns
    // FFmpeg's result, or -1 after finalize.
    int writePacket(AVPacket* packet);

    // Ends the current segment and opens the staging file of `nextIndex`. None when nothing was
    // written into it or a write failed (the file is then removed and no next file is opened).
    std::optional<FinishedSegment> cutFragmentForNextSegment(int nextIndex);

    // Ends the stream, closes the last staging file and frees FFmpeg state.
    std::optional<FinishedSegment> finalize();

    // 0 when FFmpeg's "mp4" muxer accepts the stream set, else a negative code. Memory only.
    static int probeWriteHeader(const VideoConfig& video, const std::optional<AudioConfig>& audio);

    AVRational muxerVideoTimeBase() const { return muxerVideoTimeBase_; }
    AVRational muxerAudioTimeBase() const { return muxerAudioTimeBase_; }
    bool isWedged() const { return isWedged_; }
    int currentSegmentIndex() const { return currentSegmentIndex_; }
    int64_t lifetimeFragmentBytes() const { return byteCounter_.lifetimeFragmentBytes.load(); }
    int64_t fragmentCuts() const { return byteCounter_.fragmentCuts.load(); }

    // "staging-<index>-<8 hex>.tmp" inside the folder.
    static std::filesystem::path stagingPath(int segmentIndex, const std::filesystem::path& dir);
    // FFmpeg's MKTAG order; none unless exactly four ASCII characters.
    static std::optional<uint32_t> mkTag(const std::string& fourCC);
    // Ticks of `seconds` in the time base, truncated; 0 for an invalid input.
    static int64_t bufferedFragmentTicks(double seconds, AVRational timeBase);

private:
    struct ByteCounter {
        int fd = -1;
        int64_t bytesWrittenCurrentSegment = 0;
        bool writeFailed = false;
        std::atomic<int64_t> lifetimeFragmentBytes{0};
        std::atomic<int64_t> fragmentCuts{0};
        void write(const uint8_t* bytes, size_t count);
    };
    struct FormatContextFree {
        void operator()(AVFormatContext* ctx) const { avformat_free_context(ctx); }
    };

    static int sinkWrite(void* opaque, uint8_t* buf, int size);
    static void configureStreamsAndWriteHeader(AVFormatContext* ctx, const VideoConfig& video,
                                               const std::optional<AudioConfig>& audio);
    static int openPosix(const std::filesystem::path& path);

    void deliverInit(std::vector<uint8_t> initBytes);
    void flushPendingFragment();
    void flushFragment();
    std::optional<FinishedSegment> takeFinishedSegment();
    void closeDescriptor();
    void releaseFFmpeg();

    int currentSegmentIndex_;
    std::filesystem::path sessionDir_;
    std::filesystem::path currentStagingPath_;
    std::unique_ptr<AVFormatContext, FormatContextFree> formatContext_;
    AVIOContextPtr pb_;
    bool headerWritten_ = false;
    OutputTimestampSanitizer timestampSanitizer_;
    bool moovFlushed_ = false;
    bool audioPacketWritten_ = false;
    bool audioNeedsParsedPacketForMoov_ = false;
    bool isWedged_ = false;
    AVRational muxerVideoTimeBase_{1, 1};
    AVRational muxerAudioTimeBase_{1, 1};
    bool haveAudio_ = false;
    int64_t maxBufferedFragmentTicks_ = 0;
    int64_t fragmentWindowFirstVideoDts_ = AV_NOPTS_VALUE;
    static constexpr int videoOutputStreamIndex = 0;
    static constexpr int audioOutputStreamIndex = 1;
    VideoConfig patchConfig_;
    InitHandler onInitCaptured_;
    ByteCounter byteCounter_;
    FragmentSplitter splitter_;
};

} // namespace brisen

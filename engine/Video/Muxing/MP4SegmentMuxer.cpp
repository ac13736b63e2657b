/*
 * Remuxes one video stream and an optional audio stream into fragmented MP4 with libavformat's mp4
 * muxer, writing through a custom AVIO sink instead of a file. sinkWrite passes every muxer write
 * to a FragmentSplitter. The init segment goes to deliverInit, which patches it before the
 * callback. Fragment bytes go to a ByteCounter that appends them to the current staging file.
 * writePacket sanitizes timestamps and flushes a fragment once buffered video spans the configured
 * time. cutFragmentForNextSegment closes one staging file and opens the next; finalize writes the
 * trailer and releases the muxer.
 */
#include "engine/Video/Muxing/MP4SegmentMuxer.h"

#include "engine/Diagnostics/EngineLog.h"
#include "engine/Video/Bitstream/DolbyVision/DoviConfigRecord.h"
#include "engine/Video/Muxing/InitSegmentPatcher.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mastering_display_metadata.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <random>
#include <system_error>

namespace brisen {

namespace {

// The code is printed as given; for the staging file it is an errno value.
std::string errorText(MP4SegmentMuxer::MuxerError::Kind kind, int code)
{
    using Kind = MP4SegmentMuxer::MuxerError::Kind;
    const std::string c = std::to_string(code);
    switch (kind) {
    case Kind::allocFailed: return "MP4SegmentMuxer: avformat_alloc_output_context2 failed (" + c + ")";
    case Kind::copyParametersFailed: return "MP4SegmentMuxer: avcodec_parameters_copy failed (" + c + ")";
    case Kind::writeHeaderFailed: return "MP4SegmentMuxer: avformat_write_header failed (" + c + ")";
    case Kind::openStagingFileFailed: return "MP4SegmentMuxer: open() staging file failed errno=" + c;
    case Kind::streamCreationFailed: return "MP4SegmentMuxer: avformat_new_stream failed";
    case Kind::avioAllocFailed: return "MP4SegmentMuxer: avio_alloc_context failed";
    }
    // Reached only for a value outside the enum.
    return "MP4SegmentMuxer: error";
}

using Kind = MP4SegmentMuxer::MuxerError::Kind;

// The error_code overload keeps a missing file or a failed removal from throwing.
void removeQuietly(const std::filesystem::path& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// FFmpeg 5.1's mp4 muxer refuses the Dolby Vision sample-entry codes: the stream is written
// under its plain code and the init segment renamed afterwards.
std::string muxableFourCC(const std::string& fourCC)
{
    if (fourCC == "dvh1") return "hvc1";
    if (fourCC == "dav1") return "av01";
    return fourCC;
}

// The side data the output stream carries: the Dolby Vision record rewritten to profile 8.1
// (profile 8, compatibility 1, no enhancement layer) or dropped, as asked.
std::vector<MP4SegmentMuxer::SideData> effectiveSideData(const MP4SegmentMuxer::VideoConfig& video)
{
    std::vector<MP4SegmentMuxer::SideData> out;
    for (const auto& sd : video.sideData) {
        // Side data other than the Dolby Vision record always passes through unchanged.
        if (sd.type != AV_PKT_DATA_DOVI_CONF) {
            out.push_back(sd);
        } else if (video.rewriteDoviConfigTo81) {
            auto copy = sd;
            // FFmpeg 5.1's record is exactly 8 bytes (one per field).
            if (copy.bytes.size() >= 8) {
                // Bytes 2, 7 and 5 hold the profile, compatibility id and enhancement-layer flag,
                // set here to 8, 1 and 0; a record shorter than 8 bytes passes unchanged.
                copy.bytes[2] = 8;
                copy.bytes[7] = 1;
                copy.bytes[5] = 0;
            }
            out.push_back(std::move(copy));
        } else if (!video.stripDolbyVisionMetadata) {
            out.push_back(sd);
        }
    }
    return out;
}

const MP4SegmentMuxer::SideData* findSideData(const std::vector<MP4SegmentMuxer::SideData>& list,
                                              AVPacketSideDataType type)
{
    for (const auto& sd : list)
        if (sd.type == type) return &sd;
    return nullptr;
}

// Writes the low 16 bits of v, high byte first.
void putBe16(std::vector<uint8_t>& out, int64_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void putBe32(std::vector<uint8_t>& out, int64_t v)
{
    putBe16(out, v >> 16);
    putBe16(out, v);
}

// A zero denominator yields 0 instead of dividing; e.g. a primary of 0.708 at 50000 gives 35400.
int64_t scaled(AVRational r, int64_t unit) { return r.den == 0 ? 0 : int64_t(std::llround(av_q2d(r) * double(unit))); }

std::vector<uint8_t> mdcvBox(const std::vector<uint8_t>& bytes)
{
    // Data shorter than the struct yields no box, and an empty result tells deliverInit to skip
    // it.
    if (bytes.size() < sizeof(AVMasteringDisplayMetadata)) return {};
    AVMasteringDisplayMetadata m;
    // Copied into a local struct, so the vector's storage need not be aligned for it.
    std::memcpy(&m, bytes.data(), sizeof m);
    if (!m.has_primaries || !m.has_luminance) return {};
    // 32 bytes: an 8-byte header, 12 for three primaries, 4 for the white point and 8 for the two
    // luminances.
    std::vector<uint8_t> box{0, 0, 0, 32, 'm', 'd', 'c', 'v'};
    // mdcv lists green, blue, red, while the side data stores red, green, blue.
    for (int c : {1, 2, 0}) { // green, blue, red
        putBe16(box, scaled(m.display_primaries[c][0], 50000));
        putBe16(box, scaled(m.display_primaries[c][1], 50000));
    }
    putBe16(box, scaled(m.white_point[0], 50000));
    putBe16(box, scaled(m.white_point[1], 50000));
    // Luminance is in 1/10000 cd/m², e.g. 1000 becomes 10000000.
    putBe32(box, scaled(m.max_luminance, 10000));
    putBe32(box, scaled(m.min_luminance, 10000));
    return box;
}

std::vector<uint8_t> clliBox(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < sizeof(AVContentLightMetadata)) return {};
    AVContentLightMetadata l;
    std::memcpy(&l, bytes.data(), sizeof l);
    // 12 bytes: an 8-byte header plus two 16-bit light levels.
    std::vector<uint8_t> box{0, 0, 0, 12, 'c', 'l', 'l', 'i'};
    putBe16(box, l.MaxCLL);
    putBe16(box, l.MaxFALL);
    return box;
}

void addStreamSideData(AVStream* stream, const std::vector<MP4SegmentMuxer::SideData>& list)
{
    for (const auto& sd : list) {
        // av_stream_add_side_data takes the buffer on success, so it must come from av_malloc; on
        // failure it is freed here.
        auto* buffer = static_cast<uint8_t*>(av_malloc(sd.bytes.size()));
        if (!buffer) continue;
        std::memcpy(buffer, sd.bytes.data(), sd.bytes.size());
        if (av_stream_add_side_data(stream, sd.type, buffer, sd.bytes.size()) < 0) av_free(buffer);
    }
}

void replaceExtradata(AVCodecParameters* par, const std::vector<uint8_t>& bytes)
{
    // Any old extradata is freed first, so a failed allocation leaves the stream with none.
    av_freep(&par->extradata);
    par->extradata_size = 0;
    // FFmpeg expects AV_INPUT_BUFFER_PADDING_SIZE zeroed bytes after extradata.
    auto* buffer = static_cast<uint8_t*>(av_malloc(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!buffer) return;
    std::memcpy(buffer, bytes.data(), bytes.size());
    std::memset(buffer + bytes.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
    par->extradata = buffer;
    par->extradata_size = int(bytes.size());
}

struct DictionaryFree {
    void operator()(AVDictionary* d) const { av_dict_free(&d); }
};

} // namespace

MP4SegmentMuxer::MuxerError::MuxerError(Kind k, int c)
    : std::runtime_error(errorText(k, c))
    , kind(k)
    , code(c)
{
}

// Side data bytes are copied, but codecpar keeps the stream's pointer, so the stream must outlive
// the config.
MP4SegmentMuxer::VideoConfig MP4SegmentMuxer::VideoConfig::fromStream(const AVStream* stream)
{
    VideoConfig config;
    config.codecpar = stream->codecpar;
    config.timeBase = stream->time_base;
    for (int i = 0; i < stream->nb_side_data; ++i) {
        const AVPacketSideData& sd = stream->side_data[i];
        config.sideData.push_back({sd.type, std::vector<uint8_t>(sd.data, sd.data + sd.size)});
    }
    return config;
}

MP4SegmentMuxer::MP4SegmentMuxer(int initialSegmentIndex, std::filesystem::path sessionDir, const VideoConfig& video,
                                 const std::optional<AudioConfig>& audio, double maxBufferedFragmentSeconds,
                                 InitHandler onInitCaptured)
    : currentSegmentIndex_(initialSegmentIndex)
    , sessionDir_(std::move(sessionDir))
    , haveAudio_(audio.has_value())
    , patchConfig_(video)
    , onInitCaptured_(std::move(onInitCaptured))
    , splitter_([this](std::vector<uint8_t> init) { deliverInit(std::move(init)); },
                [this](const uint8_t* bytes, size_t count) { byteCounter_.write(bytes, count); })
{
    // deliverInit checks the same filtered side data that the stream carries.
    patchConfig_.sideData = effectiveSideData(video);
    if (audio) {
        const auto id = audio->codecpar->codec_id;
        // Only AC-3, E-AC-3 and TrueHD hold back the first flush; any other audio leaves the flag
        // false.
        audioNeedsParsedPacketForMoov_ = id == AV_CODEC_ID_AC3 || id == AV_CODEC_ID_EAC3 || id == AV_CODEC_ID_TRUEHD;
    }
    // The staging file opens first, so fail() below can remove it; openPosix throws on its own
    // before anything else exists.
    currentStagingPath_ = stagingPath(initialSegmentIndex, sessionDir_);
    byteCounter_.fd = openPosix(currentStagingPath_);

    // Every constructor failure goes through here: release the muxer, close the fd, delete the
    // file, rethrow. The destructor never runs for a throwing constructor.
    const auto fail = [&](const MuxerError& error) {
        releaseFFmpeg();
        closeDescriptor();
        removeQuietly(currentStagingPath_);
        throw error;
    };
    AVFormatContext* raw = nullptr;
    const int rc = avformat_alloc_output_context2(&raw, nullptr, "mp4", "segment.m4s");
    formatContext_.reset(raw);
    if (rc < 0 || !raw) fail(MuxerError(Kind::allocFailed, rc));
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIOBufferSize));
    if (!buffer) fail(MuxerError(Kind::avioAllocFailed, 0));
    // Write flag 1 with `this` as opaque and only a write callback: no reads and no seeks.
    pb_.reset(avio_alloc_context(buffer, kIOBufferSize, 1, this, nullptr, &MP4SegmentMuxer::sinkWrite, nullptr));
    if (!pb_) {
        // No AVIO context owns the buffer yet, so it is freed by hand.
        av_free(buffer);
        fail(MuxerError(Kind::avioAllocFailed, 0));
    }
    // Marks the output non-seekable, so the muxer never seeks back into bytes the splitter has
    // already passed on.
    pb_->seekable = 0;
    formatContext_->pb = pb_.get();
    // Tells libavformat that pb belongs to the caller, so closing the context leaves pb alone.
    formatContext_->flags |= AVFMT_FLAG_CUSTOM_IO;
    try {
        configureStreamsAndWriteHeader(formatContext_.get(), video, audio);
    } catch (const MuxerError& error) {
        fail(error);
    }
    headerWritten_ = true;
    // Read after the header is written, because avformat_write_header may change stream time
    // bases.
    muxerVideoTimeBase_ = formatContext_->streams[videoOutputStreamIndex]->time_base;
    if (haveAudio_) muxerAudioTimeBase_ = formatContext_->streams[audioOutputStreamIndex]->time_base;
    // E.g. 2 s at a time base of 1/90000 gives 180000 ticks.
    maxBufferedFragmentTicks_ = bufferedFragmentTicks(maxBufferedFragmentSeconds, muxerVideoTimeBase_);
}

MP4SegmentMuxer::~MP4SegmentMuxer()
{
    // The fd is closed before the muxer is released, so bytes flushed during release are skipped;
    // the staging file is kept.
    closeDescriptor();
    releaseFFmpeg();
}

void MP4SegmentMuxer::configureStreamsAndWriteHeader(AVFormatContext* ctx, const VideoConfig& video,
                                                     const std::optional<AudioConfig>& audio)
{
    // Experimental codecs in MP4 (FLAC among them) are accepted.
    ctx->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    AVStream* vs = avformat_new_stream(ctx, nullptr);
    if (!vs) throw MuxerError(Kind::streamCreationFailed, 0);
    if (const int rc = avcodec_parameters_copy(vs->codecpar, video.codecpar); rc < 0)
        throw MuxerError(Kind::copyParametersFailed, rc);
    vs->time_base = video.timeBase;
    // The override applies only when both the requested code and its muxable form are valid
    // four-character codes; the stream gets the muxable one, and deliverInit renames the entry.
    if (video.codecTagOverride)
        if (const auto tag = mkTag(*video.codecTagOverride); tag && mkTag(muxableFourCC(*video.codecTagOverride)))
            vs->codecpar->codec_tag = *mkTag(muxableFourCC(*video.codecTagOverride));
    addStreamSideData(vs, effectiveSideData(video));
    if (video.colorOverride) {
        vs->codecpar->color_primaries = video.colorOverride->primaries;
        vs->codecpar->color_trc = video.colorOverride->trc;
        vs->codecpar->color_space = video.colorOverride->space;
        vs->codecpar->color_range = video.colorOverride->range;
    }
    // The extradata override replaces whatever was copied with the codec parameters.
    if (video.extradataOverride) replaceExtradata(vs->codecpar, *video.extradataOverride);
    if (audio) {
        AVStream* as = avformat_new_stream(ctx, nullptr);
        if (!as) throw MuxerError(Kind::streamCreationFailed, 0);
        if (const int rc = avcodec_parameters_copy(as->codecpar, audio->codecpar); rc < 0)
            throw MuxerError(Kind::copyParametersFailed, rc);
        as->time_base = audio->timeBase;
    }
    AVDictionary* raw = nullptr;
    // frag_custom cuts fragments only on explicit flushes, and delay_moov postpones ftyp and moov
    // until the first flush.
    av_dict_set(&raw, "movflags", "+empty_moov+default_base_moof+frag_custom+delay_moov+frag_discont", 0);
    // The muxer writes no edit list; deliverInit inserts one when a presentation start is set.
    av_dict_set(&raw, "use_editlist", "0", 0);
    // Negative timestamps are passed through unshifted.
    av_dict_set(&raw, "avoid_negative_ts", "disabled", 0);
    std::unique_ptr<AVDictionary, DictionaryFree> options(raw);
    // avformat_write_header replaces opts with the unused entries, so the raw pointer is taken and
    // freed after the call.
    AVDictionary* opts = options.release();
    const int rc = avformat_write_header(ctx, &opts);
    av_dict_free(&opts);
    if (rc < 0) throw MuxerError(Kind::writeHeaderFailed, rc);
}

int MP4SegmentMuxer::sinkWrite(void* opaque, uint8_t* buf, int size)
{
    // A negative return reports the write as failed to AVIO.
    if (size <= 0 || !buf || !opaque) return -1;
    // The splitter runs its callbacks synchronously, so deliverInit and the file writes happen
    // inside this call.
    static_cast<MP4SegmentMuxer*>(opaque)->splitter_.feed(buf, size);
    return size;
}

void MP4SegmentMuxer::ByteCounter::write(const uint8_t* bytes, size_t count)
{
    // After the first failure, later writes are skipped and the counters stop advancing.
    if (writeFailed || fd < 0) return;
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, bytes + done, count - done);
        // A write interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write counts as failure, so the loop cannot spin.
        if (n <= 0) {
            writeFailed = true;
            return;
        }
        done += size_t(n);
    }
    // The counters advance only once the whole slice is written.
    bytesWrittenCurrentSegment += int64_t(count);
    lifetimeFragmentBytes += int64_t(count);
}

void MP4SegmentMuxer::deliverInit(std::vector<uint8_t> init)
{
    const auto& tag = patchConfig_.codecTagOverride;
    // Renames only when the override differs from its muxable code, e.g. an entry written as
    // "hvc1" becomes "dvh1" again.
    if (tag && muxableFourCC(*tag) != *tag) InitSegmentPatcher::renameVideoSampleEntry(init, muxableFourCC(*tag), *tag);
    const auto& sd = patchConfig_.sideData;
    if (const auto* dovi = findSideData(sd, AV_PKT_DATA_DOVI_CONF)) {
        const auto record = dovi::DoviConfigRecord::fromFFmpegRecord(dovi->bytes);
        // Any existing Dolby Vision configuration box prevents appending a second one.
        const bool present = InitSegmentPatcher::videoSampleEntryHasBox(init, "dvcC") ||
            InitSegmentPatcher::videoSampleEntryHasBox(init, "dvvC") ||
            InitSegmentPatcher::videoSampleEntryHasBox(init, "dvwC");
        if (record && !present) InitSegmentPatcher::appendToVideoSampleEntry(init, record->box());
    }
    // Adds a box only when its side data exists and the entry lacks it; a builder returning empty
    // bytes means unusable data.
    const auto appendMissing = [&](AVPacketSideDataType type, const char* box, auto build) {
        const auto* data = findSideData(sd, type);
        if (!data || InitSegmentPatcher::videoSampleEntryHasBox(init, box)) return;
        if (const auto bytes = build(data->bytes); !bytes.empty())
            InitSegmentPatcher::appendToVideoSampleEntry(init, bytes);
    };
    appendMissing(AV_PKT_DATA_MASTERING_DISPLAY_METADATA, "mdcv", mdcvBox);
    appendMissing(AV_PKT_DATA_CONTENT_LIGHT_LEVEL, "clli", clliBox);
    // Only a positive start adds edit lists.
    if (patchConfig_.presentationStartSeconds > 0)
        InitSegmentPatcher::insertPresentationStart(init, patchConfig_.presentationStartSeconds);
    if (onInitCaptured_) onInitCaptured_(std::move(init));
}

int MP4SegmentMuxer::writePacket(AVPacket* packet)
{
    AVFormatContext* ctx = formatContext_.get();
    if (!ctx) return -1;
    // Timestamps are sanitized before the stream and dts checks below use them.
    const auto [pts, dts] = timestampSanitizer_.sanitize(packet->stream_index, packet->pts, packet->dts);
    packet->pts = pts;
    packet->dts = dts;
    // Audio, other streams and video without a dts bypass the fragment timing.
    if (packet->stream_index != videoOutputStreamIndex || dts == AV_NOPTS_VALUE) {
        const bool isAudio = packet->stream_index == audioOutputStreamIndex;
        const int rc = av_interleaved_write_frame(ctx, packet);
        if (isAudio) {
            audioPacketWritten_ = true;
            // The first audio packet of these codecs releases the flush that flushPendingFragment
            // refused while no audio had been written; moovFlushed_ then makes it happen only
            // once.
            if (audioNeedsParsedPacketForMoov_ && !moovFlushed_ && fragmentWindowFirstVideoDts_ != AV_NOPTS_VALUE)
                flushPendingFragment();
        }
        return rc;
    }
    // The first video dts opens the window.
    if (fragmentWindowFirstVideoDts_ == AV_NOPTS_VALUE) {
        fragmentWindowFirstVideoDts_ = dts;
    } else if (maxBufferedFragmentTicks_ > 0 && dts >= fragmentWindowFirstVideoDts_ &&
               dts - fragmentWindowFirstVideoDts_ >= maxBufferedFragmentTicks_) {
        // The flush comes before this packet is written, so the packet starts the next fragment;
        // e.g. with 180000 ticks and a window opened at 0, dts 180000 flushes.
        flushPendingFragment();
        fragmentWindowFirstVideoDts_ = dts;
    }
    return av_interleaved_write_frame(ctx, packet);
}

void MP4SegmentMuxer::flushFragment()
{
    AVFormatContext* ctx = formatContext_.get();
    // A null packet drains the interleaving queue into the muxer.
    av_interleaved_write_frame(ctx, nullptr);
    // With frag_custom, a null frame cuts the fragment.
    av_write_frame(ctx, nullptr);
    // The first flush writes `ftyp` and `moov` only; the fragment needs a second one.
    if (!moovFlushed_) {
        moovFlushed_ = true;
        av_write_frame(ctx, nullptr);
    }
}

void MP4SegmentMuxer::flushPendingFragment()
{
    // Nothing is flushed after release, before the header is written, or without an open staging
    // file.
    if (!formatContext_ || !headerWritten_ || byteCounter_.fd < 0) return;
    // AC-3, E-AC-3 and TrueHD need one parsed packet before the `moov` can describe them.
    if (audioNeedsParsedPacketForMoov_ && !audioPacketWritten_ && !moovFlushed_) return;
    flushFragment();
}

std::optional<MP4SegmentMuxer::FinishedSegment> MP4SegmentMuxer::takeFinishedSegment()
{
    // Snapshot taken before closeDescriptor and the counter reset.
    const FinishedSegment finished{currentStagingPath_, byteCounter_.bytesWrittenCurrentSegment};
    const bool failed = byteCounter_.writeFailed;
    closeDescriptor();
    byteCounter_.bytesWrittenCurrentSegment = 0;
    // An empty or failed segment is discarded, and its file is removed.
    if (finished.bytesWritten == 0 || failed) {
        removeQuietly(finished.path);
        return std::nullopt;
    }
    return finished;
}

std::optional<MP4SegmentMuxer::FinishedSegment> MP4SegmentMuxer::cutFragmentForNextSegment(int nextIndex)
{
    if (!formatContext_ || !headerWritten_ || byteCounter_.fd < 0) return std::nullopt;
    flushFragment();
    // The next video packet opens a new window.
    fragmentWindowFirstVideoDts_ = AV_NOPTS_VALUE;
    auto finished = takeFinishedSegment();
    // An empty or failed segment returns none with no staging file open, so later cuts and flushes
    // return early.
    if (!finished) return std::nullopt;
    byteCounter_.fragmentCuts += 1;
    const auto next = stagingPath(nextIndex, sessionDir_);
    // If opening fails, the muxer is marked wedged but the finished segment is still returned; the
    // fd stays -1, so later writes are skipped.
    try {
        byteCounter_.fd = openPosix(next);
        currentStagingPath_ = next;
        currentSegmentIndex_ = nextIndex;
    } catch (const MuxerError& error) {
        EngineLog::emit("[MP4SegmentMuxer] open next staging file seg-" + std::to_string(nextIndex) +
                            " FAILED: " + error.what(),
                        EngineLog::Category::session);
        isWedged_ = true;
    }
    return finished;
}

std::optional<MP4SegmentMuxer::FinishedSegment> MP4SegmentMuxer::finalize()
{
    std::optional<FinishedSegment> result;
    if (formatContext_ && headerWritten_) {
        // Writes any pending fragment before the trailer.
        av_write_frame(formatContext_.get(), nullptr);
        av_write_trailer(formatContext_.get());
        result = takeFinishedSegment();
    } else {
        // Without a written header, the staging file holds nothing usable.
        closeDescriptor();
        removeQuietly(currentStagingPath_);
    }
    releaseFFmpeg();
    return result;
}

// Runs the same stream setup and header write against an in-memory buffer and returns 0 or a
// negative code, leaving no files behind.
int MP4SegmentMuxer::probeWriteHeader(const VideoConfig& video, const std::optional<AudioConfig>& audio)
{
    AVFormatContext* raw = nullptr;
    if (const int rc = avformat_alloc_output_context2(&raw, nullptr, "mp4", "probe.m4s"); rc < 0 || !raw)
        return rc < 0 ? rc : -1;
    std::unique_ptr<AVFormatContext, FormatContextFree> ctx(raw);
    if (const int rc = avio_open_dyn_buf(&ctx->pb); rc < 0) return rc;
    int result = 0;
    try {
        configureStreamsAndWriteHeader(ctx.get(), video, audio);
    } catch (const MuxerError& error) {
        // Kinds that carry no libav code are reported as -1.
        const bool hasCode = error.kind == Kind::copyParametersFailed || error.kind == Kind::writeHeaderFailed;
        result = hasCode ? error.code : -1;
    }
    uint8_t* bytes = nullptr;
    // The dynamic buffer is closed to get its bytes, which are freed; pb is cleared so the context
    // release does not see the closed buffer.
    avio_close_dyn_buf(ctx->pb, &bytes);
    ctx->pb = nullptr;
    av_free(bytes);
    return result;
}

void MP4SegmentMuxer::closeDescriptor()
{
    if (byteCounter_.fd >= 0) ::close(byteCounter_.fd);
    byteCounter_.fd = -1;
}

void MP4SegmentMuxer::releaseFFmpeg()
{
    // Pushes any buffered AVIO bytes through the splitter, then detaches pb before the context and
    // the AVIO context are freed.
    if (pb_) avio_flush(pb_.get());
    if (formatContext_) formatContext_->pb = nullptr;
    pb_.reset();
    formatContext_.reset();
}

std::filesystem::path MP4SegmentMuxer::stagingPath(int segmentIndex, const std::filesystem::path& dir)
{
    // One generator per thread, seeded once.
    static thread_local std::mt19937 random{std::random_device{}()};
    char suffix[9];
    // Eight hex digits, e.g. a path such as staging-12-0001ABCD.tmp.
    std::snprintf(suffix, sizeof suffix, "%08X", unsigned(random()));
    return dir / ("staging-" + std::to_string(segmentIndex) + "-" + suffix + ".tmp");
}

int MP4SegmentMuxer::openPosix(const std::filesystem::path& path)
{
    if (path.empty()) throw MuxerError(Kind::openStagingFileFailed, EINVAL);
    // Private to the user, never over an existing name, never through a symbolic link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The errno value becomes the error's code.
    if (fd < 0) throw MuxerError(Kind::openStagingFileFailed, errno);
    return fd;
}

std::optional<uint32_t> MP4SegmentMuxer::mkTag(const std::string& fourCC)
{
    // Only four 7-bit characters form a tag.
    if (fourCC.size() != 4) return std::nullopt;
    for (char c : fourCC)
        if (static_cast<unsigned char>(c) > 0x7F) return std::nullopt;
    const auto b = [&](int i) { return uint32_t(static_cast<unsigned char>(fourCC[size_t(i)])); };
    // The first character goes in the lowest byte; e.g. "hvc1" packs 'h' at bits 0 to 7 and '1' at
    // bits 24 to 31.
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

int64_t MP4SegmentMuxer::bufferedFragmentTicks(double seconds, AVRational timeBase)
{
    // A non-positive time base, or non-positive or NaN seconds, gives 0, which turns off
    // time-based flushes in writePacket.
    if (timeBase.num <= 0 || timeBase.den <= 0 || !(seconds > 0)) return 0;
    // Seconds times den over num, truncated; e.g. 2.5 s at 1/1000 gives 2500.
    return int64_t(std::trunc(seconds * double(timeBase.den) / double(timeBase.num)));
}

} // namespace brisen

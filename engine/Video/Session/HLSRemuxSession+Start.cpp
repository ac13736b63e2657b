/*
 * Brings a remux session up from a source URL and returns the playlist URL to give a player.
 * start() runs fixed steps in order, each passing results to later ones through a StartState: open
 * the source, pick and gate the video stream, plan segments on a timeline, configure video, size
 * the segment store, wire callbacks, select audio, settle where presentation begins, anchor the
 * first producer, attach subtitle stores, then build the producer, segment provider and local
 * server. Session fields and core_ are written under restartLock_. sessionEpoch_ is rechecked, so
 * a stop() during start throws notStarted and releases what was opened.
 */
#include "engine/Video/Session/HLSRemuxSession.h"

#include "engine/Demuxer/SourceProber.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Network/HLSLocalServer.h"
#include "engine/Video/Producer/AudioRoute.h"
#include "engine/Video/Session/CapabilityProbe.h"
#include "engine/Video/Bitstream/CodecRoute.h"
#include "engine/Video/Bitstream/HEVCParameterSets.h"
#include "engine/Video/Producer/HLSRemuxSessionError.h"
#include "engine/Video/Producer/ProducerConstruction.h"
#include "engine/Video/Muxing/SegmentCache.h"
#include "engine/Video/Muxing/SegmentCacheRoot.h"
#include "engine/Video/Producer/SegmentPlan.h"
#include "engine/Video/Producer/SessionAudioSelection.h"
#include "engine/Video/Producer/VODTimeline.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace brisen {

namespace {

// Upper bound on the segment store's size; it is also the budget for a VOD session when free space
// can't be read.
constexpr int64_t kMaxRetentionBudget = int64_t(2) << 30; // 2 GiB
// Backward window count given to the SegmentCache built here, next to forwardWindowSegments_.
constexpr int kBackwardWindowSegments = 20;
// Target segment length in seconds inside the live window sizing the provider receives.
constexpr double kLiveTargetSegmentSeconds = 4.0;

// Formats one double through a printf pattern into a 64-byte buffer; snprintf truncates longer
// output.
std::string startFormat(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void logSession(const std::string& line) { EngineLog::emit(line, EngineLog::Category::session); }
void logEngine(const std::string& line) { EngineLog::emit(line, EngineLog::Category::engine); }

const char* startBool(bool value) { return value ? "true" : "false"; }

// Size of the codec extradata plus up to its first 8 bytes in lowercase hex, for the video log
// line. Each byte becomes two digits, high nibble first, so 0xA3 prints as "a3".
std::string extradataHead(const AVCodecParameters* par)
{
    if (!par->extradata || par->extradata_size <= 0) return "none";
    static const char* digits = "0123456789abcdef";
    std::string head = std::to_string(par->extradata_size) + "B head=";
    for (int i = 0; i < std::min(par->extradata_size, 8); ++i) {
        head += digits[par->extradata[i] >> 4];
        head += digits[par->extradata[i] & 15];
    }
    return head;
}

// Free space on the volume that holds root. It walks up to the nearest existing ancestor because
// the segment root may not exist yet. It gives nothing when no ancestor exists or statvfs fails.
std::optional<int64_t> volumeAvailableBytes(const std::filesystem::path& root)
{
    std::error_code ec;
    std::filesystem::path probe = root;
    while (!probe.empty() && !std::filesystem::exists(probe, ec)) probe = probe.parent_path();
    struct statvfs info { };
    if (probe.empty() || statvfs(probe.c_str(), &info) != 0) return std::nullopt;
    // f_bavail counts blocks available to unprivileged users, in units of f_frsize.
    return int64_t(info.f_bavail) * int64_t(info.f_frsize);
}

} // namespace

// Results that one start step hands to the next; it lives only for the duration of start().
struct HLSRemuxSession::StartState {
    uint64_t epoch = 0;
    std::shared_ptr<Demuxer> demuxer;
    int32_t videoIndex = -1;
    AVStream* video = nullptr;
    double durationSeconds = 0;
    VODTimeline timeline;
    std::vector<Segment> plan;
    CodecRoute route;
    std::optional<double> frameRate;
    std::optional<std::vector<uint8_t>> rebuiltExtradata;
    SessionAudioSelection::Result audio;
    std::optional<std::string> audioCodecs;
    std::shared_ptr<HLSSegmentProducer> producer;
    std::string codecs;
    std::shared_ptr<HLSLocalServer> server;
};

std::string HLSRemuxSession::start()
{
    StartState st;
    {
        std::lock_guard guard(restartLock_);
        // A demuxer already in core_ also counts as started.
        if (started_ || core_->demuxer) throw HLSRemuxSessionError::alreadyStarted();
        // A session stopped before its start (the owner gave up on it meanwhile) stays stopped.
        if (sessionEpoch_ != 0) throw HLSRemuxSessionError::notStarted();
        // The epoch captured here is what later steps compare sessionEpoch_ against to notice a
        // stop().
        started_ = true;
        st.epoch = sessionEpoch_;
    }
    openSource(st);
    st.videoIndex = findVideoStream(st);
    checkCodec(st.video);
    planSegments(st);
    configureVideo(st);
    buildCache(st);
    wireConstruction();
    // Audio selection runs after wireConstruction and before settlePresentation, which needs the
    // chosen audio stream to place the timeline's zero.
    st.audio =
        SessionAudioSelection::run(*core_, settings_.companionAudioReader, settings_.audioSourceStreamIndexOverride);
    st.audioCodecs = st.audio.hlsCodecs;
    settlePresentation(st);
    // Stores initialProducerBaseIndex in core_; buildProvider and startServerAndProducer both read
    // it afterwards.
    anchorInitialProducer(st);
    // Subtitle stores are settled before the provider, which takes its subtitle set from them.
    autoAttachSubtitleStores(st);
    buildFirstProducer(st);
    buildProvider(st);
    startServerAndProducer(st);
    return choosePlaylist(st);
}

// --- A. Open -----------------------------------------------------------------------------------

std::shared_ptr<Demuxer> HLSRemuxSession::newDemuxer(const DemuxerOpenProfile& profile) const
{
    // Every demuxer, first or reopened, gets the same network settings. Once the first open has
    // recorded the source timeline start, each later demuxer gets that too.
    auto dem = std::make_shared<Demuxer>();
    dem->setOpenProfile(profile);
    if (environment_.networkSettings) dem->setNetworkSettings(*environment_.networkSettings);
    if (sourceTimelineKnown_.load()) dem->setTimelineStart(sourceTimelineStart_.load());
    return dem;
}

void HLSRemuxSession::openFromURL(Demuxer& dem, bool isLive) const
{
    // http(s) through the HTTP reader, a local file through disc recognition and FFmpeg's file
    // protocol; every other scheme is refused by the demuxer.
    try {
        dem.open(settings_.url, settings_.sourceHTTPHeaders, isLive);
    } catch (const std::exception& e) {
        throw HLSRemuxSessionError::openFailed(e.what());
    }
}

void HLSRemuxSession::openSource(StartState& st)
{
    std::shared_ptr<Demuxer> dem;
    {
        std::lock_guard guard(restartLock_);
        // A demuxer opened ahead of start is taken over, and emptying the slot means it is handed
        // out only once.
        dem = std::exchange(preopenedDemuxer_, nullptr);
    }
    if (!dem) {
        dem = newDemuxer(openProfile_);
        // Each path unregisters the opening demuxer; a failed open also closes it before the error
        // is rethrown.
        registerOpening(dem, st.epoch);
        try {
            openFromURL(*dem, settings_.isLiveSession);
        } catch (...) {
            unregisterReopenDemuxer(dem);
            dem->close();
            throw;
        }
        unregisterReopenDemuxer(dem);
    }
    if (onNetworkPhaseChanged) dem->setOnNetworkPhaseChanged(onNetworkPhaseChanged);
    std::lock_guard guard(restartLock_);
    if (startInterrupted_) dem->interrupt(); // a handed-over source is read no further either
    // A stop() during the open changed the epoch, so the demuxer is closed rather than installed.
    if (sessionEpoch_ != st.epoch) {
        dem->close();
        throw HLSRemuxSessionError::notStarted();
    }
    core_->demuxer = dem;
    st.demuxer = dem;
    // Recorded so that later demuxers from newDemuxer share this timeline start.
    sourceTimelineStart_.store(dem->timelineStart());
    sourceTimelineKnown_.store(true);
}

// --- B. Video stream and codec gate ----------------------------------------------------------

int32_t HLSRemuxSession::findVideoStream(StartState& st) const
{
    AVFormatContext* ctx = st.demuxer->formatContext();
    // av_find_best_stream picks the video stream. A missing context, a negative result, an index
    // past nb_streams or an empty slot all raise noVideoStream.
    const int index = ctx ? av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
    if (!ctx || index < 0 || unsigned(index) >= ctx->nb_streams || !ctx->streams[index])
        throw HLSRemuxSessionError::noVideoStream();
    st.video = ctx->streams[index];
    const AVCodecParameters* par = st.video->codecpar;
    logSession("[HLSRemuxSession] video codecpar: codec=" + std::to_string(int(par->codec_id)) + " " +
               std::to_string(par->width) + "x" + std::to_string(par->height) +
               " profile=" + std::to_string(par->profile) + " level=" + std::to_string(par->level) +
               " fieldOrder=" + std::to_string(int(par->field_order)) + " extradata=" + extradataHead(par));
    return index;
}

void HLSRemuxSession::checkCodec(const AVStream* stream) const
{
    const AVCodecID id = stream->codecpar->codec_id;
    // H.264 and HEVC always pass; AV1 passes only when the capability probe reports it.
    const bool passes =
        id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC || (id == AV_CODEC_ID_AV1 && CapabilityProbe::av1Available());
    if (!passes) throw HLSRemuxSessionError::unsupportedCodec(uint32_t(id));
    const AVRational tb = stream->time_base;
    std::lock_guard guard(restartLock_);
    // Stored only for a positive time base; seekToSegment multiplies a PTS by it to get seconds.
    if (tb.num > 0 && tb.den > 0) core_->sourceVideoTbSeconds = double(tb.num) / double(tb.den);
}

// --- C. Timeline and segment plan -------------------------------------------------------------

void HLSRemuxSession::planSegments(StartState& st)
{
    AVFormatContext* ctx = st.demuxer->formatContext();
    // ctx->duration is in AV_TIME_BASE units (microseconds); an absent or non-positive duration
    // gives 0.
    st.durationSeconds = ctx && ctx->duration > 0 ? double(ctx->duration) / AV_TIME_BASE : 0;
    const int64_t bitrate = ctx ? ctx->bit_rate : 0;
    // Live sessions get no timeline or plan; only the bitrate is recorded.
    if (settings_.isLiveSession) {
        logSession("[HLSRemuxSession] LIVE session: skipping duration guard / prewarm / plan (dem.duration=" +
                   startFormat("%.1f", st.durationSeconds) + "s, producer cuts segments forward)");
        std::lock_guard guard(restartLock_);
        sourceBitrate_ = bitrate;
        return;
    }
    // FFmpeg gives no duration for recordings joined after one whose clock ran later when the
    // last one ends before the first one's start: the joins, once found, give it.
    if (!ctx || (st.durationSeconds <= 0 && !TimestampJoins::mayHoldJoins(ctx)))
        throw HLSRemuxSessionError::zeroDuration();
    // Building the timeline may find the joins. Without a duration, the start goes on only if
    // joins were found.
    VODTimeline timeline = VODTimeline::build(*st.demuxer, st.videoIndex, st.durationSeconds,
                                              timings_.prewarmTimeoutSeconds, timings_.joinScanTimeoutSeconds);
    if (st.durationSeconds <= 0 && !timeline.joins) throw HLSRemuxSessionError::zeroDuration();
    st.plan = timeline.plan;
    st.timeline = std::move(timeline);
    std::lock_guard guard(restartLock_);
    sourceBitrate_ = bitrate;
    storeTimelineLocked(st);
}

// The caller holds restartLock_. This copies the plan and timeline anchors into core_, where
// restarts and seeks read them.
void HLSRemuxSession::storeTimelineLocked(StartState& st)
{
    const AVRational tb = st.video->time_base;
    core_->segmentPlan = st.plan;
    core_->firstKeyframePts = st.timeline.firstKeyframePts;
    core_->presentationStartPts = st.timeline.presentationStartPts;
    core_->joins = st.timeline.joins;
    // First keyframe in seconds: PTS 180000 at 1/90000 gives 2.0 s. It is zero when the
    // denominator is zero.
    firstKeyframeSeconds_ = tb.den != 0 ? double(st.timeline.firstKeyframePts) * tb.num / tb.den : 0;
}

// Once the carried audio is known, the playlist's zero moves to where presentation begins.
void HLSRemuxSession::settlePresentation(StartState& st)
{
    // Nothing moves for live sessions or an empty plan.
    if (settings_.isLiveSession || st.plan.empty()) return;
    int64_t audioStart = AV_NOPTS_VALUE;
    // The audio start counts only when that audio comes from the video's own demuxer. Its ticks
    // are rescaled into the video time base so both compare on one scale.
    if (st.audio.streamIndex >= 0 && st.audio.audioSourceDemuxer == st.demuxer)
        if (const auto start = st.demuxer->streamStartTicks(st.audio.streamIndex))
            audioStart = av_rescale_q(*start, st.demuxer->stream(st.audio.streamIndex)->time_base, st.video->time_base);
    const int64_t k0 = st.plan.front().startPts;
    st.timeline.settlePresentation(st.video->time_base, audioStart);
    st.plan = st.timeline.plan;
    // Compares the first keyframe PTS after settling with the first segment's start from before
    // settling.
    const bool audioLeads = st.timeline.firstKeyframePts < k0;
    {
        std::lock_guard guard(restartLock_);
        storeTimelineLocked(st);
        // The audio stream and its start in seconds are kept for seekToHead.
        if (audioLeads)
            leadingAudioStart_ = std::pair(st.audio.streamIndex, double(audioStart) * av_q2d(st.video->time_base));
    }
    // The demuxer is put back at the head so that reading starts with the leading audio.
    if (audioLeads) seekToHead(*st.demuxer);
}

// Back to the source's first byte where the format can resume reading anywhere: a time seek
// lands on a keyframe of the video, after audio that leads it, and is ambiguous where the
// timestamps jump back. Else to the head on the time line, before the first keyframe.
void HLSRemuxSession::seekToHead(Demuxer& demuxer) const
{
    std::optional<std::pair<int32_t, double>> leadingAudio;
    double seconds;
    {
        std::lock_guard guard(restartLock_);
        leadingAudio = leadingAudioStart_;
        // Both values are read under the lock; the seeks then run without it.
        seconds = VODTimeline::headSeekSeconds(firstKeyframeSeconds_);
    }
    if (demuxer.seekToByte(0)) return;
    // Audio before the first keyframe: its own stream's entry finds where it starts.
    if (leadingAudio && demuxer.seekOnStream(leadingAudio->first, leadingAudio->second)) return;
    // Reached only when the byte seek fails and the leading-audio seek is absent or fails.
    demuxer.seek(seconds);
}

// To a planned segment's start: on joined recordings by the byte position of its keyframe (a
// time there can be found in more than one of them), else by its time.
void HLSRemuxSession::seekToSegment(Demuxer& demuxer, int64_t startPts) const
{
    std::shared_ptr<const TimestampJoins> joins;
    double unit;
    {
        std::lock_guard guard(restartLock_);
        joins = core_->joins;
        unit = core_->sourceVideoTbSeconds;
    }
    // The byte seek is tried only when joins exist and give a position; any failure falls back to
    // the time seek using sourceVideoTbSeconds.
    if (joins)
        if (const auto position = joins->positionOf(startPts);
            position && demuxer.seekToByteReadingOnThere(*position))
            return;
    demuxer.seek(double(startPts) * unit);
}

// --- D./F. Codec route and video configuration ------------------------------------------------

void HLSRemuxSession::configureVideo(StartState& st)
{
    AVCodecParameters* par = st.video->codecpar;
    // The route decides codec tag and Dolby Vision handling from the stream's DOVI config side
    // data and the DV settings.
    st.route = CodecRoute::resolve(par, CodecRoute::doviConfigSideData(st.video), settings_.dvModeAvailable,
                                   settings_.keepDvh1TagWithoutDV);
    const AVRational fr = st.video->avg_frame_rate;
    if (fr.num > 0 && fr.den > 0) st.frameRate = double(fr.num) / double(fr.den);
    // Empty when no rebuild happened; a rebuilt set replaces the extradata in the saved config.
    st.rebuiltExtradata = HEVCParameterSets::rebuildWithInBandParameterSets(*st.demuxer, st.videoIndex, par);
    if (st.rebuiltExtradata)
        logSession("[HLSRemuxSession] rebuilt hvcC with in-band parameter sets: " +
                   std::to_string(par->extradata_size) + " B → " + std::to_string(st.rebuiltExtradata->size()) + " B");
    // VOD reading is returned to the head before the config is saved.
    if (!settings_.isLiveSession) seekToHead(*st.demuxer);

    HLSSegmentProducer::StreamConfig video;
    // The codec parameters are copied, and the copy is kept alive in core_->ownedCodecParams.
    video.codecpar = OwnedCodecParameters::copying(par);
    if (!video.codecpar) throw HLSRemuxSessionError::openFailed("codecpar copy failed");
    video.timeBase = st.video->time_base;
    video.codecTagOverride = st.route.codecTagOverride;
    video.stripDolbyVisionMetadata = st.route.stripDolbyVisionMetadata;
    video.convertP7ToProfile81 = st.route.convertP7ToProfile81;
    video.rewriteDoviConfigTo81 = st.route.rewriteDoviConfigTo81;
    // Profile 5 gets BT.2020 primaries, PQ transfer and BT.2020 non-constant matrix. The source's
    // range is kept, or limited (MPEG) range is used when it is unspecified.
    if (st.route.dvVariant == DVVariant::profile5)
        video.colorOverride = MP4SegmentMuxer::ColorOverride{
            AVCOL_PRI_BT2020, AVCOL_TRC_SMPTE2084, AVCOL_SPC_BT2020_NCL,
            par->color_range != AVCOL_RANGE_UNSPECIFIED ? par->color_range : AVCOL_RANGE_MPEG};
    video.extradataOverride = st.rebuiltExtradata;
    video.sideData = MP4SegmentMuxer::VideoConfig::fromStream(st.video).sideData;

    std::lock_guard guard(restartLock_);
    core_->ownedCodecParams.push_back(video.codecpar);
    core_->videoStreamIndex = st.videoIndex;
    // The saved config is where restart snapshots take their video time base from.
    core_->savedVideoConfig = video;
}

// --- E. Segment store ---------------------------------------------------------------------------

int64_t HLSRemuxSession::retentionBudget(std::optional<int64_t>& available) const
{
    // Free space comes from the injected callback when one is set, else from the volume. Unknown
    // space gives 0 for live and the cap for VOD.
    const auto root = environment_.segmentRoot.value_or(SegmentCacheRoot::defaultPath());
    available = environment_.availableSpaceBytes ? environment_.availableSpaceBytes() : volumeAvailableBytes(root);
    if (!available) return settings_.isLiveSession ? 0 : kMaxRetentionBudget;
    // A quarter of free space, capped: 4 GiB free gives 1 GiB, while 20 GiB free gives the 2 GiB
    // cap.
    return std::min(std::max<int64_t>(*available / 4, 0), kMaxRetentionBudget);
}

void HLSRemuxSession::buildCache(StartState&)
{
    std::optional<int64_t> available;
    const int64_t budget = retentionBudget(available);
    auto cache = std::make_shared<SegmentCache>(forwardWindowSegments_, kBackwardWindowSegments, budget,
                                                environment_.segmentRoot.value_or(SegmentCacheRoot::defaultPath()));
    // Sizes are logged in whole MiB, truncated.
    logSession("[HLSRemuxSession] segment retention budget: " + std::to_string(budget / 1'048'576) +
               " MiB (volumeAvailable=" +
               (available ? std::to_string(*available / 1'048'576) + " MiB" : std::string("unknown")) + ")");
    std::lock_guard guard(restartLock_);
    core_->cache = std::move(cache);
}

// --- G. Initial anchor ---------------------------------------------------------------------------

void HLSRemuxSession::anchorInitialProducer(StartState& st)
{
    int base = 0;
    // Only VOD with a positive start position anchors past index 0.
    if (!settings_.isLiveSession && initialStartSeconds && *initialStartSeconds > 0) {
        base = SegmentPlan::segmentIndexForPlaylistTime(st.plan, *initialStartSeconds);
        logSession("[HLSRemuxSession] initial producer anchored at idx=" + std::to_string(base) +
                   " (startPosition=" + startFormat("%.3f", *initialStartSeconds) + "s)");
    }
    const AVRational fr = st.video->avg_frame_rate;
    const AVRational tb = st.video->time_base;
    int64_t fallback = 40;
    // Fallback video frame duration in time-base ticks. At 24000/1001 fps and 1/90000, that is
    // 90090000 / 24000 = 3753 ticks. It is at least 1, and stays 40 when either rate is unusable.
    if (fr.num > 0 && fr.den > 0 && tb.num > 0 && tb.den > 0)
        fallback = std::max<int64_t>(1, (int64_t(fr.den) * tb.den) / (int64_t(fr.num) * tb.num));
    std::lock_guard guard(restartLock_);
    core_->initialProducerBaseIndex = base;
    core_->videoFallbackDurationPts = fallback;
}

// The session's callbacks and subtitle fields, as every producer is wired from them.
void HLSRemuxSession::wireConstruction()
{
    // The callbacks hold only a weak reference to the session and do nothing once it is gone.
    std::weak_ptr<HLSRemuxSession> weak = weak_from_this();
    std::lock_guard guard(restartLock_);
    core_->playIntentProvider = playIntentProvider;
    core_->currentPlaybackPositionProvider = currentPlaybackPositionProvider;
    core_->closedCaptionObserverForSession = closedCaptionObserverForSession;
    core_->closedCaptionStreamIndexForSession = closedCaptionStreamIndexForSession;
    core_->onFirstHDR10PlusDetected = onFirstHDR10PlusDetected;
    core_->onPlaylistShiftChanged = onPlaylistShiftChanged;
    core_->applyShiftToCueStores = [weak](double shift) {
        if (auto self = weak.lock()) self->applyShiftToCueStores(shift);
    };
    core_->handleLiveTimelineRebase = [weak](int64_t shift, double seam) {
        if (auto self = weak.lock()) self->handleLiveTimelineRebase(shift, seam);
    };
    core_->handlePumpFinished = [weak](const std::shared_ptr<HLSSegmentProducer>& producer,
                                       HLSSegmentProducer::PumpExitReason reason) {
        if (auto self = weak.lock()) self->handlePumpFinished(producer, reason);
    };
    // Caller-given subtitle stores and languages; autoAttachSubtitleStores fills them only when
    // these are empty.
    cueStores_ = nativeSubtitleCueStoresForSession;
    subtitleLanguages_ = nativeSubtitleLanguagesForSession;
    core_->nativeSubtitleSourceStreamIndicesForSession = nativeSubtitleSourceStreamIndicesForSession;
}

// --- I. Native subtitle renditions ---------------------------------------------------------------

void HLSRemuxSession::autoAttachSubtitleStores(StartState& st)
{
    {
        std::lock_guard guard(restartLock_);
        // Nothing attaches when native subtitles are off or stores were already supplied.
        if (!enableNativeSubtitleTrackForSession || !cueStores_.empty()) return;
    }
    if (!subtitleServices.makeCueStore) return;
    std::vector<std::shared_ptr<SessionCueStore>> stores;
    std::vector<std::optional<std::string>> languages;
    std::vector<std::optional<int32_t>> indices;
    std::string langs;
    for (const TrackInfo& track : st.demuxer->subtitleTrackInfos()) {
        // Bitmap subtitles are skipped. Each text track gets its own store, language and source
        // index at matching positions in the three vectors.
        if (SourceProber::isBitmapSubtitleCodec(track.codec)) continue;
        stores.push_back(subtitleServices.makeCueStore());
        languages.push_back(track.language);
        indices.push_back(int32_t(track.id));
        // Tracks with no language appear as "und" in the log.
        langs += std::string(langs.empty() ? "" : ", ") + "\"" + track.language.value_or("und") + "\"";
    }
    if (stores.empty()) return;
    logSession("[HLSRemuxSession] auto-attached " + std::to_string(stores.size()) +
               " native subtitle store(s) for the WebVTT rendition (langs=[" + langs + "])");
    std::lock_guard guard(restartLock_);
    cueStores_ = std::move(stores);
    subtitleLanguages_ = std::move(languages);
    core_->nativeSubtitleSourceStreamIndicesForSession = std::move(indices);
}

// --- J. Producer ----------------------------------------------------------------------------------

void HLSRemuxSession::buildFirstProducer(StartState& st)
{
    const int32_t a = st.audio.streamIndex;
    const AVStream* audioStream =
        a >= 0 && st.audio.audioSourceDemuxer ? st.audio.audioSourceDemuxer->stream(a) : nullptr;
    st.producer = AudioRoute::buildProducerWithAudioCascade(*core_, st.audio.preferBridge, st.audio.streamCopy, a,
                                                            audioStream, st.audioCodecs);
    {
        std::lock_guard guard(restartLock_);
        // The active audio index is kept only if the cascade saved an audio config, else -1.
        core_->activeAudioSourceStreamIndex = core_->savedAudioConfig ? a : -1;
        prepareProducerLocked(st.producer);
        // Checked after prepareProducerLocked but before producer_ is set, so after a stop() the
        // producer is never installed or started.
        if (sessionEpoch_ != st.epoch) throw HLSRemuxSessionError::notStarted();
        producer_ = st.producer;
    }
    // The CODECS attribute joins the video route with the selected audio's codecs, if any.
    st.codecs = st.route.codecsAttribute(st.audioCodecs);
}

// --- K. Provider ----------------------------------------------------------------------------------

void HLSRemuxSession::buildProvider(StartState& st)
{
    HLSSegmentProvider::Attributes attrs;
    attrs.isLive = settings_.isLiveSession;
    attrs.blockingReloadEnabled = liveBlockingReloadEnabled_;
    attrs.liveWindowSizing = LiveWindowSizing{kLiveTargetSegmentSeconds, settings_.dvrWindowSeconds};
    attrs.targetDurationFloorSeconds = liveTargetDurationFloorSeconds_;
    attrs.codecsString = st.codecs;
    attrs.supplementalCodecsString = st.route.supplementalCodecs;
    attrs.width = st.video->codecpar->width;
    attrs.height = st.video->codecpar->height;
    attrs.videoRange = st.route.videoRange;
    attrs.frameRate = st.frameRate;
    attrs.nativeSubtitleWholeProgram = nativeSubtitleWholeProgram;

    std::weak_ptr<HLSRemuxSession> weak = weak_from_this();
    VideoSegmentProvider::Session hooks;
    // This lock is held to the end of the function, across the provider's construction and
    // providerSubtitlesLocked.
    std::lock_guard guard(restartLock_);
    attrs.sourceBitrate = sourceBitrate_;
    hooks.initialRestartIndex = core_->initialProducerBaseIndex;
    // Restart hooks exist only for VOD; the provider gets none for live sessions.
    if (!settings_.isLiveSession) {
        hooks.restartHandler = [weak](int64_t index) {
            // Restarts asked for by the provider are not authoritative.
            if (auto self = weak.lock()) self->requestRestart(int(index), false);
        };
        hooks.restartActivity = [weak] {
            auto self = weak.lock();
            return self && self->restartInFlight();
        };
        hooks.activeProducerBase = [weak]() -> std::optional<int64_t> {
            auto self = weak.lock();
            if (!self) return std::nullopt;
            std::lock_guard inner(self->restartLock_);
            return self->producer_ ? std::optional<int64_t>(self->producer_->baseIndex()) : std::nullopt;
        };
        hooks.producerEnded = [weak] {
            auto self = weak.lock();
            if (!self) return false;
            std::lock_guard inner(self->restartLock_);
            // While a restart is in flight the producer never counts as ended.
            if (self->restartCoalescer_.inFlight) return false;
            return !self->producer_ || self->producer_->didFinish();
        };
    }
    provider_ = std::make_shared<VideoSegmentProvider>(core_->cache, st.plan, attrs, std::move(hooks),
                                                       providerSubtitlesLocked(), timings_.provider);
    // For live sessions, finalized segments reach the provider through the producer callback,
    // which holds the provider weakly.
    if (settings_.isLiveSession) wireLiveAppend(st.producer, provider_);
    logEngine(preparedLine(st));
}

// The caller holds restartLock_ for cueStores_ and subtitleLanguages_.
VideoSegmentProvider::Subtitles HLSRemuxSession::providerSubtitlesLocked()
{
    VideoSegmentProvider::Subtitles subs;
    for (const auto& store : cueStores_) subs.stores.push_back(store);
    subs.languages = subtitleLanguages_;
    subs.renditionInfos = nativeSubtitleRenditionInfosForSession;
    subs.defaultOrdinal = nativeSubtitleDefaultOrdinal;
    subs.stripASSMarkupInVTT = preserveASSMarkupForSubtitleTap;
    std::weak_ptr<HLSRemuxSession> weak = weak_from_this();
    subs.currentShiftSeconds = [weak] {
        auto self = weak.lock();
        // The shift is the playlist shift plus the subtitle stream's start offset, or 0 once the
        // session is gone.
        return self ? self->playlistShiftSeconds() + self->subtitleStreamStartSeconds : 0.0;
    };
    subs.vttBody = subtitleServices.vttBody;
    subs.vttSegment = subtitleServices.vttSegment;
    subs.plainTextFromASS = subtitleServices.plainTextFromASS;
    return subs;
}

void HLSRemuxSession::wireLiveAppend(const std::shared_ptr<HLSSegmentProducer>& producer,
                                     const std::shared_ptr<VideoSegmentProvider>& provider)
{
    std::weak_ptr<VideoSegmentProvider> weakProvider = provider;
    producer->onLiveSegmentFinalized = [weakProvider](int index, double duration, double start, bool discontinuous) {
        if (auto p = weakProvider.lock()) p->appendLiveSegment(index, start, duration, discontinuous);
    };
}

std::string HLSRemuxSession::preparedLine(const StartState& st) const
{
    std::string line = "[HLSRemuxSession] prepared: codec=" + st.codecs;
    if (st.route.supplementalCodecs) line += " supplemental=" + *st.route.supplementalCodecs;
    line += " resolution=" + std::to_string(st.video->codecpar->width) + "x" +
        std::to_string(st.video->codecpar->height) +
        " fps=" + (st.frameRate ? startFormat("%.3f", *st.frameRate) : std::string("nil")) +
        " range=" + std::string(toRaw(st.route.videoRange)) + " DV=" + std::string(toString(st.route.dvVariant)) +
        " segments=" + std::to_string(st.plan.size()) + " duration=" + startFormat("%.1f", st.durationSeconds) + "s";
    return line;
}

// --- L. Server and first producer -----------------------------------------------------------------

void HLSRemuxSession::startServerAndProducer(StartState& st)
{
    std::shared_ptr<VideoSegmentProvider> provider;
    {
        std::lock_guard guard(restartLock_);
        provider = provider_;
    }
    // The server starts before the epoch check, so a stop() in the meantime is answered by
    // stopping it here.
    auto server = HLSLocalServer::create(provider, std::nullopt, timings_.server, environment_.scheduler);
    server->start();
    int base = 0;
    {
        std::lock_guard guard(restartLock_);
        if (sessionEpoch_ != st.epoch) {
            server->stop();
            throw HLSRemuxSessionError::notStarted();
        }
        server_ = server;
        base = core_->initialProducerBaseIndex;
    }
    st.server = server;
    // For a nonzero anchor inside the plan, the demuxer is moved to that segment before the
    // producer first reads.
    if (base > 0 && size_t(base) < st.plan.size()) seekToSegment(*st.demuxer, st.plan[size_t(base)].startPts);
    // The first producer starts last, after the server is running and recorded in server_.
    st.producer->start();
}

// --- M. Playlist choice ----------------------------------------------------------------------------

std::string HLSRemuxSession::choosePlaylist(const StartState& st)
{
    bool hasNativeSubs;
    {
        std::lock_guard guard(restartLock_);
        hasNativeSubs = enableNativeSubtitleTrackForSession && !cueStores_.empty();
    }
    // Keeping the dvh1 tag counts as DV mode both for the playlist choice and for the HDR flag in
    // the log.
    const bool effectiveDvMode = settings_.dvModeAvailable || settings_.keepDvh1TagWithoutDV;
    const bool useMaster = resolveUseMasterPlaylist(st.route.videoRange, effectiveDvMode, settings_.panelIsInHDRMode,
                                                    settings_.displaySupportsHDR, hasNativeSubs, true);
    const auto url = useMaster ? st.server->playlistURL() : st.server->mediaPlaylistURL();
    // Without a URL the session is stopped before the error is thrown, so the server and producer
    // don't keep running.
    if (!url) {
        stop();
        throw HLSRemuxSessionError::openFailed("server URL not ready");
    }
    {
        std::lock_guard guard(restartLock_);
        servingMasterPlaylist_ = useMaster;
    }
    const bool sourceIsHDR = st.route.videoRange != HLSVideoRange::sdr || effectiveDvMode;
    logEngine("[HLSRemuxSession] serving on " + *url + " (dvModeAvailable=" + startBool(settings_.dvModeAvailable) +
              " effectiveDvMode=" + startBool(effectiveDvMode) + " panelIsHDR=" +
              startBool(settings_.panelIsInHDRMode) + " displaySupportsHDR=" + startBool(settings_.displaySupportsHDR) +
              " matchContent=" + startBool(settings_.matchContentEnabled) + " sourceIsHDR=" + startBool(sourceIsHDR) +
              " useMaster=" + startBool(useMaster) + " videoRange=" + std::string(toRaw(st.route.videoRange)) +
              " dvVariant=" + std::string(toString(st.route.dvVariant)) + ")");
    return *url;
}

} // namespace brisen

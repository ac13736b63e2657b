// The load road: stop the old session, publish a loading session, open the source off the main
// thread, publish what it holds, choose the audio stream and hand over to the backend dispatch.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Facade/BrisenEngine.h"
#include "engine/Facade/BrisenEngineDispatchInput.h"

#include "engine/Demuxer/SourceProber.h"
#include "engine/Demuxer/SourceURL.h"
#include "engine/Demuxer/TrackChooser.h"
#include "engine/Disc/DiscRecognitionCache.h"
#include "engine/IO/HTTP/AVIOReader.h"
#include "engine/Support/ExceptionText.h"
#include "engine/Support/NumberText.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/WorkerPool.h"
#include "platform/Log/UrlRedaction.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace brisen {

namespace {

// Published as the error state when a custom source fails to open.
constexpr const char* kCustomProbeFailed = "Failed to load: custom source probe failed";
// Published when a live source fails to open.
constexpr const char* kLiveUnavailable = "Live source unavailable";

std::string formatName(VideoFormat format)
{
    switch (format) {
    case VideoFormat::sdr: return "sdr";
    case VideoFormat::hdr10: return "hdr10";
    case VideoFormat::hdr10Plus: return "hdr10Plus";
    case VideoFormat::dolbyVision: return "dolbyVision";
    case VideoFormat::hlg: return "hlg";
    }
    // Reached only for a value outside the named cases, which is reported as "sdr".
    return "sdr";
}

// Runs on an open worker: sets the load's profile and opens whatever the source is.
void openSource(Demuxer& demuxer, const MediaSource& source, const LoadOptions& options, std::optional<int> discTitleID)
{
    // The same profile is stored on the demuxer and passed to `open`.
    const auto profile = DemuxerOpenProfile::forLoad(options.probesize, options.maxAnalyzeDuration);
    demuxer.setOpenProfile(profile);
    std::optional<int64_t> titleID;
    if (discTitleID) titleID = *discTitleID;
    if (const auto* custom = source.asCustom()) {
        demuxer.open(custom->reader, custom->formatHint, profile, options.isLive, titleID);
        return;
    }
    // http(s) through the HTTP reader, a file URL or path through disc recognition, anything
    // else refused with a clear error.
    demuxer.open(source.asUrl()->url, options.httpHeaders, options.isLive, titleID);
}

// Whether the source's bytes can be counted (and so sampled) before they are read.
bool sizeKnown(const Demuxer& demuxer)
{
    // `avio_size` returns a negative value when the size is unknown. A missing context or IO
    // context also counts as unknown.
    const AVFormatContext* context = demuxer.formatContext();
    return context && context->pb && avio_size(context->pb) > 0;
}

} // namespace

// The demuxer's format, tracks and streams, read right after a successful open.
void BrisenEngine::inspectOpenedSource(const Demuxer& demuxer, DispatchInput& in)
{
    AVFormatContext* context = demuxer.formatContext();
    const int video = SourceProber::bestVideoStreamIndex(demuxer);
    // The index is checked alongside the stream because `bestVideoStreamIndex` can be negative.
    if (const AVStream* stream = demuxer.stream(video); stream && video >= 0) {
        in.videoStreamPresent = true;
        in.sourceFormat = SourceProber::detectVideoFormat(stream);
        in.frameRate = SourceProber::detectFrameRate(stream).value_or(0.0);
        in.dvProfile = SourceProber::dvProfile(stream);
        in.videoCodecID = static_cast<int32_t>(stream->codecpar->codec_id);
        // Dolby Vision is handled as SDR for the effective format; the source format keeps DV.
        in.effectiveFormat = in.sourceFormat == VideoFormat::dolbyVision ? VideoFormat::sdr : in.sourceFormat;
    }
    in.audioTracks = demuxer.audioTrackInfos();
    in.subtitleTracks = demuxer.subtitleTrackInfos();
    // `av_find_best_stream` returns negative error codes. Every negative result, and a missing
    // context, is normalised to -1.
    in.bestAudioStream = context ? av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
    if (in.bestAudioStream < 0) in.bestAudioStream = -1;
}

QCoro::Task<std::optional<SourceProbe>> BrisenEngine::load(std::string url, std::optional<double> startPosition,
                                                           LoadOptions options,
                                                           std::optional<int32_t> audioSourceStreamIndex,
                                                           std::optional<int> discTitleID)
{
    return loadSource(MediaSource::url(std::move(url)), startPosition, std::move(options), audioSourceStreamIndex,
                      discTitleID);
}

QCoro::Task<std::optional<SourceProbe>> BrisenEngine::load(MediaSource source, std::optional<double> startPosition,
                                                           LoadOptions options,
                                                           std::optional<int32_t> audioSourceStreamIndex,
                                                           std::optional<int> discTitleID)
{
    return loadSource(std::move(source), startPosition, std::move(options), audioSourceStreamIndex, discTitleID);
}

// Throws a cancellation when a newer load has advanced the generation, so a superseded load
// unwinds from whatever point calls this.
void BrisenEngine::checkLoadCurrent(std::uint64_t generation)
{
    if (generation == m_loadGeneration) return;
    log("load superseded (gen " + std::to_string(generation) + " -> " + std::to_string(m_loadGeneration) +
        "); unwinding");
    throw plat::CancellationError();
}

QCoro::Task<std::optional<SourceProbe>>
BrisenEngine::loadSource(MediaSource source, std::optional<double> startPosition, LoadOptions options,
                         std::optional<int32_t> audioSourceStreamIndex, std::optional<int> discTitleID)
{
    stopInternal(false, m_playbackBackend.value() == PlaybackBackend::native, false);
    DiscRecognitionCache::clear();
    // The generation is taken after the stop. The load's later checks compare `m_loadGeneration`
    // against this value to detect a newer load.
    const std::uint64_t generation = m_loadGeneration;
    recordSource(source, options);
    publishLoadingSession(options);
    const SessionStartScope starting(*this, generation);

    // Remote HLS skips the local open and probe, so it returns no probe.
    if (options.nativeRemoteHLS) {
        co_await loadRemoteHLSSession(source, options);
        co_return std::nullopt;
    }

    DispatchInput in;
    in.displayURL = source.displayURL();
    in.generation = generation;
    in.startPosition = startPosition;
    in.options = options;
    co_await openSourceForLoad(in, source, discTitleID);
    // Runs even when the open failed; a failed open publishes empty metadata, titles and chapters.
    publishSourceDescription(in, *in.demuxer, options);
    if (in.openSucceeded) in.probe = SourceProber::makeSourceProbe(*in.demuxer, in.displayURL);
    // A source treated as lengthless must meet three conditions. The caller did not ask for live,
    // the probe reports it as live, and its size is unknown.
    if (!in.options.isLive && in.probe && in.probe->isLive && !sizeKnown(*in.demuxer)) {
        // Nothing can be planned or measured before it is read: an endless broadcast, or a file
        // whose server tells neither its size nor serves ranges of it. It plays from where it is
        // read; the loaded options stay the caller's, so a reload finds the same again.
        log("source has no duration; playing it as live, read once to its end");
        in.lengthless = true;
        // Its reader takes the live road from here, before playback reads a byte: a dropped
        // connection is reconnected, and a source gone for good ends in an error the user sees.
        if (const auto reader = std::dynamic_pointer_cast<AVIOReader>(in.demuxer->avioProvider()))
            reader->readStreamAsLive();
        // Only this load's copy of the options changes. The options recorded by `recordSource`
        // keep `isLive` as the caller gave it.
        in.options.isLive = true;
        // A start position means nothing for a stream read once from where it is, so it is
        // dropped.
        in.startPosition.reset();
        republishLiveSession();
    }
    chooseLoadAudio(in, audioSourceStreamIndex);
    logLoad(in);

    auto probe = co_await dispatchBackend(std::move(in));
    co_return probe;
}

// A cancellation is rethrown as a fresh `CancellationError`. Any other exception publishes a load
// failure, only while the engine lives, and then propagates unchanged.
QCoro::Task<void> BrisenEngine::loadRemoteHLSSession(const MediaSource& source, const LoadOptions& options)
{
    QPointer<BrisenEngine> self(this);
    try {
        co_await loadRemoteHLS(source.displayURL(), options);
        // Diagnostics start only when the engine survived the remote load.
        if (self) startSessionDiagnostics(false);
    } catch (const plat::CancellationError&) {
        throw plat::CancellationError();
    } catch (const std::exception& e) {
        if (self) publishLoadFailure(std::string("Failed to load: ") + e.what());
        throw;
    }
}

QCoro::Task<void> BrisenEngine::openSourceForLoad(DispatchInput& in, const MediaSource& source,
                                                  std::optional<int> discTitleID)
{
    QPointer<BrisenEngine> self(this);
    in.demuxer = std::make_shared<Demuxer>();
    in.demuxer->setNetworkSettings(m_env.networkSettings);
    // Recorded as the in-flight probe demuxer while the open runs on the pool.
    m_inFlightProbeDemuxer = in.demuxer;

    // The open blocks for the whole network or file open: it runs on the engine's open pool,
    // and only the next teardown (which interrupts the demuxer) cuts it short.
    auto pool = m_openPool;
    auto closePool = m_closePool;
    std::exception_ptr openError;
    // Named, not a temporary of the co_await expression: g++ 12 destroys such temporaries twice.
    std::function<void()> open = [demuxer = in.demuxer, source, options = in.options, discTitleID] {
        openSource(*demuxer, source, options, discTitleID);
    };
    try {
        // A failed open is kept in `openError` rather than thrown here. That way the generation
        // and engine checks below run first.
        co_await pool->run(std::move(open));
    } catch (...) {
        openError = std::current_exception();
    }
    // The engine was destroyed during the open. The demuxer is closed on the close pool, and the
    // load unwinds as cancelled.
    if (!self) {
        closePool->async([demuxer = in.demuxer] { demuxer->close(); });
        throw plat::CancellationError();
    }
    in.openSucceeded = !openError;
    if (in.openSucceeded)
        inspectOpenedSource(*in.demuxer, in);
    else
        log("probe failed (" + exceptionText(openError) + "); proceeding without criteria");

    // A newer load started during the open. The demuxer is interrupted, closed only if it had
    // opened, and dropped from the in-flight slot, and then the load throws.
    if (m_loadGeneration != in.generation) {
        in.demuxer->interrupt();
        if (in.openSucceeded) closeDemuxerDetached(in.demuxer);
        clearInFlightProbeDemuxer(in.demuxer);
        checkLoadCurrent(in.generation);
    }
    // A failed open either continues without probe data or throws, as `refuseUnopenedSource`
    // decides.
    if (!in.openSucceeded) refuseUnopenedSource(source, in, openError);
}

// Returns without throwing only for a non-custom, non-live source whose URL is http(s) or a file,
// so the load goes on without criteria. A custom source is checked first, then an unsupported
// scheme, which rethrows the open's own error. Otherwise it is a failed live source.
void BrisenEngine::refuseUnopenedSource(const MediaSource& source, const DispatchInput& in,
                                        const std::exception_ptr& openError)
{
    const auto* url = source.asUrl();
    // Only URL sources can have an unsupported scheme; a custom source never counts as one.
    const bool unsupportedScheme = url && !SourceURL(url->url).isHTTP() && !SourceURL(url->url).filePath();
    if (!source.isCustom() && !in.options.isLive && !unsupportedScheme) return;
    clearInFlightProbeDemuxer(in.demuxer);
    if (source.isCustom()) {
        publishLoadFailure(kCustomProbeFailed);
        throw DemuxerError::openFailed(-1, "custom source probe failed");
    }
    if (unsupportedScheme) {
        // Only http(s) and local files are opened; say so instead of trying again.
        publishLoadFailure("Failed to load: " + exceptionText(openError));
        std::rethrow_exception(openError);
    }
    publishLoadFailure(kLiveUnavailable);
    throw DemuxerError::openFailed(-5, "live source unavailable");
}

void BrisenEngine::chooseLoadAudio(DispatchInput& in, std::optional<int32_t> requestedIndex)
{
    // The track list, the caller's request and the preferred languages decide the index.
    in.chosenAudioIndex =
        TrackChooser::selectAudioIndex(in.audioTracks, requestedIndex, in.options.preferredAudioLanguages);
    // After a failed open there is no track list to choose from, so the caller's requested index
    // is used as given.
    if (!in.chosenAudioIndex && !in.openSucceeded && requestedIndex) in.chosenAudioIndex = requestedIndex;
    if (in.chosenAudioIndex) in.bestAudioStream = *in.chosenAudioIndex;
    // A best stream of -1 publishes no active audio track.
    m_activeAudioTrackIndex = in.bestAudioStream >= 0 ? std::optional<int>(in.bestAudioStream) : std::nullopt;
}

void BrisenEngine::logLoad(const DispatchInput& in)
{
    // If the rate cannot be snapped, the log shows "n/a".
    const auto snapped = SourceProber::snapFrameRate(in.frameRate);
    log("load url=" + plat::redactUrl(in.displayURL) + " source-format=" + formatName(in.sourceFormat) +
        " effective-format=" + formatName(in.effectiveFormat) +
        " rate=" + (snapped ? numberText("%.3f", *snapped) : std::string("n/a")));
}

void BrisenEngine::recordSource(const MediaSource& source, const LoadOptions& options)
{
    // Custom sources keep their reader and format hint, which later feed frame extractors. A URL
    // source clears both.
    if (const auto* custom = source.asCustom()) {
        m_isCustomSource = true;
        m_customReader = custom->reader;
        m_customFormatHint = custom->formatHint;
    } else {
        m_isCustomSource = false;
        m_customReader.reset();
        m_customFormatHint.reset();
    }
    m_loadedURL = source.displayURL();
    m_loadedOptions = options;
}

// Resets everything the previous session published before this load publishes its own. A live load
// gets a window with edge and playhead at 0. Native remote HLS uses the largest double as its
// window length; other live loads use the DVR window, checked first.
void BrisenEngine::publishLoadingSession(const LoadOptions& options)
{
    m_isLive = options.isLive;
    if (options.isLive) {
        const auto window = options.nativeRemoteHLS ? std::optional<double>(std::numeric_limits<double>::max())
                                                    : usableDvrWindow(options.dvrWindowSeconds);
        m_liveWindow = LiveWindow{window, 0, 0};
    } else {
        m_liveWindow.reset();
    }
    setState(PlaybackState::loading());
    setBuffering(false);
    setReaderStall(ReaderNetworkPhase::flowing);
    // The length goes first: whoever reads it when the clock goes back reads this load's.
    m_duration = 0.0;
    m_clock.currentTime = 0.0;
    m_clock.bufferedPosition = 0.0;
    m_nativeClockSeconds = 0;
    m_clock.progress = 0.0f;
    m_audioTracks = std::vector<TrackInfo>{};
    m_subtitleTracks = std::vector<TrackInfo>{};
    resetSubtitlesForLoad();
    m_stallRecoveryWindowUntil = plat::Clock::TimePoint{};
    m_stallRecoveryReasserts = 0;
    m_stallReengageTask.cancel();
    m_stallReengageTask = {};
    m_itemDeathConfirmTask.cancel();
    m_itemDeathConfirmTask = {};
    m_itemDeathReviveGate = ItemDeathReviveGate{};
    m_masterFallbackUsed = false;
    clearPendingRecoverySeek();
    m_nativeSubtitleTrackTable.clear();
    m_nativeSubtitleReapplyOrdinal.reset();
    m_nativeSubtitleTracks = std::vector<NativeSubtitleTrack>{};
    m_nativeSubtitleReaderURL.reset();
    // A default left from an earlier session must not choose this one's rendition.
    m_nativeSubtitleDefaultOrdinal = 0;
    m_metadata = std::nullopt;
    m_fontAttachments.clear();
    m_discTitles = std::vector<TitleInfo>{};
    m_selectedDiscTitle = std::nullopt;
    m_discChapters = std::vector<ChapterInfo>{};
    m_videoFormat = VideoFormat::sdr;
    m_sourceVideoFormat = VideoFormat::sdr;
    m_sourceDVProfile = std::nullopt;
    m_sourceVideoWidth = 0;
    m_sourceVideoHeight = 0;
}

void BrisenEngine::publishSourceDescription(const DispatchInput& in, const Demuxer& demuxer, const LoadOptions& options)
{
    // A custom source without a provider counts as seekable.
    const auto provider = demuxer.avioProvider();
    m_customSourceIsSeekable = m_isCustomSource && (!provider || provider->isSeekable());
    if (in.openSucceeded) {
        // Dimensions and codec come only from a successful open that found a video stream.
        // Otherwise the zeroed values from the loading session remain.
        if (const AVStream* video = demuxer.stream(SourceProber::bestVideoStreamIndex(demuxer))) {
            m_sourceVideoWidth = video->codecpar->width;
            m_sourceVideoHeight = video->codecpar->height;
            m_lastDetectedVideoCodec = in.videoCodecID;
        }
    }
    m_sourceVideoFormat = in.sourceFormat;
    m_sourceDVProfile = in.dvProfile;
    m_audioTracks = in.audioTracks;
    m_subtitleTracks = in.subtitleTracks;
    registerSidecarSubtitles(options);
    m_metadata = in.openSucceeded ? std::optional<MediaMetadata>(demuxer.mediaMetadata()) : std::nullopt;
    m_fontAttachments = in.openSucceeded ? demuxer.fontAttachmentInfos() : std::vector<FontAttachment>{};
    m_discTitles = in.openSucceeded ? demuxer.discTitleInfos() : std::vector<TitleInfo>{};
    m_activeDiscTitleID.reset();
    std::optional<TitleInfo> selected;
    if (in.openSucceeded) {
        const auto& titles = demuxer.discTitles();
        const auto index = demuxer.selectedDiscTitleIndex();
        m_discChapters = chapterInfos(titles, index);
        // The demuxer's selected index is bounds-checked. The selected title is the published
        // `TitleInfo` whose id matches; if none matches, there is no selection.
        if (index >= 0 && index < static_cast<int64_t>(titles.size())) {
            m_activeDiscTitleID = static_cast<int>(titles[static_cast<size_t>(index)].id);
            for (const auto& title : m_discTitles.value())
                if (title.id == titles[static_cast<size_t>(index)].id) {
                    selected = title;
                    break;
                }
        }
    } else {
        m_discChapters = std::vector<ChapterInfo>{};
    }
    m_selectedDiscTitle = selected;
    // The timeline start is known only after a successful open. `loadNative` can fill it in later
    // from the session's demuxer.
    m_timelineStart = in.openSucceeded ? std::optional<std::int64_t>(demuxer.timelineStart()) : std::nullopt;
}

void BrisenEngine::clearInFlightProbeDemuxer(const std::shared_ptr<Demuxer>& demuxer)
{
    // Cleared only when it still holds this demuxer, so a newer load's demuxer is left in place.
    if (m_inFlightProbeDemuxer == demuxer) m_inFlightProbeDemuxer.reset();
}

void BrisenEngine::closeDemuxerDetached(std::shared_ptr<Demuxer> demuxer)
{
    // A null demuxer is ignored. Otherwise the close runs on the close pool, which keeps the
    // demuxer alive until it finishes.
    if (!demuxer) return;
    m_closePool->async([demuxer = std::move(demuxer)] { demuxer->close(); });
}

void BrisenEngine::publishLoadFailure(const std::string& text) { setState(PlaybackState::error(text)); }

} // namespace brisen

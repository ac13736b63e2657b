// Reload: rebuild the running pipeline of the loaded source with another audio stream or disc
// title, at the current position or a given one. It never throws; failures are published.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Facade/BrisenEngine.h"
#include "engine/Facade/BrisenEngineBackends.h"

#include "engine/IO/HTTP/AVIOReader.h"
#include "engine/Support/ExceptionText.h"
#include "engine/Support/NumberText.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/WorkerPool.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cmath>
#include <limits>

namespace brisen {

namespace {

using SteadyClock = std::chrono::steady_clock;

long long elapsedMs(SteadyClock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - since).count();
}

std::string audioText(std::optional<int32_t> index) { return index ? std::to_string(*index) : std::string("nil"); }

// A session that plays as live though its caller did not call it live: the load found its
// source without a length (an endless broadcast, or a file served without its size).
bool foundWithoutLength(bool sessionIsLive, const LoadOptions& loaded)
{
    return sessionIsLive && !loaded.isLive && !loaded.nativeRemoteHLS;
}

} // namespace

QCoro::Task<void> BrisenEngine::reloadWithAudioOverride(std::string url, std::optional<int32_t> audioStreamIndex,
                                                        std::uint64_t expectedGeneration,
                                                        std::optional<int> discTitleIDOverride,
                                                        std::optional<double> resumeOverride)
{
    QPointer<BrisenEngine> self(this);
    if (m_loadGeneration != expectedGeneration || !m_loadedURL) {
        log("reload superseded before start; ignored");
        co_return;
    }
    const std::optional<int> titleID = discTitleIDOverride ? discTitleIDOverride : m_activeDiscTitleID;
    const double resume = resumeOverride.value_or(m_clock.currentTime.value());
    const std::string resumeText = numberText("%.2f", resume);
    log("reload begin: audioStream=" + audioText(audioStreamIndex) + " resumeAt=" + resumeText +
        "s embeddedSub=" + std::to_string(activeEmbeddedSubtitleStreamIndex()) + " sidecar=" + reloadSidecarLogName());
    const auto subtitleSelections = subtitleSelectionsForReload();
    setState(PlaybackState::loading());
    const auto previousAudio = m_activeAudioTrackIndex.value();
    const BackendKind backend = backendToReload();
    const bool keepNativeHost = backend == BackendKind::native;
    const int32_t videoCodec = m_lastDetectedVideoCodec;
    const bool lengthless = foundWithoutLength(m_isLive.value(), m_loadedOptions);

    const auto t0 = SteadyClock::now();
    log("reload: stopInternal start");
    const auto timelineStart = m_timelineStart;
    stopInternal(false, keepNativeHost, true);
    m_timelineStart = timelineStart; // the same source, unless a reopen below says otherwise
    log("reload: stopInternal done (" + std::to_string(elapsedMs(t0)) + "ms)");
    const std::uint64_t generation = m_loadGeneration;
    const SessionStartScope starting(*this, generation);
    m_loadedURL = url;
    m_lastDetectedVideoCodec = videoCodec;

    if (m_isCustomSource && !m_customReader) {
        // The custom URL names no place to open: without its reader the source is gone.
        failReload("reload refused: the custom source has no reader left",
                   "Reload failed: the custom source has no reader left to read again", previousAudio);
        co_return;
    }
    // The stop ended the live session's flag and window; the restarted session is live again.
    if (m_loadedOptions.isLive || lengthless) republishLiveSession();
    std::optional<std::shared_ptr<Demuxer>> reopened =
        co_await reopenSourceForReload(url, titleID, generation, previousAudio);
    if (!self || !reopened) co_return;
    if (*reopened) m_timelineStart = (*reopened)->timelineStart();

    try {
        DispatchInput in = reloadInput(*reopened, audioStreamIndex, resume, generation, backend);
        if (lengthless) {
            // As the load played it: from where it is read, without a start to seek to.
            in.lengthless = true;
            in.options.isLive = true;
            in.options.isLiveRejoin = true;
            in.startPosition.reset();
        }
        m_activeAudioTrackIndex = audioStreamIndex ? std::optional<int>(*audioStreamIndex) : std::nullopt;
        const auto t1 = SteadyClock::now();
        const std::string start = reloadStartName(backend);
        log("reload: " + start + " enter audio=" + audioText(audioStreamIndex) + " resumeAt=" + resumeText + "s");
        co_await startBackend(in);
        log("reload: " + start + " done (" + std::to_string(elapsedMs(t1)) + "ms)");
        startSessionDiagnostics(true);
        if (m_loadedOptions.isLive && backend == BackendKind::native) armLiveReloadWatchdog(generation);
        log("reload: state=.playing total=" + std::to_string(elapsedMs(t0)) + "ms");
        publishReloadedDisc(reopened->get(), backend == BackendKind::software);
        restoreSubtitleSelections(subtitleSelections);
    } catch (const plat::CancellationError&) {
        // A newer load or reload owns the published state.
    } catch (...) {
        if (!self || m_loadGeneration != generation) co_return;
        const std::string text = exceptionText(std::current_exception());
        failReload("selectAudioTrack reload failed: " + text + ", playback stopped",
                   "Audio track switch failed: " + text, previousAudio);
    }
}

std::string BrisenEngine::reloadStartName(BackendKind kind)
{
    switch (kind) {
    case BackendKind::software: return "loadSoftware";
    case BackendKind::audio: return "loadAudio";
    case BackendKind::systemAudio: return "loadAudioNative";
    case BackendKind::native:
    case BackendKind::remoteHLS: break;
    }
    return "loadNative";
}

BrisenEngine::BackendKind BrisenEngine::backendToReload() const
{
    // A remote HLS hand-off, or a session whose start never finished, reloads on the native road.
    const bool started = m_backend && m_playbackBackend.value() != PlaybackBackend::none;
    if (!started || m_backend->kind() == BackendKind::remoteHLS) return BackendKind::native;
    return m_backend->kind();
}

BrisenEngine::DispatchInput BrisenEngine::reloadInput(const std::shared_ptr<Demuxer>& reopened,
                                                      std::optional<int32_t> audioStreamIndex, double resume,
                                                      std::uint64_t generation, BackendKind backend) const
{
    DispatchInput in;
    in.keepBackend = backend;
    in.demuxer = reopened;
    in.openSucceeded = reopened != nullptr;
    in.displayURL = m_loadedURL.value_or(std::string());
    in.generation = generation;
    in.options = m_loadedOptions;
    // A reload of a live stream joins it again at its edge.
    in.options.isLiveRejoin = in.options.isLive;
    if (resume > 1.0 && !in.options.isLive && std::isfinite(resume)) in.startPosition = resume;
    in.chosenAudioIndex = audioStreamIndex;
    in.bestAudioStream = audioStreamIndex.value_or(-1);
    in.videoCodecID = m_lastDetectedVideoCodec;
    in.audioTracks = m_audioTracks.value();
    in.subtitleTracks = m_subtitleTracks.value();
    return in;
}

void BrisenEngine::failReload(const std::string& line, const std::string& message, std::optional<int> previousAudio)
{
    log(line);
    m_activeAudioTrackIndex = previousAudio;
    setState(PlaybackState::error(message));
}

void BrisenEngine::republishLiveSession()
{
    m_isLive = true;
    const auto window = m_loadedOptions.nativeRemoteHLS ? std::optional<double>(std::numeric_limits<double>::max())
                                                        : m_loadedOptions.dvrWindowSeconds;
    m_liveWindow = LiveWindow{window, 0, 0};
}

QCoro::Task<std::optional<std::shared_ptr<Demuxer>>>
BrisenEngine::reopenSourceForReload(std::string url, std::optional<int> titleID, std::uint64_t generation,
                                    std::optional<int> previousAudio)
{
    QPointer<BrisenEngine> self(this);
    // A URL the backend opens itself needs no demuxer here, unless its reader is to take the
    // live road before the backend reads a byte (the live flag was republished for it).
    const bool lengthless = foundWithoutLength(m_isLive.value(), m_loadedOptions);
    if (!m_isCustomSource && !titleID && !lengthless) co_return std::shared_ptr<Demuxer>();
    const bool custom = m_isCustomSource;
    const std::string what = custom ? "reader" : titleID ? "disc URL" : "URL";
    std::shared_ptr<Demuxer> reopened;
    std::exception_ptr reopenError;
    try {
        reopened = co_await reopenForReload(url, titleID);
    } catch (...) {
        reopenError = std::current_exception();
    }
    if (!self) co_return std::nullopt;
    // A newer load may have closed the reader under the reopen: its failure is not news then.
    if (m_loadGeneration != generation) {
        if (reopened) closeDemuxerDetached(reopened);
        log("reload superseded after " + what + " reopen; unwinding");
        co_return std::nullopt;
    }
    if (reopenError) {
        const std::string text = exceptionText(reopenError);
        failReload("reload: " + std::string(custom ? "custom reader" : what) + " reopen failed: " + text,
                   "Reload failed: " + text, previousAudio);
        co_return std::nullopt;
    }
    co_return reopened;
}

QCoro::Task<std::shared_ptr<Demuxer>> BrisenEngine::reopenForReload(std::string url, std::optional<int> titleID)
{
    auto demuxer = std::make_shared<Demuxer>();
    demuxer->setNetworkSettings(m_env.networkSettings);
    const auto profile = DemuxerOpenProfile::forLoad(m_loadedOptions.probesize, m_loadedOptions.maxAnalyzeDuration);
    demuxer->setOpenProfile(profile);
    std::optional<int64_t> title;
    if (titleID) title = *titleID;
    auto pool = m_openPool;
    std::function<void()> open;
    if (m_isCustomSource)
        open = [demuxer, reader = m_customReader, hint = m_customFormatHint, profile, title, url,
                isLive = m_loadedOptions.isLive] { demuxer->open(reader, hint, profile, isLive, title, url); };
    else
        open = [demuxer, url, headers = m_loadedOptions.httpHeaders, title] {
            demuxer->open(url, headers, false, title);
        };
    // In flight like a load's open: a newer load or a stop interrupts it, so a stalled source
    // does not hold a pool thread until its time-outs.
    m_inFlightProbeDemuxer = demuxer;
    QPointer<BrisenEngine> self(this);
    try {
        co_await pool->run(std::move(open));
    } catch (...) {
        // A wait the engine's destructor cut short leaves the open running: it gives up at once.
        demuxer->interrupt();
        if (self) clearInFlightProbeDemuxer(demuxer);
        throw;
    }
    if (self) clearInFlightProbeDemuxer(demuxer);
    // The load put a source without a length on the live road before playback read a byte: a
    // dropped connection is reconnected, a file served again from its start ends there.
    if (self && foundWithoutLength(m_isLive.value(), m_loadedOptions) && !m_isCustomSource)
        if (const auto reader = std::dynamic_pointer_cast<AVIOReader>(demuxer->avioProvider()))
            reader->readStreamAsLive();
    co_return demuxer;
}

void BrisenEngine::publishReloadedDisc(const Demuxer* demuxer, bool wasSoftware)
{
    const auto titles = demuxer ? demuxer->discTitleInfos() : std::vector<TitleInfo>{};
    if (titles.empty()) {
        m_activeDiscTitleID.reset();
        return;
    }
    const auto& discTitles = demuxer->discTitles();
    const auto index = demuxer->selectedDiscTitleIndex();
    std::optional<int> selectedID;
    if (index >= 0 && index < static_cast<int64_t>(discTitles.size()))
        selectedID = static_cast<int>(discTitles[static_cast<size_t>(index)].id);
    m_activeDiscTitleID = selectedID;
    m_discTitles = titles;
    m_discChapters = chapterInfos(discTitles, index);
    std::optional<TitleInfo> selected;
    for (const auto& t : titles)
        if (selectedID && t.id == *selectedID) {
            selected = t;
            break;
        }
    m_selectedDiscTitle = selected;
    if (wasSoftware) {
        m_audioTracks = demuxer->audioTrackInfos();
        m_subtitleTracks = demuxer->subtitleTrackInfos();
    }
}

} // namespace brisen

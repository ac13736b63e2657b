/*
 * Owns both subtitle channels' published cue lists and flags, and the per-channel reader, sidecar
 * and side-demuxer state that feed them. Selection methods tear a channel down and start one
 * source. Readers and decodes report back through applySubtitleEvent and the side-demuxer hooks on
 * the main thread. Seek, stop and reload rebuild the channels from each channel's embedded stream
 * index and loaded sidecar URL. Late bitmap cues wait in a per-channel gate that is created on
 * first use and dropped by seek and stop.
 */
#include "engine/Subtitles/SubtitleChannels.h"

#include "engine/Demuxer/SourceProber.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Subtitles/EmbeddedSubtitleReaderTask.h"
#include "engine/Subtitles/SubtitleCueMerge.h"
#include "engine/Support/NumberText.h"
#include "platform/Dispatch/DispatchQueue.h"

#include <algorithm>

namespace brisen {

// Built through a shared_ptr because readers and decodes take weak_from_this, which needs shared
// ownership.
std::shared_ptr<SubtitleChannels> SubtitleChannels::make(SubtitleHost& host, Settings settings)
{
    return std::shared_ptr<SubtitleChannels>(new SubtitleChannels(host, std::move(settings)));
}

SubtitleChannels::SubtitleChannels(SubtitleHost& host, Settings settings)
    : host_(host)
    , settings_(std::move(settings))
{
}

// Cancels the shared lifetime first so readers stop keeping side demuxers, wakes any blocked read,
// then blocks until every recorded reader has ended.
SubtitleChannels::~SubtitleChannels()
{
    lifetime_.cancel();
    for (auto& channel : channels_) {
        if (channel.readerTask) channel.readerTask->cancel();
        if (channel.sideDemuxer) channel.sideDemuxer->interrupt();
        channel.sidecarTask.cancel();
    }
    for (auto& end : readerEnds_) end.wait();
}

plat::Published<std::vector<SubtitleCue>>& SubtitleChannels::cuesOf(SubtitleChannel channel)
{
    return channel == SubtitleChannel::primary ? subtitleCues : secondarySubtitleCues;
}

plat::Published<bool>& SubtitleChannels::loadingOf(SubtitleChannel channel)
{
    return channel == SubtitleChannel::primary ? isLoadingSubtitles : isLoadingSecondarySubtitles;
}

plat::Published<bool>& SubtitleChannels::activeOf(SubtitleChannel channel)
{
    return channel == SubtitleChannel::primary ? isSubtitleActive : isSecondarySubtitleActive;
}

// Created lazily with the configured stale epsilon. Seek and stopInternal clear the map, so a
// fresh empty gate follows them.
PGSStaleArrivalGate& SubtitleChannels::gateOf(SubtitleChannel channel)
{
    auto found = gates_.find(channel);
    if (found == gates_.end())
        found = gates_.emplace(channel, PGSStaleArrivalGate{settings_.staleEpsilonSeconds, {}}).first;
    return found->second;
}

const PGSStaleArrivalGate* SubtitleChannels::gate(SubtitleChannel channel) const
{
    const auto found = gates_.find(channel);
    return found == gates_.end() ? nullptr : &found->second;
}

// Never creates a gate; a channel without one has nothing held.
void SubtitleChannels::emptyHeldCues(SubtitleChannel channel)
{
    if (const auto found = gates_.find(channel); found != gates_.end()) found->second.heldCues.clear();
}

int32_t SubtitleChannels::activeEmbeddedStreamIndex(SubtitleChannel channel) const
{
    return state(channel).activeEmbeddedStreamIndex;
}

bool SubtitleChannels::hasEmbeddedReader(SubtitleChannel channel) const { return state(channel).readerTask != nullptr; }

std::shared_ptr<Demuxer> SubtitleChannels::sideDemuxer(SubtitleChannel channel) const
{
    return state(channel).sideDemuxer;
}

std::optional<std::string> SubtitleChannels::sideDemuxerKey(SubtitleChannel channel) const
{
    return state(channel).sideDemuxerKey;
}

// A default token means no decode was spawned since the last cancel.
bool SubtitleChannels::isSidecarDecoding(SubtitleChannel channel) const
{
    const auto& task = state(channel).sidecarTask;
    return task.token() != plat::CancelToken() && !task.isFinished() && !task.isCancelled();
}

// Events ---------------------------------------------------------------------------------------

void SubtitleChannels::applySubtitleEvent(const SubtitleEvent& event, SubtitleChannel channel)
{
    // Events for a channel that is off are dropped without touching its gate.
    if (!activeOf(channel).value()) return;
    if (channel == SubtitleChannel::primary) logCueDiagnostics(event);
    // Works on a copy and publishes once, so observers see one change per event.
    auto cues = cuesOf(channel).value();
    SubtitleCueMerge::applyEventMutations(event, cues, gateOf(channel), host_.sourceTime(),
                                          settings_.cueRetentionSeconds);
    cuesOf(channel).set(std::move(cues));
}

void SubtitleChannels::logCueDiagnostics(const SubtitleEvent& event)
{
    // Counts only events carrying cues, up to the limit per load; resetForLoad restarts the count.
    if (cueDiagnosticCount_ >= settings_.cueDiagnosticLimit || event.cues.empty()) return;
    ++cueDiagnosticCount_;
    EngineLog::emit("[applySubtitleEvent #" + std::to_string(cueDiagnosticCount_) +
                    "] cueStart=" + numberText("%.3f", event.cues[0].startTime) +
                    "s cueEnd=" + numberText("%.3f", event.cues[0].endTime) +
                    "s engine.currentTime=" + numberText("%.3f", host_.currentTime()) + "s");
}

void SubtitleChannels::forwardTapEvent(int32_t streamIndex, const SubtitleEvent& event)
{
    std::weak_ptr<SubtitleChannels> weak = weak_from_this();
    // Copies the event into the posted block, so the caller's event need not outlive the call; all
    // checks run on the main thread.
    plat::DispatchQueue::main().async([weak, streamIndex, event = SubtitleEvent(event)]() mutable {
        auto channels = weak.lock();
        // Dropped when the channels are gone or the overlay has since switched away from this
        // stream's tap.
        if (!channels || channels->tapOverlayStreamIndex_ != streamIndex) return;
        // The tap stores a cue before it forwards it, so a backfill taken in between already
        // holds it: showing it twice would draw the line twice.
        const auto& shown = channels->subtitleCues.value();
        // A cue counts as already shown only when its start, end and text all match exactly.
        std::erase_if(event.cues, [&](const SubtitleCue& cue) {
            return std::any_of(shown.begin(), shown.end(), [&](const SubtitleCue& s) {
                return s.startTime == cue.startTime && s.endTime == cue.endTime && s.text() == cue.text();
            });
        });
        // An event left without cues still applies when it carries a PGS trim time.
        if (!event.cues.empty() || event.pgsTrimAt) channels->applySubtitleEvent(event, SubtitleChannel::primary);
    });
}

std::vector<SubtitleCue> SubtitleChannels::tapOverlayBackfill(int32_t streamIndex) const
{
    if (!host_.hasNativeSession()) return {};
    auto cues = host_.nativeStoreCues(streamIndex);
    // Stable, so stored cues with equal start times keep their stored order.
    std::stable_sort(cues.begin(), cues.end(),
                     [](const SubtitleCue& a, const SubtitleCue& b) { return a.startTime < b.startTime; });
    return cues;
}

// Readers --------------------------------------------------------------------------------------

void SubtitleChannels::cancelEmbeddedSubtitleReader(SubtitleChannel channel)
{
    auto& s = state(channel);
    if (s.readerTask) s.readerTask->cancel();
    s.readerTask.reset();
    if (s.sideDemuxer) {
        // The provider is marked closed before the interrupt wakes a read blocked in the demuxer.
        if (auto provider = s.sideDemuxer->avioProvider()) provider->markClosed();
        s.sideDemuxer->interrupt();
    }
    s.sideDemuxer.reset();
    s.sideDemuxerKey.reset();
}

// Empty for custom sources and when nothing is loaded, so those readers never reuse a demuxer.
// Otherwise it is the URL plus the disc title: movie.mkv with title 3 gives movie.mkv#3, and no
// title gives movie.mkv#-1.
std::optional<std::string> SubtitleChannels::reuseKey(const SubtitleSourceState& source) const
{
    if (source.isCustomSource || !source.loadedURL) return std::nullopt;
    return *source.loadedURL + "#" + std::to_string(source.activeDiscTitleID.value_or(-1));
}

void SubtitleChannels::startEmbeddedSubtitleTask(std::shared_ptr<IOReader> independentReader, int32_t streamIndex,
                                                 double startAt, SubtitleChannel channel)
{
    const auto source = host_.subtitleSource();
    EmbeddedSubtitleReaderTask::Request request;
    request.url = source.loadedURL.value_or("");
    request.independentReader = std::move(independentReader);
    request.formatHint = source.customFormatHint;
    request.headers = source.options.httpHeaders;
    request.streamIndex = streamIndex;
    request.startAt = startAt;
    // Zero or negative source sizes fall back to the configured dimensions.
    request.videoWidth = source.videoWidth > 0 ? source.videoWidth : settings_.readerTimings.fallbackVideoWidth;
    request.videoHeight = source.videoHeight > 0 ? source.videoHeight : settings_.readerTimings.fallbackVideoHeight;
    // Only the primary channel keeps ASS markup; the secondary always gets plain text.
    request.preserveASSMarkup = channel == SubtitleChannel::primary && source.options.preserveASSMarkup;
    request.probesize = source.options.probesize;
    request.maxAnalyzeDuration = source.options.maxAnalyzeDuration;
    request.selectTitleID = source.activeDiscTitleID;
    request.timelineStart = source.timelineStart;
    request.channel = channel;
    request.reuseKey = reuseKey(source);
    request.network = settings_.network;
    auto& s = state(channel);
    // The previous task is passed in, and the new reader waits for it to end.
    s.readerTask = EmbeddedSubtitleReaderTask::start(weak_from_this(), lifetime_, std::move(request), s.readerTask,
                                                     settings_.readerTimings);
    // Finished readers are pruned here so readerEnds_ grows only with readers still running.
    std::erase_if(readerEnds_, [](const std::shared_future<void>& end) {
        return end.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    readerEnds_.push_back(s.readerTask->finished());
}

std::optional<SubtitleChannels::Acquisition>
SubtitleChannels::acquireSideDemuxer(SubtitleChannel channel, const std::optional<std::string>& reuseKey,
                                     bool hasIndependentReader, const plat::CancelToken& cancel)
{
    // A reader cancelled before it got here gets nothing and registers nothing.
    if (cancel.isCancelled()) return std::nullopt;
    auto& s = state(channel);
    // Reuse needs a URL source, a key, and a registered demuxer opened with that same key.
    if (!hasIndependentReader && reuseKey && s.sideDemuxer && s.sideDemuxerKey == reuseKey)
        return Acquisition{s.sideDemuxer, true};
    if (s.sideDemuxer) {
        if (auto provider = s.sideDemuxer->avioProvider()) provider->markClosed();
        s.sideDemuxer->close();
    }
    // The new demuxer has no key until sideDemuxerOpened records one, so it cannot be reused
    // before it opens.
    s.sideDemuxer = std::make_shared<Demuxer>();
    s.sideDemuxerKey.reset();
    return Acquisition{s.sideDemuxer, false};
}

void SubtitleChannels::sideDemuxerOpened(SubtitleChannel channel, const std::shared_ptr<Demuxer>& demuxer,
                                         const std::optional<std::string>& reuseKey)
{
    auto& s = state(channel);
    // Ignored when another acquisition has replaced this demuxer in the meantime.
    if (s.sideDemuxer == demuxer) s.sideDemuxerKey = reuseKey;
}

bool SubtitleChannels::keepSideDemuxer(SubtitleChannel channel, const std::shared_ptr<Demuxer>& demuxer, bool cancelled,
                                       const std::optional<std::string>& reuseKey)
{
    if (!demuxer) return false;
    auto& s = state(channel);
    const bool registered = s.sideDemuxer == demuxer;
    // Kept only for a registered demuxer of a cancelled reader with a key, while the channels are
    // not being destroyed, so a restart on the same source can reuse it.
    if (registered && cancelled && reuseKey && !lifetime_.isCancelled()) return true;
    // Otherwise a demuxer that is still registered is forgotten.
    if (registered) {
        s.sideDemuxer.reset();
        s.sideDemuxerKey.reset();
    }
    return false;
}

// Load, seek, stop -----------------------------------------------------------------------------

void SubtitleChannels::resetForLoad()
{
    // A new load may auto-select a preferred language again.
    hostExplicitSubtitleAction_ = false;
    cueDiagnosticCount_ = 0;
    // Ordinals restart, so the first external track of each load gets id 100000.
    externalRegistry_.clear();
    nextExternalOrdinal_ = 0;
    activeSecondaryExternalID_.reset();
}

void SubtitleChannels::stopInternal()
{
    for (const auto channel : {SubtitleChannel::primary, SubtitleChannel::secondary}) {
        cancelSidecarTask(channel);
        cancelEmbeddedSubtitleReader(channel);
        state(channel).activeEmbeddedStreamIndex = -1;
        cuesOf(channel).set({});
        loadingOf(channel).set(false);
        activeOf(channel).set(false);
    }
    loadedSidecarURL_.reset();
    loadedSecondarySidecarURL_.reset();
    activeSubtitleTrackIndex.set(std::nullopt);
    sidecarASSHeader.set(std::nullopt);
    tapOverlayStreamIndex_.reset();
    // Held bitmap cues go with the gates, so none carry over to the next source.
    gates_.clear();
}

void SubtitleChannels::stop()
{
    stopInternal();
    resetForLoad();
    cueDiagnosticCount_ = 0;
}

void SubtitleChannels::seek(double target)
{
    // Bitmap cues held for the old position would be shown at the new one.
    gates_.clear();
    // The primary channel takes one of three paths: a caption track only empties, a tap-fed stream
    // takes the tap's stored cues, and anything else restarts its reader at the target.
    const int32_t primary = state(SubtitleChannel::primary).activeEmbeddedStreamIndex;
    if (primary >= 0) {
        const auto tracks = host_.subtitleTracks();
        const auto track =
            std::find_if(tracks.begin(), tracks.end(), [&](const TrackInfo& t) { return t.id == primary; });
        if (track != tracks.end() && SourceProber::isEmbeddedClosedCaptionCodec(track->codec)) {
            subtitleCues.set({});
        } else if (tapOverlayStreamIndex_ == primary) {
            subtitleCues.set(tapOverlayBackfill(primary));
        } else {
            subtitleCues.set({});
            std::shared_ptr<IOReader> reader;
            // A custom source without an independent reader gets no restart, leaving the channel
            // empty.
            if (independentReaderFor(host_.subtitleSource(), reader))
                startEmbeddedSubtitleTask(reader, primary, target, SubtitleChannel::primary);
        }
    }
    const int32_t secondary = state(SubtitleChannel::secondary).activeEmbeddedStreamIndex;
    // The secondary channel has no caption or tap path, so any embedded stream restarts its reader
    // whenever a reader is available.
    if (secondary >= 0) {
        secondarySubtitleCues.set({});
        std::shared_ptr<IOReader> reader;
        if (independentReaderFor(host_.subtitleSource(), reader))
            startEmbeddedSubtitleTask(reader, secondary, target, SubtitleChannel::secondary);
    }
}

// Holds sidecar URLs and embedded stream indices; a channel on a sidecar has index -1.
SubtitleChannels::Selections SubtitleChannels::currentSelections() const
{
    return {loadedSidecarURL_, loadedSecondarySidecarURL_, state(SubtitleChannel::primary).activeEmbeddedStreamIndex,
            state(SubtitleChannel::secondary).activeEmbeddedStreamIndex};
}

void SubtitleChannels::restoreSelections(const Selections& selections)
{
    // A sidecar URL wins over an embedded index. An empty header map is passed, so the source's
    // default headers are not used.
    if (selections.sidecarURL) {
        // Set here since the two-argument selectSubtitleTrack does not mark a host choice itself.
        hostExplicitSubtitleAction_ = true;
        startSidecarDecode(*selections.sidecarURL, HeaderMap{}, std::nullopt);
    } else if (selections.embeddedStreamIndex >= 0) {
        hostExplicitSubtitleAction_ = true;
        selectSubtitleTrack(selections.embeddedStreamIndex, host_.sourceTime());
    }
    if (selections.secondarySidecarURL)
        selectSecondarySidecarSubtitle(*selections.secondarySidecarURL, HeaderMap{});
    else if (selections.secondaryEmbeddedStreamIndex >= 0)
        selectSecondarySubtitleTrack(selections.secondaryEmbeddedStreamIndex);
}

} // namespace brisen

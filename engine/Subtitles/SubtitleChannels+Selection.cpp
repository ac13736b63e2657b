// Choosing what feeds each channel, turning channels off, and the external tracks of a load.
#include "engine/Demuxer/SourceProber.h"
#include "engine/Demuxer/TrackChooser.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Subtitles/EmbeddedSubtitleReaderTask.h"
#include "engine/Subtitles/SubtitleChannels.h"

#include <algorithm>

namespace brisen {

// Fills `reader` only for custom sources, from their custom reader. URL sources need none and
// always succeed, while a custom source without one makes callers leave the selection unchanged.
bool SubtitleChannels::independentReaderFor(const SubtitleSourceState& source, std::shared_ptr<IOReader>& reader) const
{
    if (!source.isCustomSource) return true;
    if (source.customReader) reader = source.customReader->makeIndependentReader();
    return reader != nullptr;
}

// Marks a host choice, which stops later preferred-language auto-selection until the next load,
// then starts at the current source time.
void SubtitleChannels::selectSubtitleTrack(int index)
{
    hostExplicitSubtitleAction_ = true;
    selectSubtitleTrack(index, host_.sourceTime());
}

// Tries, in order: a registered external track, an unregistered id at or above the base (ignored),
// no loaded source (ignored), closed captions, a tap-fed stream, and finally an embedded reader on
// the side demuxer.
void SubtitleChannels::selectSubtitleTrack(int index, double startAt)
{
    if (const auto external = externalRegistry_.find(index); external != externalRegistry_.end())
        return selectExternalSubtitleTrack(index, external->second);
    if (index >= externalSubtitleTrackIDBase) return;
    const auto source = host_.subtitleSource();
    if (!source.loadedURL) return;
    if (selectClosedCaptionTrack(index)) return;
    // Tap cues of the stream shown before must not leak into what comes next.
    tapOverlayStreamIndex_.reset();
    if (selectTapFedTrack(index, source)) return;

    std::shared_ptr<IOReader> reader;
    // Checked before anything is torn down, so a failed custom source keeps the previous selection
    // showing.
    if (!independentReaderFor(source, reader)) return;
    cancelSidecarTask(SubtitleChannel::primary);
    forgetSidecar(SubtitleChannel::primary);
    isSubtitleActive.set(true);
    subtitleCues.set({});
    // The old selection's cues and held bitmap cues are emptied before the reader starts, so none
    // survive into the new stream.
    emptyHeldCues(SubtitleChannel::primary);
    isLoadingSubtitles.set(true);
    state(SubtitleChannel::primary).activeEmbeddedStreamIndex = index;
    activeSubtitleTrackIndex.set(index);
    startEmbeddedSubtitleTask(reader, index, startAt, SubtitleChannel::primary);
}

// Returns false unless the id names a track whose codec is an embedded closed caption; caption
// cues come straight from the host, so loading ends at once.
bool SubtitleChannels::selectClosedCaptionTrack(int index)
{
    const auto tracks = host_.subtitleTracks();
    const auto track = std::find_if(tracks.begin(), tracks.end(), [&](const TrackInfo& t) { return t.id == index; });
    if (track == tracks.end() || !SourceProber::isEmbeddedClosedCaptionCodec(track->codec)) return false;
    tapOverlayStreamIndex_.reset();
    cancelSidecarTask(SubtitleChannel::primary);
    cancelEmbeddedSubtitleReader(SubtitleChannel::primary);
    forgetSidecar(SubtitleChannel::primary);
    isSubtitleActive.set(true);
    state(SubtitleChannel::primary).activeEmbeddedStreamIndex = index;
    activeSubtitleTrackIndex.set(index);
    isLoadingSubtitles.set(false);
    subtitleCues.set(host_.closedCaptionCues());
    return true;
}

// Taken only for non-live sources whose native session routes this stream through its tap; the
// overlay then takes the tap's stored cues and later forwarded events.
bool SubtitleChannels::selectTapFedTrack(int index, const SubtitleSourceState& source)
{
    if (source.isLive || !host_.hasNativeSession() || !host_.nativeTapRoutes(index)) return false;
    cancelSidecarTask(SubtitleChannel::primary);
    cancelEmbeddedSubtitleReader(SubtitleChannel::primary);
    forgetSidecar(SubtitleChannel::primary);
    isSubtitleActive.set(true);
    state(SubtitleChannel::primary).activeEmbeddedStreamIndex = index;
    activeSubtitleTrackIndex.set(index);
    // Set before the backfill and kept until another selection, since forwardTapEvent drops every
    // event for a stream other than this one.
    tapOverlayStreamIndex_ = index;
    subtitleCues.set(tapOverlayBackfill(index));
    isLoadingSubtitles.set(false);
    EngineLog::emit("[BrisenEngine] overlay fed by pump tap for stream=" + std::to_string(index) + " (backfilled " +
                    std::to_string(subtitleCues.value().size()) + " cues)");
    return true;
}

// The companion channel has no caption or tap path. An external id decodes its file as plain text;
// any other id below the base gets its own embedded reader.
void SubtitleChannels::selectSecondarySubtitleTrack(int index)
{
    hostExplicitSubtitleAction_ = true;
    if (const auto external = externalRegistry_.find(index); external != externalRegistry_.end()) {
        cancelSidecarTask(SubtitleChannel::secondary);
        cancelEmbeddedSubtitleReader(SubtitleChannel::secondary);
        state(SubtitleChannel::secondary).activeEmbeddedStreamIndex = -1;
        activeSecondaryExternalID_ = index;
        startSecondarySidecarDecode(external->second.url, external->second.httpHeaders);
        return;
    }
    if (index >= externalSubtitleTrackIDBase) return;
    activeSecondaryExternalID_.reset();
    const auto source = host_.subtitleSource();
    if (!source.loadedURL) return;
    std::shared_ptr<IOReader> reader;
    if (!independentReaderFor(source, reader)) return;
    cancelSidecarTask(SubtitleChannel::secondary);
    forgetSidecar(SubtitleChannel::secondary);
    isSecondarySubtitleActive.set(true);
    secondarySubtitleCues.set({});
    emptyHeldCues(SubtitleChannel::secondary);
    isLoadingSecondarySubtitles.set(true);
    state(SubtitleChannel::secondary).activeEmbeddedStreamIndex = index;
    startEmbeddedSubtitleTask(reader, index, host_.sourceTime(), SubtitleChannel::secondary);
}

void SubtitleChannels::applyPreferredSubtitleSelection(std::optional<double> startAnchor,
                                                       std::optional<double> sourceDuration)
{
    const auto source = host_.subtitleSource();
    const auto& languages = source.options.preferredSubtitleLanguages;
    // Auto-selection yields to any active primary subtitle and to any explicit host action since
    // the last load.
    if (languages.empty() || isSubtitleActive.value() || hostExplicitSubtitleAction_) return;
    const auto index = TrackChooser::selectSubtitleIndex(host_.subtitleTracks(), languages);
    if (!index) return;
    std::string list = "[";
    // Example: languages en and de are logged as ["en", "de"].
    for (std::size_t k = 0; k < languages.size(); ++k) list += (k ? ", \"" : "\"") + languages[k] + "\"";
    EngineLog::emit("[BrisenEngine] preferred-subtitle auto-select stream=" + std::to_string(*index) +
                    " langs=" + list + "]");
    // Example: anchor 7200 with duration 5400 starts at 5400; a negative, zero or NaN anchor falls
    // through to the current source time.
    double start = std::max(startAnchor.value_or(0.0), 0.0);
    if (sourceDuration && *sourceDuration > 0) start = std::min(start, *sourceDuration);
    if (!(start > 0)) start = host_.sourceTime();
    selectSubtitleTrack(*index, start);
}

void SubtitleChannels::clearSubtitle()
{
    hostExplicitSubtitleAction_ = true;
    cancelSidecarTask(SubtitleChannel::primary);
    cancelEmbeddedSubtitleReader(SubtitleChannel::primary);
    state(SubtitleChannel::primary).activeEmbeddedStreamIndex = -1;
    activeSubtitleTrackIndex.set(std::nullopt);
    loadedSidecarURL_.reset();
    isSubtitleActive.set(false);
    subtitleCues.set({});
    emptyHeldCues(SubtitleChannel::primary);
    sidecarASSHeader.set(std::nullopt);
    isLoadingSubtitles.set(false);
    tapOverlayStreamIndex_.reset();
    host_.cancelNativeSubtitleReaders();
    // While the native tap still routes a stream, its stores and the rendition availability are
    // left in place.
    if (host_.hasNativeSession() && host_.nativeTapHasRoutes()) return;
    host_.clearUntappedNativeStores();
    host_.setNativeSubtitleRenditionAvailable(false);
}

void SubtitleChannels::clearSecondarySubtitle()
{
    hostExplicitSubtitleAction_ = true;
    cancelSidecarTask(SubtitleChannel::secondary);
    cancelEmbeddedSubtitleReader(SubtitleChannel::secondary);
    state(SubtitleChannel::secondary).activeEmbeddedStreamIndex = -1;
    activeSecondaryExternalID_.reset();
    loadedSecondarySidecarURL_.reset();
    isSecondarySubtitleActive.set(false);
    secondarySubtitleCues.set({});
    emptyHeldCues(SubtitleChannel::secondary);
    isLoadingSecondarySubtitles.set(false);
}

// Registers first, then runs preferred-language auto-selection from the current time; a
// non-positive duration passes no clamp.
TrackInfo SubtitleChannels::addExternalSubtitleTrack(const ExternalSubtitleTrack& track)
{
    auto info = registerExternalSubtitleTrack(track);
    const double duration = host_.duration();
    applyPreferredSubtitleSelection(host_.sourceTime(), duration > 0 ? std::optional<double>(duration) : std::nullopt);
    return info;
}

void SubtitleChannels::removeExternalSubtitleTrack(int id)
{
    // An unknown id changes nothing. A known one leaves the host's track list and, when it is
    // selected on either channel, clears that channel.
    if (externalRegistry_.erase(id) == 0) return;
    auto tracks = host_.subtitleTracks();
    std::erase_if(tracks, [id](const TrackInfo& t) { return t.id == id; });
    host_.setSubtitleTracks(std::move(tracks));
    if (activeSubtitleTrackIndex.value() == id) clearSubtitle();
    if (activeSecondaryExternalID_ == id) clearSecondarySubtitle();
}

} // namespace brisen

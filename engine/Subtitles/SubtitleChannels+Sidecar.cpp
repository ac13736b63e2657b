// Sidecar files on the channels, the external track registry, and the fill of native stores.
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Subtitles/SubtitleChannels.h"
#include "engine/Support/UrlPath.h"
#include "platform/Dispatch/Spawn.h"

#include <QPointer>

namespace brisen {

// Gives the channel a default handle, which isSidecarDecoding reads as no decode.
void SubtitleChannels::cancelSidecarTask(SubtitleChannel channel)
{
    state(channel).sidecarTask.cancel();
    state(channel).sidecarTask = plat::TaskHandle();
}

// A channel taken by another source no longer shows its sidecar: a reload must not bring it back.
void SubtitleChannels::forgetSidecar(SubtitleChannel channel)
{
    // Only the primary channel keeps an ASS header, so only it clears one.
    if (channel == SubtitleChannel::primary) {
        loadedSidecarURL_.reset();
        sidecarASSHeader.set(std::nullopt);
    } else {
        loadedSecondarySidecarURL_.reset();
    }
}

// Ordinals start at 0 on each load and never repeat within it: the third registered track gets id
// 100002 and number 3, even after earlier ones are removed.
TrackInfo SubtitleChannels::registerExternalSubtitleTrack(const ExternalSubtitleTrack& track)
{
    const int ordinal = nextExternalOrdinal_++;
    const int id = externalSubtitleTrackIDBase + ordinal;
    externalRegistry_.insert_or_assign(id, track);
    auto info = track.makeTrackInfo(id, ordinal + 1);
    auto tracks = host_.subtitleTracks();
    tracks.push_back(info);
    // Appends to the host's track list so the new id is selectable at once.
    host_.setSubtitleTracks(std::move(tracks));
    return info;
}

// Shows the cues of a finished external store at once when there is one. Raw ASS under preserved
// markup, or no finished store, goes to a fresh sidecar decode instead.
void SubtitleChannels::selectExternalSubtitleTrack(int id, const ExternalSubtitleTrack& track)
{
    const auto source = host_.subtitleSource();
    const bool rawASS =
        source.options.preserveASSMarkup && ExternalSubtitleTrack::codecName(track.url, track.formatHint) == "ass";
    const auto stored = rawASS ? std::nullopt : host_.finishedExternalStoreCues(id);
    if (!stored) return startSidecarDecode(track.url, track.httpHeaders, id);

    cancelSidecarTask(SubtitleChannel::primary);
    cancelEmbeddedSubtitleReader(SubtitleChannel::primary);
    state(SubtitleChannel::primary).activeEmbeddedStreamIndex = -1;
    tapOverlayStreamIndex_.reset();
    // Records the URL as loaded so currentSelections re-applies it on reload.
    loadedSidecarURL_ = track.url;
    sidecarASSHeader.set(std::nullopt);
    isSubtitleActive.set(true);
    activeSubtitleTrackIndex.set(id);
    subtitleCues.set(*stored);
    isLoadingSubtitles.set(false);
    EngineLog::emit("[BrisenEngine] external subtitle backfilled from finished store: id=" + std::to_string(id) +
                    " cues=" + std::to_string(stored->size()));
}

// A sidecar chosen by URL carries no track id, so activeSubtitleTrackIndex becomes empty.
void SubtitleChannels::selectSidecarSubtitle(const std::string& url, std::optional<HeaderMap> httpHeaders)
{
    hostExplicitSubtitleAction_ = true;
    startSidecarDecode(url, std::move(httpHeaders), std::nullopt);
}

void SubtitleChannels::startSidecarDecode(const std::string& url, std::optional<HeaderMap> httpHeaders,
                                          std::optional<int> externalTrackID)
{
    // Everything else feeding the primary channel stops first, and the old cues, held bitmaps and
    // header go before loading is flagged.
    cancelSidecarTask(SubtitleChannel::primary);
    cancelEmbeddedSubtitleReader(SubtitleChannel::primary);
    state(SubtitleChannel::primary).activeEmbeddedStreamIndex = -1;
    activeSubtitleTrackIndex.set(externalTrackID);
    tapOverlayStreamIndex_.reset();
    loadedSidecarURL_ = url;
    isSubtitleActive.set(true);
    subtitleCues.set({});
    emptyHeldCues(SubtitleChannel::primary);
    sidecarASSHeader.set(std::nullopt);
    isLoadingSubtitles.set(true);
    const auto options = host_.subtitleSource().options;
    // Headers given by the caller replace the source's default headers; when none are given, the
    // defaults are used.
    state(SubtitleChannel::primary).sidecarTask = spawnSidecarDecode(
        SubtitleChannel::primary, url, httpHeaders.value_or(options.httpHeaders), options.preserveASSMarkup);
}

void SubtitleChannels::selectSecondarySidecarSubtitle(const std::string& url, std::optional<HeaderMap> httpHeaders)
{
    hostExplicitSubtitleAction_ = true;
    cancelSidecarTask(SubtitleChannel::secondary);
    cancelEmbeddedSubtitleReader(SubtitleChannel::secondary);
    state(SubtitleChannel::secondary).activeEmbeddedStreamIndex = -1;
    activeSecondaryExternalID_.reset();
    startSecondarySidecarDecode(url, std::move(httpHeaders));
}

// Does not cancel the channel's previous decode or reader; both callers do that first.
void SubtitleChannels::startSecondarySidecarDecode(const std::string& url, std::optional<HeaderMap> httpHeaders)
{
    loadedSecondarySidecarURL_ = url;
    isSecondarySubtitleActive.set(true);
    secondarySubtitleCues.set({});
    emptyHeldCues(SubtitleChannel::secondary);
    isLoadingSecondarySubtitles.set(true);
    const auto headers = httpHeaders.value_or(host_.subtitleSource().options.httpHeaders);
    // The companion channel always shows plain text.
    state(SubtitleChannel::secondary).sidecarTask = spawnSidecarDecode(SubtitleChannel::secondary, url, headers, false);
}

plat::TaskHandle SubtitleChannels::spawnSidecarDecode(SubtitleChannel channel, std::string url, HeaderMap headers,
                                                      bool markup)
{
    // The task holds the channels only weakly and drops its strong reference across the decode, so
    // the channels can be destroyed in the meantime.
    std::weak_ptr<SubtitleChannels> weak = weak_from_this();
    auto options = settings_.sidecar;
    return plat::spawn([weak, channel, url = std::move(url), headers = std::move(headers), markup,
                        options](plat::CancelToken token) -> QCoro::Task<> {
        auto self = weak.lock();
        // Returns before any work when the channels are gone or the task was cancelled before it
        // first ran.
        if (!self || token.isCancelled()) co_return;
        auto& pool = self->sidecarPool_;
        self.reset();
        const bool primary = channel == SubtitleChannel::primary;
        std::optional<SubtitleDecoder::SyncResult> result;
        try {
            result = co_await SubtitleDecoder::decodeFile(url, headers, markup, token, pool, options);
        } catch (const std::exception& e) {
            EngineLog::emit(std::string(primary ? "[BrisenEngine] sidecar decode failed: "
                                                : "[BrisenEngine] secondary sidecar decode failed: ") +
                            e.what());
        }
        // After the decode, results are dropped when the channels are gone, the task was cancelled
        // or the channel was turned off.
        self = weak.lock();
        if (!self || token.isCancelled() || !self->activeOf(channel).value()) co_return;
        // A failed decode leaves the emptied cues as they are; loading is cleared either way.
        if (result) {
            self->cuesOf(channel).set(std::move(result->result.cues));
            // Only the primary channel decodes with markup, so only it publishes the header.
            if (primary) self->sidecarASSHeader.set(std::move(result->result.assHeader));
        }
        self->loadingOf(channel).set(false);
    });
}

} // namespace brisen

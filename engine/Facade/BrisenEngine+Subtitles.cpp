// The facade's subtitle channels: the facade holds them and shows them its load state, clock,
// track list and native session; the public selection operations forward to them, and the load,
// start, seek, reload and teardown roads call the steps below.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Facade/BrisenEngine.h"
#include "engine/Facade/BrisenEngineDispatchInput.h"

#include "engine/Demuxer/SourceProber.h"
#include "engine/Subtitles/NativeSubtitleCueStore.h"
#include "engine/Subtitles/SubtitleSessionServices.h"
#include "engine/Support/UrlPath.h"
#include "engine/Video/Session/HLSRemuxSession.h"

#include <algorithm>

namespace brisen {

namespace {

// Sorts a copy by start time. The sort is stable, so cues that start together keep their store
// order: starts 5, 2, 5 come back as 2, then the first 5, then the second 5.
std::vector<SubtitleCue> sortedByStart(std::vector<SubtitleCue> cues)
{
    std::stable_sort(cues.begin(), cues.end(),
                     [](const SubtitleCue& a, const SubtitleCue& b) { return a.startTime < b.startTime; });
    return cues;
}

// The tap's text cues as the overlay's events (the store keeps no cue ids either).
EmbeddedSubtitleDecoder::SubtitleEvent overlayEvent(const SubtitleTapEvent& tapped)
{
    // Each tapped cue becomes an overlay cue with id 0 and its start, end and text. The PGS flag
    // and trim point are carried over unchanged.
    EmbeddedSubtitleDecoder::SubtitleEvent event;
    event.isPGS = tapped.isPGS;
    event.pgsTrimAt = tapped.pgsTrimAt;
    event.cues.reserve(tapped.cues.size());
    for (const auto& cue : tapped.cues) event.cues.push_back(SubtitleCue{0, cue.start, cue.end, cue.text});
    return event;
}

} // namespace

// The channels' view of the facade. Every call comes on the main thread.
class BrisenEngine::SubtitleBridge final : public SubtitleHost {
public:
    // Holds a plain reference to the engine, so it is valid only while that engine lives. The
    // engine keeps the bridge in m_subtitleBridge and hands the channels a reference to it.
    explicit SubtitleBridge(BrisenEngine& engine)
        : e(engine)
    {
    }

    SubtitleSourceState subtitleSource() const override { return e.subtitleSourceState(); }
    double sourceTime() const override { return e.sourceTime(); }
    double currentTime() const override { return e.currentTime(); }
    double duration() const override { return e.m_duration.value(); }
    std::vector<TrackInfo> subtitleTracks() const override { return e.m_subtitleTracks.value(); }
    // Writes the engine's published track list, so subscribers to it see the channels' changes.
    void setSubtitleTracks(std::vector<TrackInfo> tracks) override { e.m_subtitleTracks = std::move(tracks); }

    bool hasNativeSession() const override { return e.nativeSession() != nullptr; }
    // False when there is no native session. Otherwise it asks the session whether it taps this
    // stream.
    bool nativeTapRoutes(int32_t streamIndex) const override
    {
        return e.nativeSession() && e.nativeSession()->isSubtitleStreamTapped(streamIndex);
    }
    bool nativeTapHasRoutes() const override
    {
        return e.nativeSession() && !e.nativeSession()->tappedSubtitleStreams().empty();
    }
    // Finds the track-table row for this source stream and reads its store's cues sorted by start.
    // With no session, no row or no store, the result is an empty list.
    std::vector<SubtitleCue> nativeStoreCues(int32_t streamIndex) const override
    {
        const auto store = e.nativeStoreForRow([&](const NativeSubtitleTrackEntry& row) {
            return row.sourceStreamIndex && *row.sourceStreamIndex == streamIndex;
        });
        return store ? sortedByStart(store->snapshotCues()) : std::vector<SubtitleCue>{};
    }
    // A missing store, one still filling or one that finished with no cues all give nullopt, not
    // an empty list.
    std::optional<std::vector<SubtitleCue>> finishedExternalStoreCues(int64_t externalTrackID) const override
    {
        const auto store = e.nativeStoreForRow(
            [&](const NativeSubtitleTrackEntry& row) { return row.externalID && *row.externalID == externalTrackID; });
        if (!store || !store->isFinished() || store->cueCount() == 0) return std::nullopt;
        return sortedByStart(store->snapshotCues());
    }
    std::vector<SubtitleCue> closedCaptionCues() const override { return e.m_ccCueSnapshot; }
    void cancelNativeSubtitleReaders() override { e.cancelNativeSubtitleReaders(); }
    // With no session it does nothing. Otherwise it resets each native cue store (other store
    // types fail the cast and are skipped), then empties the session's per-session store and
    // language tables.
    void clearUntappedNativeStores() override
    {
        const auto& session = e.nativeSession();
        if (!session) return;
        for (const auto& store : session->nativeSubtitleCueStores())
            if (auto native = std::dynamic_pointer_cast<NativeSubtitleCueStore>(store)) native->reset();
        session->nativeSubtitleCueStoresForSession.clear();
        session->nativeSubtitleLanguagesForSession.clear();
    }
    void setNativeSubtitleRenditionAvailable(bool available) override
    {
        e.m_nativeSubtitleRenditionAvailable = available;
    }

private:
    BrisenEngine& e;
};

// Default services are built only when the environment brings none; each store they ask for is a
// fresh NativeSubtitleCueStore. The bridge must exist before the channels, which keep a reference
// to it.
void BrisenEngine::initSubtitles()
{
    if (!m_env.subtitleServices)
        m_env.subtitleServices = std::make_shared<SessionSubtitleServices>(
            makeSessionSubtitleServices([] { return std::make_shared<NativeSubtitleCueStore>(); }));
    m_subtitleBridge = std::make_shared<SubtitleBridge>(*this);
    m_subtitles = SubtitleChannels::make(*m_subtitleBridge, m_env.subtitleSettings);
    initNativeSubtitleReaders();
}

// Rows of m_nativeSubtitleTrackTable line up by position with the session's stores: the first
// matching row, at index 2, maps to stores[2]. It returns null when there is no session, no row
// matches, the row's index is past the store count, or the store is not a NativeSubtitleCueStore.
std::shared_ptr<NativeSubtitleCueStore>
BrisenEngine::nativeStoreForRow(const std::function<bool(const NativeSubtitleTrackEntry&)>& matches) const
{
    if (!nativeSession()) return nullptr;
    const auto row = std::find_if(m_nativeSubtitleTrackTable.begin(), m_nativeSubtitleTrackTable.end(), matches);
    if (row == m_nativeSubtitleTrackTable.end()) return nullptr;
    const auto stores = nativeSession()->nativeSubtitleCueStores();
    const auto position = static_cast<size_t>(row - m_nativeSubtitleTrackTable.begin());
    if (position >= stores.size()) return nullptr;
    return std::dynamic_pointer_cast<NativeSubtitleCueStore>(stores[position]);
}

// --- public operations -------------------------------------------------------------------------

void BrisenEngine::selectSubtitleTrack(int index) { m_subtitles->selectSubtitleTrack(index); }
void BrisenEngine::clearSubtitle() { m_subtitles->clearSubtitle(); }
void BrisenEngine::selectSecondarySubtitleTrack(int index) { m_subtitles->selectSecondarySubtitleTrack(index); }
void BrisenEngine::clearSecondarySubtitle() { m_subtitles->clearSecondarySubtitle(); }

// The headers pass through unchanged; nullopt means the caller gave none.
void BrisenEngine::selectSidecarSubtitle(const std::string& url, std::optional<HeaderMap> httpHeaders)
{
    m_subtitles->selectSidecarSubtitle(url, std::move(httpHeaders));
}

void BrisenEngine::selectSecondarySidecarSubtitle(const std::string& url, std::optional<HeaderMap> httpHeaders)
{
    m_subtitles->selectSecondarySidecarSubtitle(url, std::move(httpHeaders));
}

TrackInfo BrisenEngine::addExternalSubtitleTrack(const ExternalSubtitleTrack& track)
{
    return m_subtitles->addExternalSubtitleTrack(track);
}

void BrisenEngine::removeExternalSubtitleTrack(int id) { m_subtitles->removeExternalSubtitleTrack(id); }

// A negative result means the primary channel shows no embedded stream, as
// subtitleSelectionsForReload reads it.
int32_t BrisenEngine::activeEmbeddedSubtitleStreamIndex() const
{
    return m_subtitles->activeEmbeddedStreamIndex(SubtitleChannel::primary);
}

int32_t BrisenEngine::activeSecondaryEmbeddedSubtitleStreamIndex() const
{
    return m_subtitles->activeEmbeddedStreamIndex(SubtitleChannel::secondary);
}

std::optional<std::string> BrisenEngine::loadedSidecarURL() const { return m_subtitles->loadedSidecarURL(); }

std::optional<std::string> BrisenEngine::loadedSecondarySidecarURL() const
{
    return m_subtitles->loadedSecondarySidecarURL();
}

bool BrisenEngine::hostExplicitSubtitleAction() const { return m_subtitles->hostExplicitSubtitleAction(); }

const std::map<int, ExternalSubtitleTrack>& BrisenEngine::externalSubtitleRegistry() const
{
    return m_subtitles->externalSubtitleRegistry();
}

// True only if a subtitle track with this id has an embedded closed-caption codec. An id absent
// from the list, such as a negative one, gives false.
bool BrisenEngine::activeSubtitleStreamIsClosedCaption(int32_t id) const
{
    const auto& tracks = m_subtitleTracks.value();
    return std::any_of(tracks.begin(), tracks.end(), [id](const TrackInfo& t) {
        return t.id == id && SourceProber::isEmbeddedClosedCaptionCodec(t.codec);
    });
}

// --- load, start, seek, reload and teardown steps ----------------------------------------------

void BrisenEngine::resetSubtitlesForLoad()
{
    // Besides resetting the channels, any fill of external native stores still running is
    // cancelled. resetSubtitlesForStop below takes the same two steps.
    m_subtitles->resetForLoad();
    cancelExternalNativeStoreFill();
}

void BrisenEngine::stopSubtitles()
{
    // Stops the channels, then the native subtitle readers, and marks no native subtitle rendition
    // as available.
    m_subtitles->stopInternal();
    resetNativeSubtitleReaders();
    m_nativeSubtitleRenditionAvailable = false;
}

void BrisenEngine::resetSubtitlesForStop()
{
    m_subtitles->resetForLoad();
    cancelExternalNativeStoreFill();
}

void BrisenEngine::registerSidecarSubtitles(const LoadOptions& options)
{
    // Each sidecar in the load options is registered with the channels, in the order given.
    for (const auto& sidecar : options.externalSubtitles) m_subtitles->registerExternalSubtitleTrack(sidecar);
}

void BrisenEngine::applyPreferredSubtitleAfterStart(const DispatchInput& in)
{
    // The probe's duration goes to the preferred selection when a probe exists; otherwise the
    // duration is nullopt.
    const auto duration = in.probe ? std::optional<double>(in.probe->durationSeconds) : std::nullopt;
    m_subtitles->applyPreferredSubtitleSelection(in.startPosition, duration);
}

void BrisenEngine::seekSubtitles(double target)
{
    // Without a loaded URL there is no session to seek the subtitles with.
    if (!m_loadedURL) return;
    // Closed captions are reset before the channels seek, but only when the primary channel shows
    // a closed-caption stream.
    if (activeSubtitleStreamIsClosedCaption(activeEmbeddedSubtitleStreamIndex())) resetClosedCaptionsForSeek();
    m_subtitles->seek(target);
}

SubtitleChannels::Selections BrisenEngine::subtitleSelectionsForReload() const
{
    // For example, if the primary channel is on, shows embedded stream 3 and still holds a sidecar
    // URL, that URL is dropped. If the channel is off, its sidecar is dropped too.
    auto selections = m_subtitles->currentSelections();
    // A sidecar counts only while its channel is on and shows no embedded stream.
    if (!m_subtitles->isSubtitleActive.value() || selections.embeddedStreamIndex >= 0) selections.sidecarURL.reset();
    if (!m_subtitles->isSecondarySubtitleActive.value() || selections.secondaryEmbeddedStreamIndex >= 0)
        selections.secondarySidecarURL.reset();
    return selections;
}

void BrisenEngine::restoreSubtitleSelections(const SubtitleChannels::Selections& selections)
{
    m_subtitles->restoreSelections(selections);
}

std::string BrisenEngine::reloadSidecarLogName() const
{
    const auto selections = subtitleSelectionsForReload();
    // Gives the last path component of the primary sidecar that a reload would keep, or "nil" when
    // there is none.
    return selections.sidecarURL ? lastPathComponent(*selections.sidecarURL) : std::string("nil");
}

// --- native session ----------------------------------------------------------------------------

void BrisenEngine::armSubtitleTapOverlayForwarding(HLSRemuxSession& session)
{
    // Runs on the session's pump thread inside its tap lock: it only hands the event on.
    std::weak_ptr<SubtitleChannels> channels = m_subtitles;
    // The callback holds only a weak pointer. Once the channels are gone, tap events are dropped.
    // The conversion to an overlay event runs on the pump thread.
    session.onSubtitleTapEvent = [channels](int32_t streamIndex, const SubtitleTapEvent& event) {
        if (auto target = channels.lock()) target->forwardTapEvent(streamIndex, overlayEvent(event));
    };
}

void BrisenEngine::startExternalNativeStoreFill(HLSRemuxSession& session)
{
    // Any earlier fill is cancelled first, so at most one fill is held at a time.
    cancelExternalNativeStoreFill();
    const auto stores = session.nativeSubtitleCueStores();
    const auto& registry = m_subtitles->externalSubtitleRegistry();
    std::vector<ExternalSubtitleStoreFill::Job> jobs;
    // The loop stops at the shorter of the track table and the store list, which pair up by
    // position.
    for (size_t i = 0; i < m_nativeSubtitleTrackTable.size() && i < stores.size(); ++i) {
        const auto& row = m_nativeSubtitleTrackTable[i];
        // Rows with no external id, or whose id is no longer registered, are skipped, as are
        // stores that are not native. A track without its own headers uses the load's headers.
        const auto track = row.externalID ? registry.find(*row.externalID) : registry.end();
        auto store = std::dynamic_pointer_cast<NativeSubtitleCueStore>(stores[i]);
        if (track == registry.end() || !store) continue;
        jobs.push_back(ExternalSubtitleStoreFill::Job{
            track->second.url, track->second.httpHeaders.value_or(m_loadedOptions.httpHeaders),
            [store](const std::vector<SubtitleCue>& cues) { store->append(cues); },
            [store] { store->markFinished(); }});
    }
    // With no jobs, no fill starts and m_externalNativeStoreFill stays empty.
    if (jobs.empty()) return;
    m_externalNativeStoreFill = ExternalSubtitleStoreFill::start(std::move(jobs), m_env.subtitleSettings.sidecar);
}

void BrisenEngine::cancelExternalNativeStoreFill()
{
    if (!m_externalNativeStoreFill) return;
    m_externalNativeStoreFill->cancel();
    // The destructor waits for the fill's thread, which a cancel ends between reads.
    m_externalNativeStoreFill.reset();
}

} // namespace brisen

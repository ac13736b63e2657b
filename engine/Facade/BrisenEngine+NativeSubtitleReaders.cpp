// The native subtitle readers and the rendition selection on the system player: the facade is
// their host (the source, the playhead, the rendition rows, the player), starts the readers on
// the native load road, forgets them on stop and load, and forwards the selection, picture in
// picture, the item reload and long playhead jumps to them.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Facade/BrisenEngine.h"

#include "engine/Native/SystemPlayerHost.h"
#include "engine/Subtitles/NativeSubtitleCueStore.h"
#include "engine/Subtitles/NativeSubtitleReaders.h"
#include "engine/Subtitles/NativeSubtitleSelection.h"
#include "engine/Video/Session/HLSRemuxSession.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brisen {

// The readers' and the selection's view of the facade. Every call comes on the main thread.
class BrisenEngine::NativeReadersBridge final : public NativeSubtitleReaderHost, public NativeSubtitleSelectionHost {
public:
    explicit NativeReadersBridge(BrisenEngine& engine)
        : e(engine)
    {
    }

    // Runs separately from the constructor because both factories take `*this` as their host.
    // `initNativeSubtitleReaders` calls it right after `make_shared`, before anything else uses
    // the bridge.
    void build()
    {
        // The readers are made first because the selection is handed the readers' pointer. Both
        // members are empty until this runs.
        readers = NativeSubtitleReaders::make(*this, {}, e.m_env.networkSettings, e.scheduler());
        selection = NativeSubtitleSelection::make(*this, readers, {}, e.scheduler());
    }

    SubtitleSourceState subtitleSource() const override { return e.subtitleSourceState(); }
    double sourceTime() const override { return e.sourceTime(); }
    // There is one entry per row of `m_nativeSubtitleTrackTable`, in row order, so entry i belongs
    // to rendition ordinal i.
    std::vector<std::optional<int64_t>> nativeSubtitleRowStreams() const override
    {
        std::vector<std::optional<int64_t>> streams;
        for (const auto& row : e.m_nativeSubtitleTrackTable) streams.push_back(row.sourceStreamIndex);
        return streams;
    }
    // This is false when no native session exists, and otherwise reflects that session's restart
    // flag.
    bool nativeSessionRestarting() const override { return e.nativeSession() && e.nativeSession()->restartInFlight(); }
    void setNativeSubtitleRenditionAvailable(bool available) override
    {
        // This only records the flag on the engine. Nothing else reacts here.
        e.m_nativeSubtitleRenditionAvailable = available;
    }

    QPointer<plat::SystemPlayer> currentPlayer() const override { return e.m_currentSystemPlayer.value(); }
    // This rebuilds the host-facing tracks from the published list. Each one keeps its ordinal,
    // language and display name.
    std::vector<brisen::NativeSubtitleTrack> nativeSubtitleTracks() const override
    {
        std::vector<brisen::NativeSubtitleTrack> tracks;
        for (const auto& t : e.m_nativeSubtitleTracks.value())
            tracks.push_back(brisen::NativeSubtitleTrack{t.ordinal, t.language, t.displayName});
        return tracks;
    }
    // Each row copies its stream index, external ID, language and forced flag from the engine's
    // track table.
    std::vector<NativeSubtitleRow> nativeSubtitleTrackTable() const override
    {
        std::vector<NativeSubtitleRow> rows;
        for (const auto& r : e.m_nativeSubtitleTrackTable)
            rows.push_back(NativeSubtitleRow{r.sourceStreamIndex, r.externalID, r.language, r.isForced});
        return rows;
    }
    std::optional<int64_t> activeSubtitleTrackIndex() const override
    {
        // The engine's active primary track index becomes an `int64_t` optional. It is empty when
        // the primary channel shows no track of its own.
        const auto active = e.activeSubtitleTrackIndex().value();
        return active ? std::optional<int64_t>(*active) : std::nullopt;
    }
    double currentTime() const override { return e.currentTime(); }
    bool hasNativeSession() const override { return e.nativeSession() != nullptr; }

    // The selection goes before the readers it holds; the readers' end waits for their run.
    std::shared_ptr<NativeSubtitleReaders> readers;
    std::shared_ptr<NativeSubtitleSelection> selection;

private:
    // This is a plain reference, so the bridge must not outlive the engine that built it.
    BrisenEngine& e;
};

// `setNativeSubtitleSelected`, `setNativeSubtitleForPiP`, `noteNativeRenderedJump` and
// `startNativeSubtitleReadersForSession` dereference `m_nativeReaders` unchecked. This must
// therefore run before any of them.
void BrisenEngine::initNativeSubtitleReaders()
{
    m_nativeReaders = std::make_shared<NativeReadersBridge>(*this);
    m_nativeReaders->build();
}

// This takes a snapshot of the loaded source for the readers. The disc title is copied only when
// one is active.
SubtitleSourceState BrisenEngine::subtitleSourceState() const
{
    SubtitleSourceState source;
    source.loadedURL = m_loadedURL;
    source.isCustomSource = m_isCustomSource;
    source.customReader = m_customReader;
    source.customFormatHint = m_customFormatHint;
    source.options = m_loadedOptions;
    if (m_activeDiscTitleID) source.activeDiscTitleID = *m_activeDiscTitleID;
    source.videoWidth = m_sourceVideoWidth;
    source.videoHeight = m_sourceVideoHeight;
    source.isLive = m_isLive.value();
    source.timelineStart = m_timelineStart;
    return source;
}

void BrisenEngine::cancelNativeSubtitleReaders()
{
    // This only cancels the readers. Their params stay set, unlike `resetNativeSubtitleReaders`.
    if (m_nativeReaders) m_nativeReaders->readers->cancel();
}

void BrisenEngine::resetNativeSubtitleReaders()
{
    if (!m_nativeReaders) return;
    // The selection is reset first, then the readers lose their params and are cancelled. The
    // reapply ordinal is cleared so a later item reload re-applies nothing.
    m_nativeReaders->selection->reset();
    m_nativeReaders->readers->setParams(std::nullopt);
    m_nativeReaders->readers->cancel();
    m_nativeSubtitleReapplyOrdinal.reset();
}

void BrisenEngine::startNativeSubtitleReadersForSession(HLSRemuxSession& session, const std::string& url,
                                                        std::optional<double> startPosition)
{
    // Params are set on every call, even when the eager start is skipped, so a later lazy read has
    // the URL and stores.
    NativeSubtitleReaders::Stores stores;
    for (const auto& store : session.nativeSubtitleCueStores())
        stores.push_back(std::dynamic_pointer_cast<NativeSubtitleCueStore>(store));
    auto& readers = *m_nativeReaders->readers;
    readers.setParams(NativeSubtitleReaders::Params{url, stores});
    const auto& indices = session.nativeSubtitleSourceStreamIndicesForSession;
    // If any rendition is backed by a source stream, the session's pump tap is feeding stores. The
    // eager readers are then not started.
    if (std::any_of(indices.begin(), indices.end(), [](const auto& i) { return i.has_value(); })) {
        log("pump tap active; eager readers skipped (lazy reader covers the select burst)");
        return;
    }
    if (!m_loadedOptions.eagerNativeSubtitleReaders) return;
    // Live sources are not read to the end of the file.
    const bool readToEOF = !m_loadedOptions.isLive;
    // With no start position the readers start at 0.0 seconds.
    const double startAt = startPosition.value_or(0.0);
    readers.start(url, stores, readToEOF, startAt);
    // The start time is formatted to one decimal for the log line, for example 90 becomes "90.0".
    char start[32];
    std::snprintf(start, sizeof start, "%.1f", startAt);
    log("native subtitle eager readers started: stores=" + std::to_string(stores.size()) +
        " readToEOF=" + (readToEOF ? "true" : "false") + " startAt=" + start);
}

void BrisenEngine::setNativeSubtitleSelected(std::optional<int> ordinal)
{
    // The ordinal is stored before the selection changes, so item reload and
    // `forwardNativeSubtitleCue` both see it. An empty ordinal turns cue forwarding off.
    m_nativeSubtitleReapplyOrdinal = ordinal;
    m_nativeReaders->selection->setSelected(ordinal);
}

void BrisenEngine::setNativeSubtitleForPiP(bool enabled)
{
    m_nativeReaders->selection->setForPiP(enabled);
    // The selection decides what to re-apply after the picture-in-picture change, and the engine
    // adopts its answer.
    m_nativeSubtitleReapplyOrdinal = m_nativeReaders->selection->reapplyOrdinal();
}

void BrisenEngine::reapplyNativeSubtitleAfterItemReload()
{
    // With no remembered ordinal there is nothing to re-apply.
    if (!m_nativeSubtitleReapplyOrdinal) return;
    const int ordinal = *m_nativeSubtitleReapplyOrdinal;
    log("re-applying native subtitle ordinal=" + std::to_string(ordinal) + " after item reload");
    // This goes through `setNativeSubtitleSelected`, so the ordinal stays stored for the next
    // reload.
    setNativeSubtitleSelected(ordinal);
}

void BrisenEngine::noteNativeRenderedJump(double previous, double t)
{
    // Jumps count in both directions. With a threshold of 5, going from 10 to 16 or from 16 to 10
    // (a distance of 6) schedules a reanchor.
    if (std::abs(t - previous) >= m_env.timings.subtitleReanchorJump) m_nativeReaders->selection->scheduleReanchor();
}

// The system player draws no subtitles: the cues of the rendition it plays reach the overlay as
// the primary channel's cues, unless that channel shows a track of its own.
void BrisenEngine::forwardNativeSubtitleCue(const std::optional<NativeSubtitleCue>& cue)
{
    // Cues are dropped when no native ordinal is selected, or when the primary channel has an
    // active track of its own.
    if (!m_nativeSubtitleReapplyOrdinal || activeSubtitleTrackIndex().value()) return;
    std::vector<SubtitleCue> cues;
    // An empty cue leaves the vector empty, which clears the overlay.
    if (cue) {
        // The shift is looked up at the cue's start and added to both ends, so the duration is
        // kept. For example, 10–12 with a shift of 2 becomes 12–14.
        const double shift = shiftAt(cue->start);
        cues.push_back(SubtitleCue{0, cue->start + shift, cue->end + shift, cue->text});
    }
    m_subtitles->subtitleCues = std::move(cues);
}

// These accessors hand out the bridge's objects directly and assume `initNativeSubtitleReaders`
// has run.
NativeSubtitleReaders& BrisenEngine::nativeSubtitleReadersForTesting() { return *m_nativeReaders->readers; }
NativeSubtitleSelection& BrisenEngine::nativeSubtitleSelectionForTesting() { return *m_nativeReaders->selection; }

} // namespace brisen

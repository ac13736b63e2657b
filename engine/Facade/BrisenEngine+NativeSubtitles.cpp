// Native subtitle renditions: which text tracks the system player offers as its own subtitle
// renditions on the native path, in which order, which is the default, and the cue stores the
// session serves them from.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Facade/BrisenEngine.h"

#include "engine/Demuxer/LanguageMatcher.h"
#include "engine/Demuxer/SourceProber.h"
#include "engine/Subtitles/NativeSubtitleCueStore.h"
#include "engine/Support/NumberText.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "engine/Video/Producer/SessionSubtitleTap.h"

#include <algorithm>

namespace brisen {

namespace {

// This formats optional strings for the log. For example, {"en", empty} gives ["en", "?"], and an
// empty list gives [].
std::string quotedList(const std::vector<std::optional<std::string>>& values)
{
    std::string text = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) text += ", ";
        text += "\"" + values[i].value_or("?") + "\"";
    }
    return text + "]";
}

// Text tracks the system player can show; sidecar files only for on-demand sources.
std::vector<TrackInfo> renditionCandidates(const std::vector<TrackInfo>& tracks, const LoadOptions& options)
{
    std::vector<TrackInfo> out;
    for (const auto& track : tracks) {
        // Bitmap tracks are excluded. Embedded closed captions are also excluded here because they
        // get their own rendition later.
        if (SourceProber::isBitmapSubtitleCodec(track.codec)) continue;
        if (SourceProber::isEmbeddedClosedCaptionCodec(track.codec)) continue;
        // Sidecar tracks are dropped for live sources.
        if (track.isExternal && options.isLive) continue;
        out.push_back(track);
    }
    // The first preferred language that matches any candidate wins. Its first match moves to the
    // front and the rest keep their order. For example, [de, en, fr] with preferences [ja, en]
    // gives [en, de, fr].
    for (const auto& wanted : options.nativeSubtitlePreferredLanguages) {
        auto it = std::find_if(out.begin(), out.end(), [&](const TrackInfo& t) {
            return LanguageMatcher::languageMatches(t.language, wanted);
        });
        if (it == out.end()) continue;
        std::rotate(out.begin(), it, it + 1);
        break;
    }
    return out;
}

std::string renditionName(const TrackInfo& track, size_t ordinal)
{
    // The ordinal is zero-based, so an unnamed track at ordinal 2 is called "Subtitle 3".
    return track.name.empty() ? "Subtitle " + std::to_string(ordinal + 1) : track.name;
}

} // namespace

void BrisenEngine::prepareNativeSubtitleRenditions(HLSRemuxSession& session, std::optional<double> startPosition)
{
    const auto& options = m_loadedOptions;
    const auto subtitleTracks = m_subtitleTracks.value();
    const auto candidates = renditionCandidates(subtitleTracks, options);
    // The table is rebuilt from scratch on every prepare. Row i is candidate i, so row order is
    // rendition order.
    m_nativeSubtitleTrackTable.clear();
    std::vector<NativeSubtitleTrack> published;
    std::vector<NativeSubtitleRenditionInfo> infos;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const auto& track = candidates[i];
        NativeSubtitleTrackEntry entry;
        (track.isExternal ? entry.externalID : entry.sourceStreamIndex) = track.id;
        entry.language = track.language;
        entry.isForced = track.isForced;
        m_nativeSubtitleTrackTable.push_back(entry);
        infos.push_back(NativeSubtitleRenditionInfo{track.language, renditionName(track, i), track.isForced});
        // The published ordinal is the candidate position, so a track moved to the front by the
        // language preference is ordinal 0.
        published.push_back(NativeSubtitleTrack{static_cast<int>(i), track.language, infos.back().name});
    }
    m_nativeSubtitleTracks = published;

    // Only the first closed-caption track is considered.
    const auto caption = std::find_if(subtitleTracks.begin(), subtitleTracks.end(), [](const TrackInfo& t) {
        return SourceProber::isEmbeddedClosedCaptionCodec(t.codec);
    });
    const bool hasCaptions = caption != subtitleTracks.end();
    // The renditions need the subtitle module's cue stores; without them none are announced.
    const auto& services = m_env.subtitleServices;
    // Enabling needs text tracks or captions, the `prepareNativeSubtitles` option, and subtitle
    // services that can make cue stores.
    const bool enable =
        (!candidates.empty() || hasCaptions) && options.prepareNativeSubtitles && services && services->makeCueStore;
    // These flags are written even when disabled. The tap forwarding and caption setup below run
    // in both cases.
    session.enableNativeSubtitleTrackForSession = enable;
    session.preserveASSMarkupForSubtitleTap = options.preserveASSMarkup;
    log(std::string("native subtitles: prepare=") + (options.prepareNativeSubtitles ? "true" : "false") +
        " eager=" + (options.eagerNativeSubtitleReaders ? "true" : "false") +
        " textTracks=" + std::to_string(candidates.size()) + " enable=" + (enable ? "true" : "false"));
    armSubtitleTapOverlayForwarding(session);
    setupClosedCaptionTapIfNeeded(session);
    if (!enable) return;

    session.subtitleServices = *services;
    // The four session lists grow in step, so index i in each describes the same rendition.
    for (size_t i = 0; i < candidates.size(); ++i) {
        session.nativeSubtitleCueStoresForSession.push_back(services->makeCueStore());
        session.nativeSubtitleLanguagesForSession.push_back(candidates[i].language);
        session.nativeSubtitleRenditionInfosForSession.push_back(infos[i]);
        // Sidecar rows carry no stream index here, so their session entry is empty.
        const auto& source = m_nativeSubtitleTrackTable[i].sourceStreamIndex;
        session.nativeSubtitleSourceStreamIndicesForSession.push_back(
            source ? std::optional<int32_t>(static_cast<int32_t>(*source)) : std::nullopt);
    }
    // The default is the first row matching the first preferred language that any row matches, or
    // 0 when none match.
    int defaultOrdinal = 0;
    for (const auto& wanted : options.nativeSubtitlePreferredLanguages) {
        auto it = std::find_if(m_nativeSubtitleTrackTable.begin(), m_nativeSubtitleTrackTable.end(),
                               [&](const auto& row) { return LanguageMatcher::languageMatches(row.language, wanted); });
        if (it == m_nativeSubtitleTrackTable.end()) continue;
        defaultOrdinal = static_cast<int>(it - m_nativeSubtitleTrackTable.begin());
        break;
    }
    session.nativeSubtitleDefaultOrdinal = defaultOrdinal;
    m_nativeSubtitleDefaultOrdinal = defaultOrdinal;
    // Captions are appended after the text renditions, so their ordinal equals the text store
    // count. For example, three text tracks put captions at ordinal 3, named "CC (en)" or "Closed
    // Captions".
    if (hasCaptions) {
        const std::string name = caption->language ? "CC (" + *caption->language + ")" : "Closed Captions";
        const int ordinal = static_cast<int>(session.nativeSubtitleCueStoresForSession.size());
        auto ccStore = services->makeCueStore();
        // The engine keeps its own handle on the caption store, cast to `NativeSubtitleCueStore`.
        m_ccNativeStore = std::dynamic_pointer_cast<NativeSubtitleCueStore>(ccStore);
        session.nativeSubtitleCueStoresForSession.push_back(std::move(ccStore));
        session.nativeSubtitleLanguagesForSession.push_back(caption->language);
        session.nativeSubtitleRenditionInfosForSession.push_back(
            NativeSubtitleRenditionInfo{caption->language, name, false});
        session.nativeSubtitleSourceStreamIndicesForSession.push_back(caption->id);
        m_nativeSubtitleTrackTable.push_back(NativeSubtitleTrackEntry{caption->id, std::nullopt, caption->language});
        published.push_back(NativeSubtitleTrack{ordinal, caption->language, name});
        // The published list is replaced again so it includes the caption rendition.
        m_nativeSubtitleTracks = published;
    }
    session.nativeSubtitleWholeProgram = false;
    // Without a start position the subtitle stream starts at 0.0.
    session.subtitleStreamStartSeconds = startPosition.value_or(0.0);
    // The preferences are copied into optionals only so `quotedList` can format them.
    std::vector<std::optional<std::string>> preferred(options.nativeSubtitlePreferredLanguages.begin(),
                                                      options.nativeSubtitlePreferredLanguages.end());
    log("native subtitle default ordinal=" + std::to_string(defaultOrdinal) + " wholeProgram=false prefLangs=" +
        quotedList(preferred) + " trackLangs=" + quotedList(session.nativeSubtitleLanguagesForSession));
}

void BrisenEngine::activateNativeSubtitleRenditions(HLSRemuxSession& session, const std::string& url,
                                                    std::optional<double> startPosition)
{
    // This does nothing when prepare left native subtitles disabled.
    if (!session.enableNativeSubtitleTrackForSession) return;
    // The session keeps its stores on its own playlist shift; the facade remembers where they
    // come from for later readers.
    m_nativeSubtitleReaderURL = url;
    const double shift = session.playlistShiftSeconds();
    // Every store gets the same current playlist shift before the external fill and the readers
    // start.
    for (const auto& store : session.nativeSubtitleCueStores()) store->setShiftSeconds(shift);
    startExternalNativeStoreFill(session);
    startNativeSubtitleReadersForSession(session, url, startPosition);
}

} // namespace brisen

// The first step of the ingest: from the reader's playlist to the media playlist it follows,
// choosing a master playlist's variant and, for a separate audio rendition, the companion reader.
#include "engine/Diagnostics/EngineLog.h"
#include "engine/IO/HLSIngest/HLSLiveIngestReader.h"
#include "engine/Support/UrlPath.h"
#include "platform/Net/UrlReference.h"

#include <variant>

namespace brisen {

namespace {

void resolveLog(const std::string& line) { EngineLog::emit("[HLSIngest] " + line); }

// The first variant of the highest bandwidth.
const HLSVariant& highestBandwidthVariant(const HLSMasterPlaylist& master)
{
    // front() needs a non-empty list, which resolveMediaPlaylistURL checks first. The strict
    // comparison keeps the earliest of equal bandwidths: 500, 800, 800 picks the second entry.
    const HLSVariant* chosen = &master.variants.front();
    for (const auto& variant : master.variants)
        if (variant.bandwidth > chosen->bandwidth) chosen = &variant;
    return *chosen;
}

// The group's first DEFAULT=YES rendition, else its first one; null for an empty group.
const HLSAudioRendition* chosenRendition(const HLSMasterPlaylist& master, const std::string& group)
{
    const HLSAudioRendition* first = nullptr;
    for (const auto& rendition : master.audioRenditions) {
        if (rendition.groupID != group) continue;
        // A DEFAULT=YES rendition wins as soon as it is met, even after non-default ones: in [x,
        // y(default)], y is chosen.
        if (rendition.isDefault) return &rendition;
        if (!first) first = &rendition;
    }
    return first;
}

} // namespace

HLSLiveIngestReader::ResolvedMedia HLSLiveIngestReader::resolveMediaPlaylistURL()
{
    auto fetched = fetcher_.fetchPlaylist(playlistURL_);
    // A media playlist is returned together with its first fetch, so the loop parses it without
    // fetching it again.
    if (auto* media = std::get_if<HLSMediaPlaylist>(&fetched.playlist)) return {fetched.url, std::move(*media)};
    const auto& master = std::get<HLSMasterPlaylist>(fetched.playlist);
    if (master.variants.empty()) throw HLSIngestError::playlistInvalid("no usable variant");
    const HLSVariant& variant = highestBandwidthVariant(master);
    // The variant URI is resolved against the URL the master came from; failing to resolve ends
    // with the same error as an empty variant list.
    const auto variantURL = plat::resolveUrlReference(fetched.url, variant.uri);
    if (!variantURL) throw HLSIngestError::playlistInvalid("no usable variant");
    // A companion starts only when some rendition declares the variant's audio group; a group
    // named by no rendition is treated as muxed audio.
    if (variant.audioGroupID && master.audioGroupIDs.count(*variant.audioGroupID))
        resolveCompanion(master, *variant.audioGroupID, fetched.url);
    resolveLog("master playlist: picked variant bandwidth=" + std::to_string(variant.bandwidth));
    // No playlist is carried back, so the loop's first iteration fetches the variant's media
    // playlist.
    return {*variantURL, std::nullopt};
}

void HLSLiveIngestReader::resolveCompanion(const HLSMasterPlaylist& master, const std::string& group,
                                           const std::string& baseURL)
{
    const HLSAudioRendition* rendition = chosenRendition(master, group);
    // A group without a rendition and an unresolvable rendition URI both reach the same throw
    // below.
    const auto url = rendition ? plat::resolveUrlReference(baseURL, rendition->uri) : std::nullopt;
    if (!url) {
        resolveLog("variant audio is a separate rendition (group \"" + group +
                   "\") but its URI is unresolvable; failing fast for host fallback");
        throw HLSIngestError::demuxedAudioNotSupported();
    }
    resolveLog("demuxed audio rendition (group \"" + group +
               "\", default=" + (rendition->isDefault ? "true" : "false") + "): starting companion reader on " +
               lastPathComponent(*url));
    // The companion shares this reader's configuration; installCompanion closes it at once if this
    // reader was closed meanwhile.
    installCompanion(make(*url, Role::companionAudio, configuration_));
}

} // namespace brisen

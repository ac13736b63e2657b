/*
 * Picks the audio and subtitle tracks to use from the user's language preferences, and tells which
 * audio codecs the system player decodes itself. Both selections walk the preferences in order, so
 * the earliest preferred language that any track matches decides. Audio then takes that language's
 * first track; subtitles rank its tracks by subtitleScore. Nothing is shared between calls.
 */
#include "engine/Demuxer/TrackChooser.h"

#include "engine/Demuxer/LanguageMatcher.h"
#include "engine/Demuxer/SourceProber.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace brisen {

namespace {

// Lower is better: plain before hearing-impaired before forced before commentary, text before
// bitmap within each.
int subtitleScore(const TrackInfo& track)
{
    // Commentary is tested first, so a forced commentary track scores 6, not 4; a forced bitmap
    // track scores 4 + 1 = 5, above hearing-impaired text at 2.
    const int base = track.isCommentary ? 6 : track.isForced ? 4 : track.isHearingImpaired ? 2 : 0;
    return base + (SourceProber::isBitmapSubtitleCodec(track.codec) ? 1 : 0);
}

} // namespace

std::optional<int32_t> TrackChooser::selectAudioIndex(const std::vector<TrackInfo>& tracks,
                                                      std::optional<int32_t> override,
                                                      const std::vector<std::string>& preferredLanguages)
{
    // An override that names no track in the list is ignored, and the languages decide.
    if (override)
        for (const TrackInfo& track : tracks)
            if (track.id == *override) return override;
    for (const std::string& language : preferredLanguages)
        for (const TrackInfo& track : tracks)
            if (LanguageMatcher::languageMatches(track.language, language)) return track.id;
    return std::nullopt;
}

std::optional<int32_t> TrackChooser::selectSubtitleIndex(const std::vector<TrackInfo>& tracks,
                                                         const std::vector<std::string>& preferredLanguages)
{
    for (const std::string& language : preferredLanguages) {
        const TrackInfo* best = nullptr;
        for (const TrackInfo& track : tracks) {
            if (!LanguageMatcher::languageMatches(track.language, language)) continue;
            // Strict less-than keeps the earlier track when two score the same.
            if (!best || subtitleScore(track) < subtitleScore(*best)) best = &track;
        }
        // A later language is never tried once this one matched, even if its tracks would score
        // better.
        if (best) return best->id;
    }
    return std::nullopt;
}

bool TrackChooser::systemPlayerCanDecodeAudio(int32_t codecID)
{
    // Any codec not listed, such as other PCM layouts, returns false.
    switch (codecID) {
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_EAC3:
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_F32LE: return true;
    default: return false;
    }
}

} // namespace brisen

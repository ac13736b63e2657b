// What an opened source holds: tracks, tags, cover art, fonts, disc titles, stream queries.
#include "engine/Demuxer/Demuxer.h"

#include "engine/Demuxer/SourceURL.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cctype>

namespace brisen {

namespace {

// Returns the first entry for key, or nothing when the dictionary is null, the key is absent or
// the value pointer is null; an empty value still comes back as an empty string.
std::optional<std::string> tag(const AVDictionary* dictionary, const char* key)
{
    // No AV_DICT_MATCH_CASE: "Title" and "TITLE" count as "title".
    const AVDictionaryEntry* entry = dictionary ? av_dict_get(dictionary, key, nullptr, 0) : nullptr;
    if (!entry || !entry->value) return std::nullopt;
    return std::string(entry->value);
}

// Folds case byte by byte through toupper; the cast to unsigned char keeps bytes above 0x7F from
// reaching it as negative values, which is undefined behaviour.
std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Same byte-wise folding as upper, used so MIME types compare regardless of case, e.g. "Font/OTF"
// and "font/otf" compare equal.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Prefers the registered decoder's name, then libavcodec's name for the ID, and falls back to
// "unknown" only when both give nothing; this string appears in generated track names.
std::string codecName(AVCodecID id)
{
    if (const AVCodec* decoder = avcodec_find_decoder(id); decoder && decoder->name) return decoder->name;
    if (const char* name = avcodec_get_name(id)) return name;
    return "unknown";
}

// Walks the text one sequence at a time by its lead byte: below 0x80 is one byte, 110xxxxx needs
// one continuation, 1110xxxx two, 11110xxx three, and any other lead byte fails; each continuation
// must have the form 10xxxxxx.
bool isValidUTF8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        // The whole sequence must fit: for "\xC3" alone, i=0 and extra=1 give 1 >= 1, so a
        // sequence cut off at the end fails.
        if (extra < 0 || i + extra >= text.size()) return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

// The script header of an SSA/ASS track (its extradata), as UTF-8 without NULs.
std::optional<std::string> assHeader(const AVCodecParameters* codecpar)
{
    // Only SSA and ASS tracks yield a header; other codecs return nothing even when they carry
    // extradata.
    if (codecpar->codec_id != AV_CODEC_ID_SSA && codecpar->codec_id != AV_CODEC_ID_ASS) return std::nullopt;
    if (!codecpar->extradata || codecpar->extradata_size <= 0) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(codecpar->extradata), codecpar->extradata_size);
    // Validity is checked before NULs are removed, so a header with bad bytes yields no header at
    // all rather than a partial one.
    if (!isValidUTF8(text)) return std::nullopt;
    // Every NUL byte is dropped wherever it sits, so the text holds no embedded terminators.
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

// Chooses the extension for a generated font file name: OTF and collection types map to "otf" and
// "ttc", compared case-insensitively, while a missing or any other type gives "ttf".
std::string fontExtensionFor(const std::optional<std::string>& mimetype)
{
    if (!mimetype) return "ttf";
    const std::string mime = lower(*mimetype);
    if (mime == "font/otf" || mime == "application/vnd.ms-opentype" || mime == "application/x-font-otf") return "otf";
    if (mime == "font/collection") return "ttc";
    return "ttf";
}

bool isFontAttachment(const std::optional<std::string>& filename, const std::optional<std::string>& mimetype)
{
    // A listed font MIME type is enough on its own, whatever the file name says.
    if (mimetype && FontAttachment::fontMIMEs().count(lower(*mimetype))) return true;
    // Past this point only the file name can qualify, so an attachment with neither a font type
    // nor a name is skipped.
    if (!filename) return false;
    // The leading "/" makes the attachment name parse as a path, so its extension is read the same
    // way as for a file.
    const std::string extension = SourceURL("/" + *filename).pathExtension();
    // Example: "a.ttf" with no type or with "Application/Octet-Stream" (lowered before comparing)
    // counts as a font; the same name typed "image/png" does not.
    if (!FontAttachment::fontExtensions().count(extension)) return false;
    // A font file name under a declared type that is not a font (an image ...) is not a font.
    return !mimetype || mimetype->empty() || lower(*mimetype) == "application/octet-stream";
}

} // namespace

// Describes one stream; index is its position in the container and becomes the track id.
TrackInfo Demuxer::trackInfo(const AVStream* stream, int index) const
{
    const AVCodecParameters* codecpar = stream->codecpar;
    TrackInfo info;
    info.id = index;
    info.codec = codecName(codecpar->codec_id);
    info.language = tag(stream->metadata, "language");
    const auto title = tag(stream->metadata, "title");
    // A non-empty title wins; else the upper-cased language with the codec, e.g. "eng" and aac
    // give "ENG (aac)"; else the index, e.g. stream 2 with ac3 gives "Track 2 (ac3)". An empty
    // title falls through like a missing one.
    if (title && !title->empty())
        info.name = *title;
    else if (info.language)
        info.name = upper(*info.language) + " (" + info.codec + ")";
    else
        info.name = "Track " + std::to_string(index) + " (" + info.codec + ")";
    // The channel count comes from the channel layout and is reported only for audio; other types
    // get 0.
    info.channels = codecpar->codec_type == AVMEDIA_TYPE_AUDIO ? codecpar->ch_layout.nb_channels : 0;
    // Each flag tests one bit of the disposition mask, so several can be true at once.
    info.isDefault = stream->disposition & AV_DISPOSITION_DEFAULT;
    info.isForced = stream->disposition & AV_DISPOSITION_FORCED;
    info.isHearingImpaired = stream->disposition & AV_DISPOSITION_HEARING_IMPAIRED;
    info.isCommentary = stream->disposition & AV_DISPOSITION_COMMENT;
    // FFmpeg 5.1 never sets the E-AC-3 joint-object-coding profile, so this stays false there.
    info.isAtmos = codecpar->codec_id == AV_CODEC_ID_EAC3 && codecpar->profile == 30;
    info.assHeader = assHeader(codecpar);
    info.isExternal = false;
    return info;
}

// Keeps container order, and ids stay container indices, so with video at index 0 the first audio
// track has id 1. Gives an empty list when nothing is open; streams reclassified as attachments at
// open no longer match the video type.
std::vector<TrackInfo> Demuxer::trackInfos(int mediaType) const
{
    std::vector<TrackInfo> tracks;
    const AVFormatContext* context = formatContext();
    if (!context) return tracks;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* s = context->streams[i];
        if (s && s->codecpar && s->codecpar->codec_type == mediaType)
            tracks.push_back(trackInfo(s, static_cast<int>(i)));
    }
    return tracks;
}

std::vector<TrackInfo> Demuxer::audioTrackInfos() const { return trackInfos(AVMEDIA_TYPE_AUDIO); }

std::vector<TrackInfo> Demuxer::subtitleTrackInfos() const { return trackInfos(AVMEDIA_TYPE_SUBTITLE); }

std::vector<TitleInfo> Demuxer::discTitleInfos() const { return titleInfos(discTitles_); }

// Negative or too-large indices and a missing context give null instead of reading past the stream
// array.
AVStream* Demuxer::stream(int32_t index) const
{
    const AVFormatContext* context = formatContext();
    if (!context || index < 0 || static_cast<unsigned>(index) >= context->nb_streams) return nullptr;
    return context->streams[index];
}

// Reads container-level tags only, not per-stream ones, plus the cover bytes; with nothing open it
// returns a default-constructed value.
MediaMetadata Demuxer::mediaMetadata() const
{
    const AVFormatContext* context = formatContext();
    if (!context) return {};
    const AVDictionary* tags = context->metadata;
    return MediaMetadata::from(tag(tags, "title"), tag(tags, "artist"), tag(tags, "album"), tag(tags, "album_artist"),
                               attachedPictureData());
}

// The first attached picture decides; later ones are not looked at.
std::optional<std::vector<uint8_t>> Demuxer::attachedPictureData() const
{
    const AVFormatContext* context = formatContext();
    for (unsigned i = 0; context && i < context->nb_streams; ++i) {
        const AVStream* s = context->streams[i];
        if (!s || !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
        const AVPacket& picture = s->attached_pic;
        // An empty picture packet ends the search with nothing, even when a later stream has a
        // picture.
        if (!picture.data || picture.size <= 0) return std::nullopt;
        // The bytes are copied out, so the result does not point into the format context.
        return std::vector<uint8_t>(picture.data, picture.data + picture.size);
    }
    return std::nullopt;
}

std::vector<FontAttachment> Demuxer::fontAttachmentInfos() const
{
    std::vector<FontAttachment> fonts;
    const AVFormatContext* context = formatContext();
    for (unsigned i = 0; context && i < context->nb_streams; ++i) {
        const AVStream* s = context->streams[i];
        if (!s || !s->codecpar || s->codecpar->codec_type != AVMEDIA_TYPE_ATTACHMENT) continue;
        // The attachment payload is read from extradata; streams with no payload or with no
        // metadata at all are skipped.
        if (!s->codecpar->extradata || s->codecpar->extradata_size <= 0 || !s->metadata) continue;
        const auto filename = tag(s->metadata, "filename");
        const auto mimetype = tag(s->metadata, "mimetype");
        if (!isFontAttachment(filename, mimetype)) continue;
        FontAttachment font;
        // A generated name combines the stream index and the type's extension, e.g. index 5 and
        // "font/otf" give "font-5.otf".
        font.filename = filename ? *filename : "font-" + std::to_string(i) + "." + fontExtensionFor(mimetype);
        // A missing type is stored as an empty string.
        font.mimeType = mimetype.value_or("");
        font.data.assign(s->codecpar->extradata, s->codecpar->extradata + s->codecpar->extradata_size);
        fonts.push_back(std::move(font));
    }
    return fonts;
}

// First audio stream in container order, or -1 when there is none or nothing is open.
int32_t Demuxer::firstAudioStreamIndexByType() const
{
    const AVFormatContext* context = formatContext();
    for (unsigned i = 0; context && i < context->nb_streams; ++i) {
        const AVStream* s = context->streams[i];
        if (s && s->codecpar && s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return static_cast<int32_t>(i);
    }
    return -1;
}

// Holds accessLock_ so the lookup cannot race close(), which frees the context under the same
// lock.
bool Demuxer::isVideoStream(int32_t index) const
{
    std::lock_guard guard(accessLock_);
    const AVStream* s = stream(index);
    return s && s->codecpar && s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
}

// A missing stream also counts as unresolved, so any bad index gives true.
bool Demuxer::streamCodecUnresolved(int32_t index) const
{
    std::lock_guard guard(accessLock_);
    const AVStream* s = stream(index);
    return !s || !s->codecpar || s->codecpar->codec_id == AV_CODEC_ID_NONE;
}

// Streams not in keep get AVDISCARD_ALL, so the demuxer drops their packets, and kept ones return
// to the default; indices in keep with no stream are ignored, and an empty set discards every
// stream.
void Demuxer::discardAllStreamsExcept(const std::set<int32_t>& keep)
{
    std::lock_guard guard(accessLock_);
    AVFormatContext* context = formatContext();
    for (unsigned i = 0; context && i < context->nb_streams; ++i) {
        if (AVStream* s = context->streams[i])
            s->discard = keep.count(static_cast<int32_t>(i)) ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
}

// Returns keyframe timestamps already in the container's index, in the stream's time base and
// shifted by the timeline start, skipping entries without a timestamp; e.g. a 1 s start on a
// 1/90000 stream is 90000 ticks, so an entry at 180000 comes back as 90000.
std::vector<int64_t> Demuxer::indexedKeyframes(int32_t streamIndex) const
{
    std::lock_guard guard(accessLock_);
    std::vector<int64_t> keyframes;
    AVStream* s = stream(streamIndex);
    if (!s) return keyframes;
    const int64_t start = timelineStartTicks(s);
    const int count = avformat_index_get_entries_count(s);
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(s, i);
        if (entry && (entry->flags & AVINDEX_KEYFRAME) && entry->timestamp != AV_NOPTS_VALUE)
            keyframes.push_back(entry->timestamp - start);
    }
    return keyframes;
}

int64_t Demuxer::timelineStartTicks(int32_t streamIndex) const { return timelineStartTicks(stream(streamIndex)); }

// Gives the stream's start relative to the timeline, or nothing when the container gave the stream
// no start time.
std::optional<int64_t> Demuxer::streamStartTicks(int32_t streamIndex) const
{
    const AVStream* s = stream(streamIndex);
    if (!s || s->start_time == AV_NOPTS_VALUE) return std::nullopt;
    return s->start_time - timelineStartTicks(s);
}

// Rescales timelineStart_, held in AV_TIME_BASE units (microseconds), into this stream's time
// base; a null stream, a zero start or an invalid time base gives 0, so callers subtract nothing.
int64_t Demuxer::timelineStartTicks(const AVStream* s) const
{
    const int64_t start = timelineStart_.load();
    if (!s || start == 0 || s->time_base.num <= 0 || s->time_base.den <= 0) return 0;
    return av_rescale_q(start, AV_TIME_BASE_Q, s->time_base);
}

} // namespace brisen

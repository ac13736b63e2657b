// The master, media and subtitle playlist texts, built afresh from the provider per request.
#include "engine/Network/HLSLocalServer.h"
#include "engine/Video/Muxing/SegmentCache.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brisen {

namespace {

// Formats with three decimals for EXTINF and FRAME-RATE values, e.g. 4.0 gives "4.000"; a NaN or
// infinite value is written as "0.000", so no non-numeric text reaches a tag.
std::string threeDecimals(double value)
{
    if (!std::isfinite(value)) value = 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
    return buffer;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Rounds up for EXT-X-TARGETDURATION, e.g. 6.2 gives 7 and 6.0 gives 6. A non-finite value gives
// 1, and the clamp to 1e15 keeps the cast within int64.
std::int64_t ceilingOf(double value)
{
    if (!std::isfinite(value)) return 1;
    return static_cast<std::int64_t>(std::ceil(std::min(value, 1e15)));
}

// Ends every line with a newline, the last one included, so each playlist text ends in "\n".
std::string lines(const std::vector<std::string>& all)
{
    std::string text;
    for (const auto& line : all) text += line + "\n";
    return text;
}

// Puts the separator only between parts, so an empty list gives "" and one part gives that part
// alone.
std::string join(const std::vector<std::string>& parts, const char* separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
    return out;
}

// A segment the provider does not return counts as 0 seconds.
double durationAt(const HLSSegmentProvider& provider, std::int64_t index)
{
    const auto entry = provider.segment(index);
    return entry ? entry->durationSeconds : 0.0;
}

// The half-open segment range [start, end) that a media or subtitle playlist lists, with its
// target duration and whether the live playlist stays open (no ENDLIST).
struct Window {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t targetDuration = 1;
    bool liveOpen = false;
    HLSSegmentProvider::PlaylistBuild build;
};

// Each media or subtitle playlist build calls notePlaylistBuild once, through here.
Window windowOf(HLSSegmentProvider& provider)
{
    Window w;
    w.build = provider.notePlaylistBuild();
    w.end = w.build.visibleCount;
    // Clamping start to visibleCount keeps start <= end, so an out-of-range firstVisible gives an
    // empty window rather than a negative count.
    w.start = std::min(w.build.firstVisible, w.build.visibleCount);
    double longest = 0;
    for (auto k = w.start; k < w.end; ++k) longest = std::max(longest, durationAt(provider, k));
    // The longest listed segment, rounded up, with 1 s as the least: segments of 4.0 and 6.2 s
    // give 7. An empty window gives 1.
    w.targetDuration = ceilingOf(std::max(longest, 1.0));
    const auto& a = provider.attributes();
    w.liveOpen = a.isLive && !w.build.endlistAdded;
    if (w.liveOpen) {
        // An open live window is sized for segments still to come: a 4 s target segment duration
        // raises the target to at least ceil(6.0) = 6, and a configured floor can raise it
        // further.
        w.targetDuration = std::max(w.targetDuration, ceilingOf(1.5 * a.liveWindowSizing.targetSegmentDurationSeconds));
        if (a.targetDurationFloorSeconds)
            w.targetDuration = std::max(w.targetDuration, ceilingOf(*a.targetDurationFloorSeconds));
    }
    return w;
}

} // namespace

std::string HLSLocalServer::buildMasterPlaylistText(HLSSegmentProvider& provider)
{
    const auto& a = provider.attributes();
    // An unknown or non-positive source bitrate is taken as 25,000,000. The cap at 2^61 keeps 2 *
    // b within int64.
    const std::int64_t b =
        a.sourceBitrate > 0 ? std::min<std::int64_t>(a.sourceBitrate, std::int64_t(1) << 61) : 25'000'000;
    // Peak bandwidth is twice the average but never below 5,000,000: b = 2,000,000 gives
    // 5,000,000, and b = 8,000,000 gives 16,000,000.
    const std::int64_t bandwidth = 2 * b > 5'000'000 ? 2 * b : 5'000'000;
    const auto renditions = provider.nativeSubtitleRenditions();
    std::vector<std::string> out = {"#EXTM3U", "#EXT-X-VERSION:7", "#EXT-X-INDEPENDENT-SEGMENTS"};
    // Each native subtitle rendition joins group "subs", is neither default nor autoselected, and
    // points at subs_<ordinal>.m3u8, which routeSubtitlePlaylist serves.
    for (const auto& r : renditions) {
        std::vector<std::string> attrs = {"TYPE=SUBTITLES", "GROUP-ID=" + quoted("subs"), "NAME=" + quoted(r.name)};
        if (r.language) attrs.push_back("LANGUAGE=" + quoted(*r.language));
        attrs.insert(attrs.end(), {"DEFAULT=NO", "AUTOSELECT=NO"});
        if (r.isForced) attrs.push_back("FORCED=YES");
        attrs.push_back("URI=" + quoted("subs_" + std::to_string(r.ordinal) + ".m3u8"));
        out.push_back("#EXT-X-MEDIA:" + join(attrs, ","));
    }
    std::vector<std::string> variant = {"BANDWIDTH=" + std::to_string(bandwidth),
                                        "AVERAGE-BANDWIDTH=" + std::to_string(b), "CODECS=" + quoted(a.codecsString)};
    if (a.supplementalCodecsString) variant.push_back("SUPPLEMENTAL-CODECS=" + quoted(*a.supplementalCodecsString));
    variant.push_back("RESOLUTION=" + std::to_string(a.width) + "x" + std::to_string(a.height));
    if (a.frameRate) variant.push_back("FRAME-RATE=" + threeDecimals(*a.frameRate));
    variant.push_back("VIDEO-RANGE=" + std::string(toRaw(a.videoRange)));
    if (a.hdcpLevel) variant.push_back("HDCP-LEVEL=" + *a.hdcpLevel);
    variant.push_back("CLOSED-CAPTIONS=NONE");
    // The variant names the subtitle group only when there is at least one rendition.
    if (!renditions.empty()) variant.push_back("SUBTITLES=" + quoted("subs"));
    out.push_back("#EXT-X-STREAM-INF:" + join(variant, ","));
    out.push_back("media.m3u8");
    return lines(out);
}

std::string HLSLocalServer::buildMediaPlaylistText(HLSSegmentProvider& provider,
                                                   const std::optional<std::string>& subResourceBaseURL)
{
    std::string base;
    if (subResourceBaseURL) {
        base = *subResourceBaseURL;
        // The base always ends in "/", so an empty base becomes "/". Without a base, segment and
        // init URIs stay relative to the playlist.
        if (base.empty() || base.back() != '/') base += "/";
    }
    // Version 0 is "init.mp4", and any other version v is "init<v>.mp4", e.g. 3 gives "init3.mp4".
    const auto initURI = [&](std::int64_t version) {
        return base + (version == 0 ? std::string("init.mp4") : "init" + std::to_string(version) + ".mp4");
    };
    const auto w = windowOf(provider);
    const auto& a = provider.attributes();
    std::vector<std::string> out = {"#EXTM3U", "#EXT-X-VERSION:7"};
    // Blocking reload is advertised only while the live playlist is open.
    if (w.liveOpen && a.blockingReloadEnabled) out.push_back("#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES");
    out.push_back("#EXT-X-TARGETDURATION:" + std::to_string(w.targetDuration));
    // The media sequence equals the first listed index, so sequence numbers and segN.mp4 names
    // agree.
    out.push_back("#EXT-X-MEDIA-SEQUENCE:" + std::to_string(w.start));
    if (w.liveOpen) {
        out.push_back("#EXT-X-DISCONTINUITY-SEQUENCE:" + std::to_string(w.build.discontinuitySequence));
        out.push_back("#EXT-X-BRISEN-REFRESH:" + std::to_string(w.build.refreshCounter));
    } else {
        out.push_back("#EXT-X-PLAYLIST-TYPE:VOD");
    }
    auto& cache = provider.cache();
    // The first EXT-X-MAP uses the init version of the first listed segment. A new map is written
    // before each segment whose version differs: versions 0, 0, 1 give init.mp4 first, then
    // init1.mp4 before the third segment.
    auto mapVersion = cache.initVersionID(w.start);
    out.push_back("#EXT-X-MAP:URI=" + quoted(initURI(mapVersion)));
    for (auto k = w.start; k < w.end; ++k) {
        const auto entry = provider.segment(k);
        if (entry && entry->discontinuous) out.push_back("#EXT-X-DISCONTINUITY");
        const auto version = cache.initVersionID(k);
        if (version != mapVersion) {
            out.push_back("#EXT-X-MAP:URI=" + quoted(initURI(version)));
            mapVersion = version;
        }
        // A segment the provider does not return is still listed, with duration 0.000.
        out.push_back("#EXTINF:" + threeDecimals(entry ? entry->durationSeconds : 0.0) + ",");
        out.push_back(base + "seg" + std::to_string(k) + ".mp4");
    }
    // ENDLIST goes on VOD playlists and on live ones whose endlist was added.
    if (!w.liveOpen) out.push_back("#EXT-X-ENDLIST");
    return lines(out);
}

std::string HLSLocalServer::buildSubtitleMediaPlaylistText(std::int64_t ordinal, HLSSegmentProvider& provider)
{
    const auto w = windowOf(provider);
    const auto prefix = "subs_" + std::to_string(ordinal) + "_";
    // In whole-program mode, one VTT spans the summed window: segments of 6, 6 and 4.5 s give
    // EXTINF 16.500, target 17 and, for ordinal 2, "subs_2_0.vtt".
    if (provider.attributes().nativeSubtitleWholeProgram) {
        double total = 0;
        for (auto k = w.start; k < w.end; ++k) total += durationAt(provider, k);
        return lines({"#EXTM3U", "#EXT-X-VERSION:7",
                      "#EXT-X-TARGETDURATION:" + std::to_string(std::max<std::int64_t>(1, ceilingOf(total))),
                      "#EXT-X-MEDIA-SEQUENCE:0", "#EXT-X-PLAYLIST-TYPE:VOD", "#EXTINF:" + threeDecimals(total) + ",",
                      prefix + "0.vtt", "#EXT-X-ENDLIST"});
    }
    // Otherwise the list mirrors the media window index for index, with the same target and media
    // sequence, so cue file k covers video segment k.
    std::vector<std::string> out = {"#EXTM3U", "#EXT-X-VERSION:7",
                                    "#EXT-X-TARGETDURATION:" + std::to_string(w.targetDuration),
                                    "#EXT-X-MEDIA-SEQUENCE:" + std::to_string(w.start)};
    out.push_back(w.liveOpen ? "#EXT-X-DISCONTINUITY-SEQUENCE:" + std::to_string(w.build.discontinuitySequence)
                             : std::string("#EXT-X-PLAYLIST-TYPE:VOD"));
    for (auto k = w.start; k < w.end; ++k) {
        const auto entry = provider.segment(k);
        // Unlike the media playlist, discontinuities are marked here only while the live playlist
        // is open.
        if (w.liveOpen && entry && entry->discontinuous) out.push_back("#EXT-X-DISCONTINUITY");
        out.push_back("#EXTINF:" + threeDecimals(entry ? entry->durationSeconds : 0.0) + ",");
        out.push_back(prefix + std::to_string(k) + ".vtt");
    }
    if (!w.liveOpen) out.push_back("#EXT-X-ENDLIST");
    return lines(out);
}

} // namespace brisen

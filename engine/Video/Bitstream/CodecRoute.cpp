/*
 * Maps a video stream's codec parameters and FFmpeg Dolby Vision record to a CodecRoute. resolve
 * reads the record's profile, level, flags and compatibility id, then dispatches on the codec to
 * an H.264, HEVC or AV1 builder. The HEVC and AV1 builders first sort the record into a DVVariant
 * and throw UnsupportedDVProfileError when it is unknown. Each builder sets the sample-entry tag
 * and the CODECS string. A switch on the variant then chooses between signalling Dolby Vision and
 * stripping it, depending on whether signalling is wanted, and decisions that drop it are written
 * to the session log.
 */
#include "engine/Video/Bitstream/CodecRoute.h"

#include "engine/Diagnostics/EngineLog.h"

#include <array>
#include <cstdio>

namespace brisen {

namespace {

// Fields are held as int so they print as numbers through std::to_string and %d; the record's two
// version bytes are not kept.
struct DoviRecord {
    int profile = 0, level = 0, rpu = 0, el = 0, bl = 0, compat = 0;
};

// Reads FFmpeg's one-byte-per-field record after its two version bytes: bytes 2 to 7 give profile,
// level, rpu, el, bl and compatibility id. Anything shorter than 8 bytes, including an empty span,
// means there is no Dolby Vision.
std::optional<DoviRecord> readRecord(std::span<const uint8_t> bytes)
{
    if (bytes.size() < 8) return std::nullopt;
    return DoviRecord{bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]};
}

void log(const std::string& line) { EngineLog::emit("[HLSRemuxSession] " + line, EngineLog::Category::session); }

std::string format(const char* pattern, auto... values)
{
    // snprintf truncates output past 95 characters rather than growing the buffer, and the array
    // always ends in a terminator.
    std::array<char, 96> text{};
    std::snprintf(text.data(), text.size(), pattern, values...);
    return text.data();
}

// The two-digit Dolby Vision level for the codecs strings, or 6 when there is no record or its
// level is 0: level 9 gives "09", and no record gives "06".
std::string levelText(const std::optional<DoviRecord>& record)
{
    return format("%02d", record && record->level > 0 ? record->level : 6);
}

// PQ and HLG transfers map to their own ranges; every other transfer, including unspecified, is
// treated as SDR.
HLSVideoRange rangeFromTransfer(int trc)
{
    if (trc == AVCOL_TRC_SMPTE2084) return HLSVideoRange::pq;
    if (trc == AVCOL_TRC_ARIB_STD_B67) return HLSVideoRange::hlg;
    return HLSVideoRange::sdr;
}

CodecRoute h264Route(const AVCodecParameters* par, const std::optional<DoviRecord>& record)
{
    CodecRoute route;
    route.codecTagOverride = "avc1";
    // Profile, a zero constraint byte and level, all in hex, with defaults 100 and 40 when FFmpeg
    // reports none: profile 100 and level 40 give "avc1.640028".
    route.primaryCodecs =
        format("avc1.%02X%02X%02X", par->profile > 0 ? par->profile : 100, 0, par->level > 0 ? par->level : 40);
    route.videoRange = rangeFromTransfer(par->color_trc);
    // Any Dolby Vision record on H.264 is stripped rather than signalled; this builder does not
    // take the wanted flag.
    if (record) {
        route.stripDolbyVisionMetadata = true;
        log("AVC+DV (Profile 9) detected; no Apple AVC+DV decoder, playing Rec.709 base as plain avc1 (DV config "
            "stripped)");
    }
    return route;
}

// Profile 8 splits on the compatibility id: 4 and 2 have their own variants, and any other id (1,
// 6, 0 and so on) counts as 8.1. Profiles other than 5, 7 and 8 are unknown.
DVVariant hevcVariant(const std::optional<DoviRecord>& r)
{
    if (!r) return DVVariant::none;
    switch (r->profile) {
    case 5: return DVVariant::profile5;
    case 7: return DVVariant::profile7;
    case 8: return r->compat == 4 ? DVVariant::profile84 : r->compat == 2 ? DVVariant::profile82 : DVVariant::profile81;
    default: return DVVariant::unknown;
    }
}

void logHevcSource(const AVCodecParameters* par, const DoviRecord& r)
{
    log("DV source: profile=" + std::to_string(r.profile) + " compat=" + std::to_string(r.compat) +
        " level=" + std::to_string(r.level) + " rpu=" + std::to_string(r.rpu) + " el=" + std::to_string(r.el) +
        " bl=" + std::to_string(r.bl) + " color_primaries=" + std::to_string(par->color_primaries) +
        " color_trc=" + std::to_string(par->color_trc) + " color_space=" + std::to_string(par->color_space));
}

CodecRoute hevcRoute(const AVCodecParameters* par, const std::optional<DoviRecord>& record, bool wanted)
{
    if (record) logHevcSource(par, *record);
    CodecRoute route;
    route.dvVariant = hevcVariant(record);
    // unknown can only come from a present record, so the dereference here always has a record.
    if (route.dvVariant == DVVariant::unknown) throw UnsupportedDVProfileError(record->profile, record->compat);
    route.codecTagOverride = "hvc1";
    // The level defaults to 150 when unknown, giving "hvc1.2.4.L150"; the Dolby Vision cases below
    // replace this string or add a supplemental one.
    route.primaryCodecs = "hvc1.2.4.L" + std::to_string(par->level > 0 ? par->level : 150);
    const std::string ll = levelText(record);
    switch (route.dvVariant) {
    case DVVariant::none: route.videoRange = rangeFromTransfer(par->color_trc); break;
    // Profile 5 becomes dvh1 with PQ range whatever the wanted flag says, for example level 6
    // gives "dvh1.05.06".
    case DVVariant::profile5:
        route.codecTagOverride = "dvh1";
        route.primaryCodecs = "dvh1.05." + ll;
        route.videoRange = HLSVideoRange::pq;
        break;
    case DVVariant::profile81:
    case DVVariant::profile7:
        route.videoRange = HLSVideoRange::pq;
        // When signalling is not wanted, the stream stays hvc1 with PQ range and its Dolby Vision
        // metadata is stripped.
        if (!wanted) {
            route.stripDolbyVisionMetadata = true;
            break;
        }
        // Signalled as hvc1 with a db1p supplemental string. Profile 7 is converted and its
        // configuration is rewritten to 8.1. A profile 8 record whose compatibility id is not 1,
        // such as 6, only has its configuration rewritten.
        route.supplementalCodecs = "dvh1.08." + ll + "/db1p";
        route.convertP7ToProfile81 = route.dvVariant == DVVariant::profile7;
        route.rewriteDoviConfigTo81 = route.dvVariant == DVVariant::profile7 || record->compat != 1;
        if (route.dvVariant == DVVariant::profile81 && record->compat != 1)
            log("HEVC DV Profile 8 with invalid compat=" + std::to_string(record->compat) +
                " (\"P8.6\"); normalizing container dvcC to P8.1 (compat=1) for the system player on DV panel");
        break;
    case DVVariant::profile84:
        // 8.4 keeps its HLG range; it adds a db4h supplemental string when signalling is wanted
        // and is stripped otherwise.
        route.videoRange = HLSVideoRange::hlg;
        if (wanted)
            route.supplementalCodecs = "dvh1.08." + ll + "/db4h";
        else
            route.stripDolbyVisionMetadata = true;
        break;
    case DVVariant::profile82:
        // 8.2 is stripped whatever the flags say, and its range follows the transfer.
        route.videoRange = rangeFromTransfer(par->color_trc);
        route.stripDolbyVisionMetadata = true;
        log("HEVC DV Profile 8.2 (SDR base) detected; not DV-routable, playing Rec.709 base as plain hvc1 (DV config "
            "stripped)");
        break;
    default: break;
    }
    return route;
}

// Only profile 10 is accepted. Compatibility ids 1, 2 and 4 get their own variants, and any other
// id gets the generic av1Profile10.
DVVariant av1Variant(const std::optional<DoviRecord>& r)
{
    if (!r) return DVVariant::none;
    if (r->profile != 10) return DVVariant::unknown;
    switch (r->compat) {
    case 1: return DVVariant::av1Profile101;
    case 2: return DVVariant::av1Profile102;
    case 4: return DVVariant::av1Profile104;
    default: return DVVariant::av1Profile10;
    }
}

// The record is taken by value so it can be reset when signalling is unwanted; the variant is then
// none, so an AV1 stream with an uncovered profile does not throw.
CodecRoute av1Route(const AVCodecParameters* par, std::optional<DoviRecord> record, bool wanted)
{
    if (!wanted) record.reset();
    CodecRoute route;
    route.dvVariant = av1Variant(record);
    if (route.dvVariant == DVVariant::unknown) throw UnsupportedDVProfileError(record->profile, record->compat);
    // A sequence profile or level out of range falls back to 0 or 8. The bit depth comes from
    // bits_per_raw_sample, otherwise 8 for SDR and 10 for PQ or HLG.
    const int seqProfile = par->profile >= 0 && par->profile <= 2 ? par->profile : 0;
    const int levelIndex = par->level >= 0 && par->level <= 23 ? par->level : 8;
    const auto depth = [&](int fallback) { return par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample : fallback; };
    int primaries = 1, transfer = 1, matrix = 1, defaultDepth = 8;
    // For PQ and HLG the transfer field is FFmpeg's own color_trc value; SDR puts 1 in all three
    // color fields. An 8-bit SDR stream with profile 0 and level 8 gives
    // "av01.0.08M.08.0.111.01.01.01.0".
    if (par->color_trc == AVCOL_TRC_SMPTE2084 || par->color_trc == AVCOL_TRC_ARIB_STD_B67) {
        primaries = 9, transfer = par->color_trc, matrix = 9, defaultDepth = 10;
    }
    const std::string primary = format("av01.%d.%02dM.%02d.0.111.%02d.%02d.%02d.0", seqProfile, levelIndex,
                                       depth(defaultDepth), primaries, transfer, matrix);
    route.codecTagOverride = "av01";
    route.primaryCodecs = primary;
    route.videoRange = rangeFromTransfer(par->color_trc);
    const std::string ll = levelText(record);
    switch (route.dvVariant) {
    // Compatibility id 1, or any id without its own variant, becomes a dav1 sample entry with PQ
    // range, and the av01 string is replaced.
    case DVVariant::av1Profile10:
    case DVVariant::av1Profile101:
        route.codecTagOverride = "dav1";
        route.primaryCodecs = "dav1.10." + ll;
        route.videoRange = HLSVideoRange::pq;
        break;
    case DVVariant::av1Profile104:
        // 10.4 keeps the av01 tag but uses fixed color fields and a 10-bit default depth, adds a
        // dav1 db4h supplemental string and uses HLG range.
        route.primaryCodecs = format("av01.%d.%02dM.%02d.0.111.09.18.09.0", seqProfile, levelIndex, depth(10));
        route.supplementalCodecs = "dav1.10." + ll + "/db4h";
        route.videoRange = HLSVideoRange::hlg;
        break;
    case DVVariant::av1Profile102:
        // 10.2 is stripped and keeps the av01 string and range computed above.
        route.stripDolbyVisionMetadata = true;
        log("AV1 DV Profile 10.2 (SDR base) detected; not DV-routable, playing Rec.709 base as plain av01 (DV config "
            "stripped)");
        break;
    default: break;
    }
    return route;
}

} // namespace

std::string_view toString(DVVariant variant)
{
    // The order must match the DVVariant enumerators, since the enum's value is used as the index.
    static constexpr std::array<std::string_view, 11> names{
        "none",         "profile5",      "profile81",     "profile84",     "profile7", "profile82",
        "av1Profile10", "av1Profile101", "av1Profile104", "av1Profile102", "unknown"};
    return names[size_t(variant)];
}

UnsupportedDVProfileError::UnsupportedDVProfileError(int p, int c)
    : std::runtime_error("HLSRemuxSession: unsupported Dolby Vision profile " + std::to_string(p) + "." +
                         std::to_string(c))
    , profile(p)
    , compatID(c)
{
}

std::string CodecRoute::codecsAttribute(const std::optional<std::string>& audioCodecs) const
{
    // The video part comes first: with audio "X" the result is primaryCodecs followed by ",X".
    // supplementalCodecs is never part of this string.
    return audioCodecs ? primaryCodecs + "," + *audioCodecs : primaryCodecs;
}

CodecRoute CodecRoute::resolve(const AVCodecParameters* codecpar, std::span<const uint8_t> doviRecord,
                               bool dvModeAvailable, bool keepDvh1TagWithoutDV)
{
    // Either flag asks for Dolby Vision signalling; the H.264 builder does not use it.
    const bool wanted = dvModeAvailable || keepDvh1TagWithoutDV;
    const auto record = readRecord(doviRecord);
    switch (codecpar->codec_id) {
    case AV_CODEC_ID_H264: return h264Route(codecpar, record);
    case AV_CODEC_ID_HEVC: return hevcRoute(codecpar, record, wanted);
    case AV_CODEC_ID_AV1: return av1Route(codecpar, record, wanted);
    default: throw std::invalid_argument("HLSRemuxSession: codec route asked for a codec other than H.264, HEVC or AV1");
    }
}

std::span<const uint8_t> CodecRoute::doviConfigSideData(const AVStream* stream)
{
    size_t size = 0;
    // The span borrows the side data FFmpeg keeps on the stream, so it stays valid only while the
    // stream holds that data.
    const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DOVI_CONF, &size);
    return data ? std::span<const uint8_t>(data, size) : std::span<const uint8_t>();
}

} // namespace brisen

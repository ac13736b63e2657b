#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vezl::test {

// Real media made by Debian's `ffmpeg` command from a recipe table (lavfi testsrc2 and sine
// sources), once per recipe, cached in the build folder (VEZL_FIXTURE_CACHE; the environment
// variable of that name overrides it) under a folder
// named by the recipe's hash, so an edited recipe is made afresh. Safe when several test
// processes ask at once. If ffmpeg fails, the call throws std::runtime_error carrying the
// command and ffmpeg's error output (GoogleTest reports it as the test's failure).
//
// Names (video 25 fps unless said; audio 48 kHz sine tones):
//   "h264-aac.mp4"            320x240 3 s H.264 (yuv420p, keyframe every 1 s) + AAC stereo; moov at the end
//   "h264-aac-faststart.mp4"  the same with the moov first
//   "h264-aac.mkv"            the same streams in Matroska
//   "h264-aac.ts"             the same streams in MPEG-TS
//   "hevc-main10-sdr.mp4"     320x180 2 s HEVC Main 10 (yuv420p10le), BT.709 tags, hvc1
//   "hevc-hdr10.mp4"          320x180 2 s HEVC Main 10, BT.2020 + PQ (smpte2084) tags, mastering
//                             display and content light level SEI (1000/400 nits)
//   "hevc-hlg.mp4"            320x180 2 s HEVC Main 10, BT.2020 + HLG (arib-std-b67) tags
//   "mpeg2-interlaced.ts"     352x288 2 s MPEG-2 video, interlaced top field first, + MP2 stereo
//   "vp9-opus.webm"           320x240 2 s VP9 + Opus stereo
//   "av1-aac.mp4"             320x240 2 s AV1 (libsvtav1) + AAC stereo
//   "aac.m4a"                 3 s AAC stereo, title "Fixture Tone", artist "Vezl Tests"
//   "aac-cover.m4a"           the same with a 160x160 PNG cover (attached picture)
//   "ac3.ac3"                 3 s AC-3 5.1 (raw)
//   "eac3.eac3"               3 s E-AC-3 5.1 (raw)
//   "flac.flac"               3 s FLAC stereo
//   "mp3.mp3"                 3 s MP3 stereo
//   "opus.opus"               3 s Opus stereo (Ogg)
//   "opus-30s.opus"           30 s Opus stereo (Ogg)
//   "multi-audio-subs.mkv"    320x240 3 s H.264 with audio tracks AAC "eng" (default), AC-3 5.1
//                             "ger", E-AC-3 "eng" titled "Commentary" (comment disposition), and
//                             subtitle tracks SRT "eng" and ASS "ara" titled "Styled"
//   "subtitles.srt"           the SRT muxed above (3 cues, one Arabic line)
//   "subtitles-only.mkv"      that SRT alone in Matroska: no audio, no video
//   "arabic-english-subs-12s.mkv" 160x120 12 s H.264 + AAC with SRT tracks "ara" (stream 2) and
//                             "eng" (stream 3): cue n = 0..5 from 2n + 0.5 s to 2n + 1.5 s, text
//                             "سطر n" and "line n"
//   "arabic-english-subs-150s.mkv" the same layout over 150 s at 10 fps: cue n = 0..74
//   "subtitles.ass"           the ASS muxed above (2 events, one style)
//   "ass-zero-length.ass"     the same header with events "Shown first" 0.5-1.5 s, "Never shown"
//                             at 1.0-1.0 s (zero length) and "Shown last" 2.0-2.6 s
//   "ass-zero-length.mkv"     160x120 3 s H.264 with that ASS as its subtitle track
//   "hls-fmp4"                path of index.m3u8 in a VOD HLS folder: 6 s H.264 + AAC, fMP4
//                             segments of 2 s (init.mp4, seg000.m4s ...)
//   "hls-fmp4-long"           the same layout over 24 s (12 segments of 2 s)
//   "hls-ts"                  the same as MPEG-TS segments (seg000.ts ...)
//   "hls-mpeg2-demuxed-audio" path of master.m3u8 in an HLS folder whose one variant (v.m3u8) is 4 s
//                             of 160x120 MPEG-2 video alone in 1 s TS segments, its audio a separate
//                             rendition (a.m3u8: AAC stereo in TS segments)
//   "hls-1080p"               index.m3u8 of a 1920x1080 30 fps 8 s H.264 + AAC clip, 2 s TS segments
//   "hevc-hdr10.mkv"          "hevc-hdr10.mp4" in Matroska
//   "hevc-hlg.mkv"            "hevc-hlg.mp4" in Matroska
//   "h264-aac-offset.ts"      "h264-aac.ts" with timestamps starting near 3600 s
//   "mpeg2-interlaced.vob"    720x576 2 s interlaced MPEG-2 + AC-3 in a DVD-style program stream
//   "av1-opus.mkv"            320x240 2 s AV1 (libsvtav1) + Opus in Matroska
//   "arabic-english-und.mkv"  320x240 3 s H.264 with AAC tracks "ara", "eng" (default), "und",
//                             SRT "ara" (forced) and ASS "eng"
//   "h264-sparse-keys.mkv"    320x240 6 s H.264 only, a keyframe every 2 s (a sparse index)
//   "h264-keygap.mp4"         160x120 40 s H.264 only, keyframes at 0 and 35 s (an untrusted index)
//   "h264-one-gop-40s.mp4"    320x240 40 s H.264 only with grain, one keyframe (at 0), about 32 MB
//   "hevc-two-encodes.mkv"    two HEVC encodes (320x180 then 256x144, 1 s each, parameter sets
//                             in-band) concatenated into one stream
//   "h264-interlaced-crop.264" raw Annex B H.264, 200x88 interlaced (cropped from 208x96), 1 s
//   "hevc10-eac3.mkv"         320x180 6 s HEVC Main 10 (keyframe every 1 s) + E-AC-3 5.1
//   "mpeg2-combed.ts"         352x288 1 s MPEG-2, 25 interlaced frames (top field first) woven from a
//                             50 fps source, so the two fields of a frame show different moments
//   "aac-60s.m4a"             60 s AAC stereo tone
//   "vorbis.ogg"              3 s Vorbis stereo (Ogg)
//   "mp2.mp2"                 3 s MP2 stereo (raw)
//   "pcm-s16le.wav"           3 s 16-bit PCM stereo (WAV, no channel mask)
//   "pcm-s24le-7.1.wav"       3 s 24-bit PCM 7.1, the tone in front left and right only
//   "dts-5.1.dts"             3 s DTS 5.1 (raw), the tone in front left and right only
//   "truehd-5.1.mka"          3 s TrueHD 5.1 in Matroska, the tone in front left and right only
//   "aac-latm.ts"             3 s AAC stereo in LATM framing, in MPEG-TS
//   "h264-aac-10s.mp4"        "h264-aac.mp4" over 10 s
//   "h264-aac-ara-10s.mp4"    the same with the moov first and the audio track tagged "ara"
//   "h264-aac-offset-10s.ts"  "h264-aac-offset.ts" over 10 s
//   "h264-aac-10s.ts"         "h264-aac.ts" over 10 s
//   "h264-aac-40s.mp4"        160x120 40 s H.264 + AAC stereo of the 440 Hz tone, MP4
//   "mpeg2-offset-10h.ts"     320x240 8 s MPEG-2 (keyframe every 12 frames) + MP2 stereo in MPEG-TS,
//                             timestamps starting near 36000 s (ten hours)
//   "h264-longgop-10s.ts"     320x240 10 s H.264 with one keyframe (at 0) + AAC, MPEG-TS
//   "h264-bridge-audio.mkv"   320x240 6 s H.264 with seven stereo tracks of one 440 Hz tone: MP3,
//                             Opus, Vorbis, MP2, PCM s16le, DTS, TrueHD (audio streams 1 to 7)
//   "packed-aac-id3.aac"      3 s ADTS AAC stereo behind an ID3v2.4 tag with the PRIV frame
//                             "com.apple.streaming.transportStreamTimestamp" = 123456 (90 kHz)
//   "adts.aac"                3 s ADTS AAC stereo, no tag
//   "hls-ts-live"             path of av.m3u8 in a folder of 1 s pieces of one 12 s 160x120 clip:
//                             TS segments of H.264 + AAC (av000.ts ...) and of H.264 alone
//                             (v000.ts ... with v.m3u8), and its audio as one ADTS file (audio.aac)
//   "subtitles.vtt"           a WebVTT file of 3 cues (one Arabic line, one "&", one <b> tag)
//   "pgs.sup"                 a raw PGS stream written by the kit (ffmpeg cannot encode PGS),
//                             320x240: a 20x10 object shown at (100,200) from 0.5 s, cleared at
//                             1.5 s, shown at (40,20) from 2.0 s, cleared at 2.5 s; transparent but
//                             for an 8x4 block (columns 5-12, rows 3-6) of opaque white whose
//                             top-left pixel is white at alpha 128, bottom-right opaque black
//   "pgs.mkv"                 3 s 320x240 H.264 with "pgs.sup" copied into Matroska, times kept
//   "dvdsub.mkv"              the same video with "pgs.sup" encoded as DVD subtitles
//   "dvbsub.ts"               the same video with "pgs.sup" encoded as DVB subtitles, MPEG-TS
//   "mov-text.mp4"            the same video with "subtitles.srt" as mov_text, language "ara"
//   "webvtt.mkv"              the same video with "subtitles.vtt" as WebVTT in Matroska
//   "cc608.scc"               CEA-608 caption pairs in Scenario (SCC) form, read by FFmpeg as an
//                             eia_608 stream of cc_data triplets: pop-on "HI" at 1 s, erase at
//                             2 s, roll-up 2 "AB" at 3 s
//   "h264-cc608.mov"          160x120 4 s H.264 with "cc608.scc" as an eia_608 (c608) track
//   "colour-steps.mp4"        320x180 4 s H.264, one second each of red, lime, blue, white (full
//                             colour sources, BT.709 tags), keyframes only at 0 and 2 s
//   "colour-steps-hevc10.mkv" the same four colours as HEVC Main 10 (yuv420p10le, BT.709 tags) in
//                             Matroska, keyframes only at 0 and 2 s
//   "grey-bands-hdr10.mp4"    320x180 2 s HEVC Main 10 tagged BT.2020 + PQ: four 80-pixel grey bands,
//                             left to right at 25, 50, 62.5 and 100 % of the code range
//   "h264-bframes-aac.mp4"    160x120 10 s H.264 with B-frames (preset fast, 3 B-frames, keyframe
//                             every 1 s) + AAC stereo
//   "h264-bframes-aac.mkv"    the same in Matroska (its Cues hold presentation times)
//   "h264-bframes-aac.ts"     the same in MPEG-TS, a keyframe every 1.2 s (off the 4 s grid)
//   "h264-aac-88s-nocues.mkv" 160x120 88 s at 10 fps H.264 (keyframe every 2 s) + 89 s of AAC,
//                             Matroska without a Cues index (duration kept)
//   "h264-aac-88s.flv"        the same streams as ffmpeg writes FLV (no keyframe index)
//   "h264-aac-wrap.ts"        160x120 20 s H.264 + AAC in MPEG-TS whose 33-bit timestamps wrap
//                             about 12 s in (-output_ts_offset 95430)
//   "h264-aac-offset-30s.ts"  160x120 30 s H.264 with B-frames (keyframe every 1 s) + AAC stereo in
//                             MPEG-TS, timestamps starting near 3600 s (a TV recording)
//   "h264-aac-wrap-30s.ts"    the same whose 33-bit timestamps wrap 13.7 s in (-output_ts_offset 95430)
//   "h264-aac-600s.m2ts"      the same as a Blu-ray clip (192-byte packets), starting near 600 s
//   "h264-bframes-aac-30s.mp4" the same streams in MP4 (from 0; the first frame decodes before it shows)
//   "h264-aac-vfr.mp4"        160x120 6 s H.264 + AAC at a variable frame rate: 10 frames of
//                             every 25 (a 0.6 s hole each second)
//   "h264-aac-overhang.ts"    160x120 8 s H.264 + AAC whose audio runs on past the video's end
//   "h264-pcm-96k.mkv"        160x120 3 s H.264 + 24-bit PCM stereo at 96 kHz
//   "pcm-s24le-88200.wav", "pcm-s24le-96000.wav", "pcm-s24le-176400.wav", "pcm-s24le-192000.wav"
//                             2 s 24-bit PCM stereo at those rates
//   "h264-aac-live-before-stall.ts" 160x120 6 s H.264 + AAC in MPEG-TS from near 100 s: a live channel
//                             before its server stalls
//   "h264-aac-live-after-stall.ts" the next 6 s after a 4 s stall: its clock starts 4 s after the
//                             first piece's end (880 Hz), its audio 0.3 s ahead of its first picture
//   "aac-radio-60s.ts"        60 s AAC stereo alone in MPEG-TS (live radio)
//   "truehd-96k.mka"          2 s TrueHD stereo at 96 kHz in Matroska
//   "h264-aac-joined.ts"      two 160x120 10 s H.264 + AAC recordings in MPEG-TS joined byte for
//                             byte: the first starts near 101.4 s, the second near 31.4 s (880 Hz)
//   "h264-aac-joined-overlap.ts" the same, the second starting near 96.4 s: its end lies after the
//                             first's start, so FFmpeg sees no wrap and reports about 5 s
//   "h264-aac-joined-30s.ts"  two 160x120 15 s H.264 + AAC recordings joined byte for byte, both
//                             starting near 1.4 s (the second's tone 880 Hz): FFmpeg reports 15 s
//   "mpeg2-joined-30s.ts"     two 320x240 15 s MPEG-2 (keyframe every 12 frames) + MP2 recordings
//                             joined, the first starting near 101.4 s, the second near 31.4 s
//   "h264-aac-joined-lighter-40s.ts" two 320x240 20 s H.264 (keyframe every 1 s) + mono AAC
//                             recordings over the same times joined byte for byte, the first at a
//                             fixed quantiser of 6, the second (880 Hz) a still blue picture at 48:
//                             the later one holds about a seventeenth of the first's bytes; FFmpeg
//                             reports 20 s
//   "mpeg2-joined-lighter-40s.ts" the same in MPEG-2 (keyframe every 12 frames, quantiser 2 then
//                             31) + mono MP2
//   "h264-aac-joined-step-480s.ts" two 160x120 240 s H.264 at 10 fps (keyframe every 1 s) + mono AAC
//                             recordings joined, starting near 1001.4 s and 1201.4 s (880 Hz): the
//                             clock goes back 40 s at the join; FFmpeg reports 440 s
//   "mpeg2-joined-step-480s.ts" the same in MPEG-2 at 25 fps (keyframe every 1 s) + mono MP2
//   "h264-aac-joined-step5-320s.ts" the same layout, two 160 s recordings starting near 101.4 s and
//                             256.4 s: the clock goes back 5 s; FFmpeg reports 315 s
//   "mpeg2-joined-step5-320s.ts" the same in MPEG-2 at 25 fps + mono MP2
//   "h264-aac-joined-14mb.ts" two 320x240 30 s H.264 (1 Mbit/s) + AAC recordings, each padded to a
//                             constant 1.9 Mbit/s, joined (about 14 MB), starting near 101.4 s and
//                             31.4 s (880 Hz): FFmpeg takes the step back for a wrap and reports hours
//   "mpeg2-joined-14mb.ts"    the same in MPEG-2 (keyframe every 12 frames) + mono MP2
//   "mpeg2-gop48-12s.ts"      160x120 12 s MPEG-2, a keyframe every 48 frames (1.92 s), + MP2 stereo
//   "h264-bframes-aac-edit.mp4" "ffmpeg -ss 5.3 -i src.mp4 -c copy" of a 160x120 12 s B-frame H.264
//                             (keyframe every 2 s) + AAC source: an edit list starts presentation
//                             1.3 s after the first kept keyframe (at 4 s of the source)
//   "h264-aac-late-video.mkv" 160x120 8 s H.264 starting 2 s after 10 s of AAC stereo, Matroska
//   "storm-h264-aac.mkv"      320x240 64 s H.264 (keyframe every 2 s) + AAC stereo, Matroska
//   "storm-h264-aac.mp4"      the same streams in MP4
//   "storm-vp9-opus.webm"     320x240 64 s VP9 (keyframe every 2 s) + Opus stereo
//   "storm-opus.opus"         64 s Opus stereo (Ogg)
//   "storm-aac.m4a"           64 s AAC stereo
//   "storm-flac.flac"         64 s FLAC stereo of a rising tone (about 500 kb/s), no seek table
//   "end-h264-aac-200s.mkv"   160x120 200 s H.264 with B-frames (3, keyframe every 2 s) + AAC stereo,
//                             Matroska
std::filesystem::path mediaFixture(const std::string& name);

// Every name mediaFixture() knows.
std::vector<std::string> mediaFixtureNames();

// Deterministic pseudo-random bytes: byte `offset` of stream `seed` is always the same, so a
// test can compute any window of a random file without reading it.
std::string randomBytes(std::uint64_t offset, std::size_t length, std::uint64_t seed = 1);

struct RandomFile {
    std::filesystem::path path;
    std::uint64_t size = 0;
    std::string sha256; // lower-case hex of the whole file
};

// A file of `size` bytes of randomBytes(0, size, seed), made once and cached (sizes up to a few
// hundred MiB are fine; it is written in blocks, never held in memory).
RandomFile randomFile(std::uint64_t size, std::uint64_t seed = 1);

// Lower-case hex SHA-256.
// Every byte of the file at `path`; empty when it cannot be read.
std::string fileContents(const std::filesystem::path& path);

std::string sha256Hex(std::string_view bytes);
std::string sha256OfFile(const std::filesystem::path& path);

} // namespace vezl::test

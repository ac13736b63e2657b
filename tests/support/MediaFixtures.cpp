#include "tests/support/MediaFixtures.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace vezl::test {

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// Recipes

constexpr const char* kSrt = R"(1
00:00:00,500 --> 00:00:01,200
Hello, fixture.

2
00:00:01,300 --> 00:00:02,000
<i>Second</i> cue
on two lines

3
00:00:02,100 --> 00:00:02,900
مرحبا بالعالم
)";

constexpr const char* kAss = R"([Script Info]
ScriptType: v4.00+
PlayResX: 320
PlayResY: 240

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,DejaVu Sans,20,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:00.50,0:00:01.50,Default,,0,0,0,,{\b1}Styled{\b0} first event
Dialogue: 0,0:00:01.60,0:00:02.80,Default,,0,0,0,,Second event\Nwith a break
)";

// The same script with a zero-length event between two shown ones, as authoring tools write for
// lines never meant to show.
std::string assWithZeroLengthEvent()
{
    std::string out = kAss;
    out = out.substr(0, out.find("Dialogue:"));
    return out + "Dialogue: 0,0:00:00.50,0:00:01.50,Default,,0,0,0,,Shown first\n"
                 "Dialogue: 0,0:00:01.00,0:00:01.00,Default,,0,0,0,,Never shown\n"
                 "Dialogue: 0,0:00:02.00,0:00:02.60,Default,,0,0,0,,Shown last\n";
}

// CEA-608 caption byte pairs (odd parity) in Scenario format: at 1 s a pop-on caption "HI" (RCL,
// ENM, row-15 PAC, H I, EOC), at 2 s erase displayed memory, at 3 s roll-up 2 with the row "AB";
// control codes doubled as broadcast. The last line only pads the caption track's end.
const char* const kScc608 = "Scenario_SCC V1.0\n\n"
                            "00:00:01:00\t9420 9420 94ae 94ae 9470 9470 c849 942f 942f\n\n"
                            "00:00:02:00\t942c 942c\n\n"
                            "00:00:03:00\t9425 9425 94ad 94ad c1c2 94ad 94ad\n\n"
                            "00:00:03:15\t8080\n";

// Two subtitle tracks of one 12 s clip: cue n (0 to 5) from 2n + 0.5 s to 2n + 1.5 s, the same
// numbers in Arabic and in English.
constexpr const char* kSrtArabicTwelve = R"(1
00:00:00,500 --> 00:00:01,500
سطر 0

2
00:00:02,500 --> 00:00:03,500
سطر 1

3
00:00:04,500 --> 00:00:05,500
سطر 2

4
00:00:06,500 --> 00:00:07,500
سطر 3

5
00:00:08,500 --> 00:00:09,500
سطر 4

6
00:00:10,500 --> 00:00:11,500
سطر 5
)";

constexpr const char* kSrtEnglishTwelve = R"(1
00:00:00,500 --> 00:00:01,500
line 0

2
00:00:02,500 --> 00:00:03,500
line 1

3
00:00:04,500 --> 00:00:05,500
line 2

4
00:00:06,500 --> 00:00:07,500
line 3

5
00:00:08,500 --> 00:00:09,500
line 4

6
00:00:10,500 --> 00:00:11,500
line 5
)";

struct Recipe {
    std::string output;                                    // file made in the work folder
    bool folder = false;                                   // keep the whole work folder (HLS)
    std::vector<std::pair<std::string, std::string>> text; // files the kit writes first
    std::vector<Args> steps;                               // ffmpeg runs, in the work folder
};

// Steps on a recipe's output after ffmpeg, by fixture name (what ffmpeg cannot write).
const std::map<std::string, std::string>& finishingSteps()
{
    static const std::map<std::string, std::string> steps = {{"h264-aac-88s-nocues.mkv", "strip-matroska-cues"},
                                                             {"h264-bframes-g48-nocues.mkv", "strip-matroska-cues"},
                                                             {"h264-aac-joined.ts", "append-part2"},
                                                             {"h264-aac-joined-overlap.ts", "append-part2"},
                                                             {"h264-aac-joined-30s.ts", "append-part2"},
                                                             {"mpeg2-joined-30s.ts", "append-part2"},
                                                             {"h264-aac-joined-lighter-40s.ts", "append-part2"},
                                                             {"mpeg2-joined-lighter-40s.ts", "append-part2"},
                                                             {"h264-aac-joined-step-480s.ts", "append-part2"},
                                                             {"mpeg2-joined-step-480s.ts", "append-part2"},
                                                             {"h264-aac-joined-step5-320s.ts", "append-part2"},
                                                             {"mpeg2-joined-step5-320s.ts", "append-part2"},
                                                             {"h264-aac-joined-14mb.ts", "append-part2"},
                                                             {"mpeg2-joined-14mb.ts", "append-part2"}};
    return steps;
}

std::string finishingStep(const std::string& name)
{
    const auto found = finishingSteps().find(name);
    return found == finishingSteps().end() ? std::string() : found->second;
}

Args video(const std::string& size, int seconds, int rate = 25)
{
    return {"-f", "lavfi", "-i",
            "testsrc2=size=" + size + ":rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds)};
}

// A still blue picture at 25 fps.
Args still(const std::string& size, int seconds)
{
    return {"-f", "lavfi", "-i", "color=c=blue:size=" + size + ":rate=25:duration=" + std::to_string(seconds)};
}

Args tone(int seconds, int frequency = 440)
{
    return {"-f", "lavfi", "-i",
            "sine=frequency=" + std::to_string(frequency) + ":sample_rate=48000:duration=" + std::to_string(seconds)};
}

Args toneAt(int seconds, int rate)
{
    return {"-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds)};
}

Args join(std::initializer_list<Args> parts)
{
    Args out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Args kH264 = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25"};
const Args kAacStereo = {"-c:a", "aac", "-ac", "2", "-b:a", "96k"};
const Args kHls = {"-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod", "-hls_list_size", "0"};

Args hevc10(const std::string& x265Params, const Args& tags)
{
    return join({video("320x180", 2),
                 {"-vf", "format=yuv420p10le", "-c:v", "libx265", "-preset", "ultrafast", "-tag:v", "hvc1"},
                 tags,
                 {"-x265-params", "log-level=error:" + x265Params}});
}

// The HDR10 and HLG clips are made the same way whatever container holds them.
Args hevcHdr10(const std::string& output)
{
    return join({hevc10("hdr10=1:repeat-headers=1:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:"
                        "master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1):"
                        "max-cll=1000,400",
                        {"-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace", "bt2020nc"}),
                 {output}});
}

Args hevcHlg(const std::string& output)
{
    return join({hevc10("repeat-headers=1:colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc",
                        {"-color_primaries", "bt2020", "-color_trc", "arib-std-b67", "-colorspace", "bt2020nc"}),
                 {output}});
}

// A raw PGS (.sup) stream made byte by byte, since ffmpeg has no PGS encoder: 320x240, a
// display set at 0.5 s showing one 20x10 object at (100, 200), cleared at 1.5 s, and the same
// object at (40, 20) from 2.0 s, cleared at 2.5 s. The object is transparent (palette entry 0)
// but for an 8x4 block at columns 5-12, rows 3-6 of opaque white (entry 1), whose top-left pixel
// is white at alpha 128 (entry 2) and bottom-right pixel opaque black (entry 3).
std::string pgsSegment(uint32_t pts, uint8_t type, const std::string& data)
{
    std::string out = "PG";
    for (const uint32_t v : {pts, 0u})
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
    out += static_cast<char>(type);
    out += static_cast<char>(data.size() >> 8);
    out += static_cast<char>(data.size() & 0xFF);
    return out + data;
}

std::string be16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

std::string pgsObjectRLE()
{
    std::string out;
    for (int y = 0; y < 10; ++y) {
        if (y < 3 || y > 6) {
            out += std::string("\x00\x14", 2); // 20 transparent pixels
        } else {
            out += std::string("\x00\x05", 2);
            out += static_cast<char>(y == 3 ? 2 : 1);
            out += std::string("\x00\x86\x01", 3); // 6 pixels of entry 1
            out += static_cast<char>(y == 6 ? 3 : 1);
            out += std::string("\x00\x07", 2);
        }
        out += std::string("\x00\x00", 2);
    }
    return out;
}

std::string pgsDisplaySet(uint32_t pts, unsigned x, unsigned y, unsigned composition, bool shows)
{
    std::string pcs = be16(320) + be16(240) + "\x10" + be16(composition);
    pcs += shows ? std::string("\x80\x00\x00\x01", 4) : std::string("\x00\x00\x00\x00", 4);
    if (shows) pcs += be16(0) + std::string("\x00\x00", 2) + be16(x) + be16(y);
    const std::string wds = std::string("\x01\x00", 2) + be16(x) + be16(y) + be16(20) + be16(10);
    std::string out = pgsSegment(pts, 0x16, pcs) + pgsSegment(pts, 0x17, wds);
    if (shows) {
        const std::string palette = std::string("\x00\x00", 2) + std::string("\x01\xEB\x80\x80\xFF", 5) +
            std::string("\x02\xEB\x80\x80\x80", 5) + std::string("\x03\x10\x80\x80\xFF", 5);
        const std::string rle = pgsObjectRLE();
        const unsigned length = static_cast<unsigned>(rle.size()) + 4;
        std::string ods = be16(0) + std::string("\x00\xC0", 2);
        ods += static_cast<char>(length >> 16);
        ods += be16(length & 0xFFFF) + be16(20) + be16(10) + rle;
        out += pgsSegment(pts, 0x14, palette) + pgsSegment(pts, 0x15, ods);
    }
    return out + pgsSegment(pts, 0x80, {});
}

std::string pgsFixture()
{
    return pgsDisplaySet(45000, 100, 200, 0, true) + pgsDisplaySet(135000, 100, 200, 1, false) +
        pgsDisplaySet(180000, 40, 20, 2, true) + pgsDisplaySet(225000, 40, 20, 3, false);
}

constexpr const char* kVtt = R"(WEBVTT

00:00:00.400 --> 00:00:01.100
First <b>web</b> cue

00:00:01.200 --> 00:00:02.000
سطر عربي
and English

00:00:02.100 --> 00:00:02.700
Last & final
)";

// `count` SubRip cues of one language: cue k from 2k + 0.5 s to 2k + 1.5 s, text `prefix` + k.
std::string numberedSrt(const std::string& prefix, int count)
{
    const auto stamp = [](int ms) {
        char text[16];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                      ms % 1000);
        return std::string(text);
    };
    std::string out;
    for (int k = 0; k < count; ++k) {
        const int start = 2000 * k + 500;
        out += std::to_string(k + 1) + "\n" + stamp(start) + " --> " + stamp(start + 1000) + "\n" + prefix +
            std::to_string(k) + "\n\n";
    }
    return out;
}

std::map<std::string, Recipe> makeRecipes()
{
    std::map<std::string, Recipe> r;
    const Args av = join({video("320x240", 3), tone(3), kH264, kAacStereo});
    r["h264-aac.mp4"] = {"out.mp4", false, {}, {join({av, {"out.mp4"}})}};
    r["h264-aac-faststart.mp4"] = {"out.mp4", false, {}, {join({av, {"-movflags", "+faststart", "out.mp4"}})}};
    r["h264-aac.mkv"] = {"out.mkv", false, {}, {join({av, {"out.mkv"}})}};
    r["h264-aac.ts"] = {"out.ts", false, {}, {join({av, {"out.ts"}})}};

    r["hevc-main10-sdr.mp4"] = {
        "out.mp4",
        false,
        {},
        {join({hevc10("colorprim=bt709:transfer=bt709:colormatrix=bt709",
                      {"-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709"}),
               {"out.mp4"}})}};
    r["hevc-hdr10.mp4"] = {"out.mp4", false, {}, {hevcHdr10("out.mp4")}};
    r["hevc-hlg.mp4"] = {"out.mp4", false, {}, {hevcHlg("out.mp4")}};

    r["mpeg2-interlaced.ts"] = {"out.ts",
                                false,
                                {},
                                {join({video("352x288", 2),
                                       tone(2),
                                       {"-vf", "setfield=tff", "-flags", "+ilme+ildct", "-top", "1", "-c:v",
                                        "mpeg2video", "-b:v", "2M", "-c:a", "mp2", "-ac", "2", "out.ts"}})}};
    r["vp9-opus.webm"] = {"out.webm",
                          false,
                          {},
                          {join({video("320x240", 2),
                                 tone(2),
                                 {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "300k",
                                  "-c:a", "libopus", "-ac", "2", "out.webm"}})}};
    r["av1-aac.mp4"] = {
        "out.mp4",
        false,
        {},
        {join({video("320x240", 2), tone(2), {"-c:v", "libsvtav1", "-preset", "12"}, kAacStereo, {"out.mp4"}})}};

    const Args tags = {"-metadata", "title=Fixture Tone", "-metadata", "artist=Vezl Tests"};
    r["aac.m4a"] = {"out.m4a", false, {}, {join({tone(3), kAacStereo, tags, {"out.m4a"}})}};
    r["aac-cover.m4a"] = {"out.m4a",
                          false,
                          {},
                          {join({video("160x160", 1), {"-frames:v", "1", "cover.png"}}),
                           join({tone(3),
                                 {"-i", "cover.png", "-map", "0:a", "-map", "1:v"},
                                 kAacStereo,
                                 tags,
                                 {"-c:v", "png", "-disposition:v", "attached_pic", "out.m4a"}})}};
    r["ac3.ac3"] = {"out.ac3", false, {}, {join({tone(3), {"-c:a", "ac3", "-ac", "6", "out.ac3"}})}};
    r["eac3.eac3"] = {"out.eac3", false, {}, {join({tone(3), {"-c:a", "eac3", "-ac", "6", "out.eac3"}})}};
    r["flac.flac"] = {"out.flac", false, {}, {join({tone(3), {"-c:a", "flac", "-ac", "2", "out.flac"}})}};
    r["mp3.mp3"] = {"out.mp3", false, {}, {join({tone(3), {"-c:a", "libmp3lame", "-ac", "2", "out.mp3"}})}};
    r["opus.opus"] = {"out.opus", false, {}, {join({tone(3), {"-c:a", "libopus", "-ac", "2", "out.opus"}})}};
    r["opus-30s.opus"] = {"out.opus", false, {}, {join({tone(30), {"-c:a", "libopus", "-ac", "2", "out.opus"}})}};

    r["multi-audio-subs.mkv"] = {
        "out.mkv",
        false,
        {{"subs.srt", kSrt}, {"subs.ass", kAss}},
        {join({video("320x240", 3),
               tone(3, 440),
               tone(3, 660),
               tone(3, 880),
               {"-i", "subs.srt", "-i", "subs.ass"},
               {"-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:a", "-map", "4:s", "-map", "5:s"},
               kH264,
               {"-c:a:0",           "aac",
                "-ac:a:0",          "2",
                "-c:a:1",           "ac3",
                "-ac:a:1",          "6",
                "-c:a:2",           "eac3",
                "-ac:a:2",          "2",
                "-c:s:0",           "srt",
                "-c:s:1",           "ass",
                "-metadata:s:a:0",  "language=eng",
                "-metadata:s:a:1",  "language=ger",
                "-metadata:s:a:2",  "language=eng",
                "-metadata:s:a:2",  "title=Commentary",
                "-metadata:s:s:0",  "language=eng",
                "-metadata:s:s:1",  "language=ara",
                "-metadata:s:s:1",  "title=Styled",
                "-disposition:a:0", "default",
                "-disposition:a:1", "0",
                "-disposition:a:2", "comment",
                "-disposition:s:0", "0",
                "-disposition:s:1", "0",
                "out.mkv"}})}};
    r["subtitles.srt"] = {"subs.srt", false, {{"subs.srt", kSrt}}, {}};
    r["subtitles-only.mkv"] = {
        "out.mkv", false, {{"subs.srt", kSrt}}, {join({{"-i", "subs.srt"}, {"-c:s", "srt", "out.mkv"}})}};
    r["arabic-english-subs-12s.mkv"] = {
        "out.mkv",
        false,
        {{"ar.srt", kSrtArabicTwelve}, {"en.srt", kSrtEnglishTwelve}},
        {join({video("160x120", 12),
               tone(12),
               {"-i", "ar.srt", "-i", "en.srt", "-map", "0:v", "-map", "1:a", "-map", "2:s", "-map", "3:s"},
               kH264,
               kAacStereo,
               {"-c:s", "srt", "-metadata:s:s:0", "language=ara", "-metadata:s:s:1", "language=eng", "out.mkv"}})}};
    // Long enough for seeks of more than a minute, at a low frame rate to stay small.
    r["arabic-english-subs-150s.mkv"] = {
        "out.mkv",
        false,
        {{"ar.srt", numberedSrt("سطر ", 75)}, {"en.srt", numberedSrt("line ", 75)}},
        {join({video("160x120", 150, 10),
               tone(150),
               {"-i", "ar.srt", "-i", "en.srt", "-map", "0:v", "-map", "1:a", "-map", "2:s", "-map", "3:s"},
               kH264,
               kAacStereo,
               {"-c:s", "srt", "-metadata:s:s:0", "language=ara", "-metadata:s:s:1", "language=eng", "out.mkv"}})}};
    r["subtitles.ass"] = {"subs.ass", false, {{"subs.ass", kAss}}, {}};
    r["ass-zero-length.ass"] = {"subs.ass", false, {{"subs.ass", assWithZeroLengthEvent()}}, {}};
    r["ass-zero-length.mkv"] = {
        "out.mkv",
        false,
        {{"subs.ass", assWithZeroLengthEvent()}},
        {join({video("160x120", 3), {"-i", "subs.ass", "-map", "0:v", "-map", "1:s"}, kH264, {"-c:s", "ass", "out.mkv"}})}};

    const Args clip = join({video("320x240", 6), tone(6), kH264, kAacStereo});
    r["hls-fmp4"] = {"index.m3u8",
                     true,
                     {},
                     {join({clip,
                            kHls,
                            {"-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", "init.mp4",
                             "-hls_segment_filename", "seg%03d.m4s", "index.m3u8"}})}};
    const Args longClip = join({video("320x240", 24), tone(24), kH264, kAacStereo});
    r["hls-fmp4-long"] = {"index.m3u8",
                          true,
                          {},
                          {join({longClip,
                                 kHls,
                                 {"-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", "init.mp4",
                                  "-hls_segment_filename", "seg%03d.m4s", "index.m3u8"}})}};
    r["hls-ts"] = {"index.m3u8", true, {}, {join({clip, kHls, {"-hls_segment_filename", "seg%03d.ts", "index.m3u8"}})}};
    r["hls-1080p"] = {"index.m3u8",
                      true,
                      {},
                      {join({video("1920x1080", 8, 30),
                             tone(8),
                             {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "60"},
                             kAacStereo,
                             kHls,
                             {"-hls_segment_filename", "seg%03d.ts", "index.m3u8"}})}};

    // Demuxer and probe fixtures.
    r["hevc-hdr10.mkv"] = {"out.mkv", false, {}, {hevcHdr10("out.mkv")}};
    r["hevc-hlg.mkv"] = {"out.mkv", false, {}, {hevcHlg("out.mkv")}};
    r["h264-aac-offset.ts"] = {"out.ts", false, {}, {join({av, {"-output_ts_offset", "3600", "out.ts"}})}};
    r["mpeg2-interlaced.vob"] = {
        "out.vob",
        false,
        {},
        {join({video("720x576", 2),
               tone(2),
               {"-vf", "setfield=tff", "-flags", "+ilme+ildct", "-top", "1", "-c:v", "mpeg2video", "-b:v", "2M", "-c:a",
                "ac3", "-ac", "2", "-f", "vob", "out.vob"}})}};
    r["av1-opus.mkv"] = {"out.mkv",
                         false,
                         {},
                         {join({video("320x240", 2),
                                tone(2),
                                {"-c:v", "libsvtav1", "-preset", "12", "-c:a", "libopus", "-ac", "2", "out.mkv"}})}};
    r["arabic-english-und.mkv"] = {
        "out.mkv",
        false,
        {{"subs.srt", kSrt}, {"subs.ass", kAss}},
        {join({video("320x240", 3),
               tone(3, 440),
               tone(3, 660),
               tone(3, 880),
               {"-i", "subs.srt", "-i", "subs.ass"},
               {"-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:a", "-map", "4:s", "-map", "5:s"},
               kH264,
               {"-c:a",
                "aac",
                "-ac",
                "2",
                "-c:s:0",
                "srt",
                "-c:s:1",
                "ass",
                "-metadata:s:a:0",
                "language=ara",
                "-metadata:s:a:1",
                "language=eng",
                "-metadata:s:a:2",
                "language=und",
                "-metadata:s:s:0",
                "language=ara",
                "-metadata:s:s:1",
                "language=eng",
                "-disposition:a:0",
                "0",
                "-disposition:a:1",
                "default",
                "-disposition:a:2",
                "0",
                "-disposition:s:0",
                "forced",
                "-disposition:s:1",
                "0",
                "out.mkv"}})}};
    r["h264-sparse-keys.mkv"] = {"out.mkv",
                                 false,
                                 {},
                                 {join({video("320x240", 6),
                                        {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "50",
                                         "-keyint_min", "50", "-sc_threshold", "0", "out.mkv"}})}};

    // Remux fixtures: a keyframe index with a 35-second gap, two HEVC encodes with different
    // parameter sets in one stream, raw interlaced H.264 with cropping, HEVC 10-bit with E-AC-3.
    r["h264-keygap.mp4"] = {
        "out.mp4",
        false,
        {},
        {join({video("160x120", 40),
               {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "100000", "-keyint_min",
                "100000", "-sc_threshold", "0", "-force_key_frames", "0,35", "out.mp4"}})}};
    // One keyframe in 40 s, grain that takes some 32 MB to code: a segment one picture group long
    // is as large as the whole file.
    r["h264-one-gop-40s.mp4"] = {
        "out.mp4",
        false,
        {},
        {join({video("320x240", 40),
               {"-vf", "noise=alls=30:allf=t", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                "-qp", "30", "-g", "100000", "-keyint_min", "100000", "-sc_threshold", "0", "-movflags",
                "+faststart", "out.mp4"}})}};
    r["hevc-two-encodes.mkv"] = {
        "out.mkv",
        false,
        {},
        {join({video("320x180", 1),
               {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error:repeat-headers=1:bframes=0",
                "a.hevc"}}),
         join({video("256x144", 1),
               {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error:repeat-headers=1:bframes=0",
                "b.hevc"}}),
         {"-fflags", "+genpts", "-f", "hevc", "-r", "25", "-i", "concat:a.hevc|b.hevc", "-c", "copy", "out.mkv"}}};
    r["h264-interlaced-crop.264"] = {"out.264",
                                     false,
                                     {},
                                     {join({video("200x88", 1),
                                            {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                             "-x264-params", "interlaced=1:tff=1", "out.264"}})}};
    r["hevc10-eac3.mkv"] = {
        "out.mkv",
        false,
        {},
        {join({video("320x180", 6),
               tone(6),
               {"-vf", "format=yuv420p10le", "-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                "log-level=error:keyint=25:min-keyint=25:scenecut=0", "-c:a", "eac3", "-ac", "6", "out.mkv"}})}};

    // Decoder fixtures: fields from different moments (a 50 fps source woven into 25 interlaced
    // frames), so an interlaced picture shown as decoded combs wherever the pattern moves; and
    // a tone long enough to hold an audio clock against real time.
    r["mpeg2-combed.ts"] = {"out.ts",
                            false,
                            {},
                            {join({video("352x288", 2, 50),
                                   {"-vf", "tinterlace=interleave_top,setfield=tff", "-flags", "+ilme+ildct", "-top",
                                    "1", "-c:v", "mpeg2video", "-b:v", "4M", "out.ts"}})}};
    r["aac-60s.m4a"] = {"out.m4a", false, {}, {join({tone(60), kAacStereo, {"out.m4a"}})}};

    // Producer fixtures: long enough for several planned segments; audio the bridge re-encodes.
    const Args av10 = join({video("320x240", 10), tone(10), kH264, kAacStereo});
    r["h264-aac-10s.mp4"] = {"out.mp4", false, {}, {join({av10, {"out.mp4"}})}};
    // A download as people keep them: the moov first, the one audio track tagged Arabic.
    r["h264-aac-ara-10s.mp4"] = {
        "out.mp4",
        false,
        {},
        {join({av10, {"-metadata:s:a:0", "language=ara", "-movflags", "+faststart", "out.mp4"}})}};
    r["h264-aac-offset-10s.ts"] = {"out.ts", false, {}, {join({av10, {"-output_ts_offset", "3600", "out.ts"}})}};
    r["h264-aac-10s.ts"] = {"out.ts", false, {}, {join({av10, {"out.ts"}})}};
    // Longer than the audio tap's lead over the playhead, so seeks land beyond what it decoded.
    r["h264-aac-40s.mp4"] = {
        "out.mp4", false, {}, {join({video("160x120", 40), tone(40), kH264, kAacStereo, {"out.mp4"}})}};
    // A software-path source whose timestamps start at ten hours (a broadcast capture).
    r["mpeg2-offset-10h.ts"] = {"out.ts",
                                false,
                                {},
                                {join({video("320x240", 8),
                                       tone(8),
                                       {"-c:v", "mpeg2video", "-g", "12", "-b:v", "1M", "-c:a", "mp2", "-ac", "2",
                                        "-output_ts_offset", "36000", "out.ts"}})}};
    // A broadcast's long group of pictures: a keyframe every 1.92 s.
    r["mpeg2-gop48-12s.ts"] = {
        "out.ts",
        false,
        {},
        {join({video("160x120", 12),
               tone(12),
               {"-c:v", "mpeg2video", "-g", "48", "-b:v", "500k", "-c:a", "mp2", "-ac", "2", "out.ts"}})}};
    // A recording whose keyframes lie 12 s apart: at 0, 12, 24, 36 and 48 s.
    r["mpeg2-gop300-60s.ts"] = {
        "out.ts",
        false,
        {},
        {join({video("320x240", 60),
               tone(60),
               {"-c:v", "mpeg2video", "-g", "300", "-sc_threshold", "1000000000", "-b:v", "800k", "-c:a", "mp2", "-ac",
                "2", "out.ts"}})}};
    // A minute with one keyframe, at the start, at 2 Mbit/s.
    r["h264-onekey-60s.ts"] = {"out.ts",
                               false,
                               {},
                               {join({video("320x240", 60),
                                      tone(60),
                                      {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "100000",
                                       "-keyint_min", "100000", "-sc_threshold", "0", "-b:v", "2M"},
                                      kAacStereo,
                                      {"out.ts"}})}};
    r["h264-longgop-10s.ts"] = {"out.ts",
                                false,
                                {},
                                {join({video("320x240", 10),
                                       tone(10),
                                       {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "1000",
                                        "-keyint_min", "1000", "-sc_threshold", "0"},
                                       kAacStereo,
                                       {"out.ts"}})}};
    r["h264-bridge-audio.mkv"] = {
        "out.mkv",
        false,
        {},
        {join({video("320x240", 6),
               tone(6, 440),
               {"-map", "0:v", "-map", "1:a", "-map", "1:a", "-map", "1:a", "-map", "1:a", "-map", "1:a", "-map", "1:a",
                "-map", "1:a"},
               kH264,
               {"-c:a:0", "libmp3lame", "-c:a:1", "libopus", "-c:a:2", "libvorbis", "-c:a:3", "mp2", "-c:a:4",
                "pcm_s16le", "-c:a:5", "dca", "-c:a:6", "truehd", "-ac", "2", "-strict", "-2", "out.mkv"}})}};
    // Audio the system player cannot decode, for the audio bridge: a 440 Hz tone in every
    // channel of the stereo ones, in front left and right only of the surround ones.
    const Args front51 = {"-af", "pan=5.1(side)|FL=c0|FR=c0"};
    r["vorbis.ogg"] = {"out.ogg", false, {}, {join({tone(3), {"-c:a", "libvorbis", "-ac", "2", "out.ogg"}})}};
    r["mp2.mp2"] = {"out.mp2", false, {}, {join({tone(3), {"-c:a", "mp2", "-ac", "2", "out.mp2"}})}};
    r["pcm-s16le.wav"] = {"out.wav", false, {}, {join({tone(3), {"-c:a", "pcm_s16le", "-ac", "2", "out.wav"}})}};
    r["pcm-s24le-7.1.wav"] = {
        "out.wav", false, {}, {join({tone(3), {"-af", "pan=7.1|FL=c0|FR=c0", "-c:a", "pcm_s24le", "out.wav"}})}};
    r["dts-5.1.dts"] = {"out.dts", false, {}, {join({tone(3), front51, {"-c:a", "dca", "-strict", "-2", "out.dts"}})}};
    r["truehd-5.1.mka"] = {
        "out.mka", false, {}, {join({tone(3), front51, {"-c:a", "truehd", "-strict", "-2", "out.mka"}})}};
    r["aac-latm.ts"] = {
        "out.ts", false, {}, {join({tone(3), {"-c:a", "aac", "-ac", "2", "-mpegts_flags", "latm", "out.ts"}})}};
    // Live packed-audio segments: ADTS behind an ID3v2.4 tag whose PRIV frame carries the
    // programme-clock timestamp 123456 (90 kHz), and the same audio without the tag.
    r["packed-aac-id3.aac"] = {
        "out.aac",
        false,
        {},
        {join({tone(3),
               kAacStereo,
               {"-f", "adts", "-write_id3v2", "1", "-metadata",
                "id3v2_priv.com.apple.streaming.transportStreamTimestamp=\\x00\\x00\\x00\\x00\\x00\\x01\\xe2\\x40",
                "out.aac"}})}};
    r["adts.aac"] = {"out.aac", false, {}, {join({tone(3), kAacStereo, {"-f", "adts", "out.aac"}})}};
    // A live HLS source cut in 1 s pieces: transport-stream segments of video and audio
    // (av000.ts ...), of video alone (v000.ts ...), and the 12 s of audio as one ADTS stream.
    const Args liveHls = {"-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod", "-hls_list_size", "0"};
    r["hls-ts-live"] = {"av.m3u8",
                        true,
                        {},
                        {join({video("160x120", 12),
                               tone(12),
                               kH264,
                               kAacStereo,
                               liveHls,
                               {"-hls_segment_filename", "av%03d.ts", "av.m3u8"}}),
                         join({video("160x120", 12), kH264, liveHls, {"-hls_segment_filename", "v%03d.ts", "v.m3u8"}}),
                         join({tone(12), kAacStereo, {"-f", "adts", "audio.aac"}})}};
    r["hls-mpeg2-demuxed-audio"] = {
        "master.m3u8",
        true,
        {{"master.m3u8", "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Main\",DEFAULT=YES,URI=\"a.m3u8\"\n"
                         "#EXT-X-STREAM-INF:BANDWIDTH=800000,AUDIO=\"aud\"\nv.m3u8\n"}},
        {join({video("160x120", 4),
               {"-c:v", "mpeg2video", "-g", "12", "-an"},
               liveHls,
               {"-hls_segment_filename", "v%03d.ts", "v.m3u8"}}),
         join({tone(4), kAacStereo, liveHls, {"-hls_segment_filename", "a%03d.ts", "a.m3u8"}})}};
    // Subtitle streams of every family, beside 3 s of 320x240 H.264.
    const Args subVideo = video("320x240", 3);
    r["subtitles.vtt"] = {"subs.vtt", false, {{"subs.vtt", kVtt}}, {}};
    r["pgs.sup"] = {"subs.sup", false, {{"subs.sup", pgsFixture()}}, {}};
    r["pgs.mkv"] = {"out.mkv",
                    false,
                    {{"subs.sup", pgsFixture()}},
                    {join({subVideo,
                           {"-i", "subs.sup"},
                           kH264,
                           {"-copyts", "-map", "0:v", "-map", "1:s", "-c:s", "copy", "out.mkv"}})}};
    r["dvdsub.mkv"] = {"out.mkv",
                       false,
                       {{"subs.sup", pgsFixture()}},
                       {join({subVideo,
                              {"-i", "subs.sup"},
                              kH264,
                              {"-copyts", "-map", "0:v", "-map", "1:s", "-c:s", "dvdsub", "out.mkv"}})}};
    r["dvbsub.ts"] = {"out.ts",
                      false,
                      {{"subs.sup", pgsFixture()}},
                      {join({subVideo,
                             {"-i", "subs.sup"},
                             kH264,
                             {"-copyts", "-map", "0:v", "-map", "1:s", "-c:s", "dvbsub", "out.ts"}})}};
    r["mov-text.mp4"] = {
        "out.mp4",
        false,
        {{"subs.srt", kSrt}},
        {join({subVideo,
               {"-i", "subs.srt"},
               kH264,
               {"-map", "0:v", "-map", "1:s", "-c:s", "mov_text", "-metadata:s:s:0", "language=ara", "out.mp4"}})}};
    r["webvtt.mkv"] = {
        "out.mkv",
        false,
        {{"subs.vtt", kVtt}},
        {join({subVideo, {"-i", "subs.vtt"}, kH264, {"-map", "0:v", "-map", "1:s", "-c:s", "webvtt", "out.mkv"}})}};
    r["cc608.scc"] = {"cc.scc", false, {{"cc.scc", kScc608}}, {}};
    // One second each of red, lime, blue and white, a keyframe only every 2 s, so a still between
    // keyframes must be decoded forward to the right colour.
    r["colour-steps.mp4"] = {
        "out.mp4",
        false,
        {},
        {{"-f", "lavfi", "-i",
          "color=c=red:s=320x180:r=25:d=1,format=yuv420p[a];color=c=lime:s=320x180:r=25:d=1,format=yuv420p[b];"
          "color=c=blue:s=320x180:r=25:d=1,format=yuv420p[c];color=c=white:s=320x180:r=25:d=1,format=yuv420p[d];"
          "[a][b][c][d]concat=n=4:v=1:a=0",
          "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "50", "-keyint_min", "50",
          "-sc_threshold", "0", "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709",
          "out.mp4"}}};
    // The same four colours as HEVC Main 10, the depth of most HEVC releases.
    r["colour-steps-hevc10.mkv"] = {
        "out.mkv",
        false,
        {},
        {{"-f", "lavfi", "-i",
          "color=c=red:s=320x180:r=25:d=1[a];color=c=lime:s=320x180:r=25:d=1[b];"
          "color=c=blue:s=320x180:r=25:d=1[c];color=c=white:s=320x180:r=25:d=1[d];"
          "[a][b][c][d]concat=n=4:v=1:a=0,format=yuv420p10le",
          "-c:v", "libx265", "-preset", "ultrafast", "-color_primaries", "bt709", "-color_trc", "bt709",
          "-colorspace", "bt709", "-x265-params",
          "log-level=error:keyint=50:min-keyint=50:scenecut=0:colorprim=bt709:transfer=bt709:colormatrix=bt709",
          "out.mkv"}}};
    // Four grey bands side by side (PQ code values 25, 50, 62.5 and 100 %), HEVC Main 10 tagged HDR10.
    r["grey-bands-hdr10.mp4"] = {
        "out.mp4",
        false,
        {},
        {{"-f", "lavfi", "-i",
          "color=c=0x404040:s=80x180:r=25:d=2[a];color=c=0x808080:s=80x180:r=25:d=2[b];"
          "color=c=0xa0a0a0:s=80x180:r=25:d=2[c];color=c=0xffffff:s=80x180:r=25:d=2[d];"
          "[a][b][c][d]hstack=inputs=4,format=yuv420p10le",
          "-c:v", "libx265", "-preset", "ultrafast", "-tag:v", "hvc1", "-color_primaries", "bt2020", "-color_trc",
          "smpte2084", "-colorspace", "bt2020nc", "-x265-params",
          "log-level=error:repeat-headers=1:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc", "out.mp4"}}};
    r["h264-cc608.mov"] = {
        "out.mov",
        false,
        {{"cc.scc", kScc608}},
        {join({video("160x120", 4), {"-i", "cc.scc"}, kH264, {"-map", "0:v", "-map", "1:s", "-c:s", "copy", "out.mov"}})}};

    // Media shaped like files met in use. H.264 the way encoders write it by default (B-frames,
    // a closed GOP every second); an 88 s Matroska file without a Cues index and an FLV as ffmpeg
    // writes it (no keyframe index), so a seek indexes only the keyframes it reads on the way,
    // both with audio that runs on 1 s past the video;
    // an MPEG-TS whose 33-bit timestamps wrap 12 s in; a variable frame rate (every second has a
    // 0.6 s hole); audio that runs on 0.6 s past the video; H.264 with 96 kHz PCM, and audio at
    // the rates above 48 kHz.
    const Args bframes = {"-c:v", "libx264", "-preset", "fast", "-pix_fmt", "yuv420p", "-g", "25", "-bf", "3"};
    r["h264-bframes-aac.mp4"] = {
        "out.mp4", false, {}, {join({video("160x120", 10), tone(10), bframes, kAacStereo, {"out.mp4"}})}};
    r["h264-bframes-aac.mkv"] = {
        "out.mkv", false, {}, {join({video("160x120", 10), tone(10), bframes, kAacStereo, {"out.mkv"}})}};
    r["h264-bframes-aac.ts"] = {
        "out.ts", false, {}, {join({video("160x120", 10), tone(10), bframes, {"-g", "30"}, kAacStereo, {"out.ts"}})}};
    // 120 s with three B-frames and a keyframe every 48 frames, in the containers that keep decode
    // times (MP4, FLV) and the one that keeps only presentation times (Matroska), with and
    // without its Cues index.
    const Args bframesG48 = join({video("160x120", 120),
                                  tone(120),
                                  {"-c:v", "libx264", "-preset", "fast", "-pix_fmt", "yuv420p", "-g", "48", "-bf", "3"},
                                  kAacStereo});
    for (const char* name :
         {"h264-bframes-g48.mp4", "h264-bframes-g48.flv", "h264-bframes-g48.mkv", "h264-bframes-g48-nocues.mkv"}) {
        const std::string output = std::string("out") + fs::path(name).extension().string();
        r[name] = {output, false, {}, {join({bframesG48, {output}})}};
    }
    const Args long88 = join({video("160x120", 88, 10),
                              tone(89),
                              {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "20"},
                              kAacStereo});
    r["h264-aac-88s-nocues.mkv"] = {"out.mkv", false, {}, {join({long88, {"out.mkv"}})}};
    r["h264-aac-88s.flv"] = {"out.flv", false, {}, {join({long88, {"out.flv"}})}};
    r["h264-aac-wrap.ts"] = {"out.ts",
                             false,
                             {},
                             {join({video("160x120", 20), tone(20), kH264, kAacStereo,
                                    {"-output_ts_offset", "95430", "out.ts"}})}};
    // Recordings whose timestamps do not start at zero, 30 s each with the B-frames and 1 s closed
    // GOPs of a broadcast encoder: a TV recording starting at an hour, one whose 33-bit timestamps
    // wrap 13.7 s in, a Blu-ray clip (192-byte packets) starting near ten minutes, and the same
    // streams in an MP4, whose first frame decodes before it is shown.
    const Args recording = join({video("160x120", 30), tone(30), bframes, kAacStereo});
    r["h264-aac-offset-30s.ts"] = {"out.ts", false, {}, {join({recording, {"-output_ts_offset", "3600", "out.ts"}})}};
    r["h264-aac-wrap-30s.ts"] = {"out.ts", false, {}, {join({recording, {"-output_ts_offset", "95430", "out.ts"}})}};
    r["h264-aac-600s.m2ts"] = {
        "out.m2ts",
        false,
        {},
        {join({recording, {"-f", "mpegts", "-mpegts_m2ts_mode", "1", "-output_ts_offset", "600", "out.m2ts"}})}};
    r["h264-bframes-aac-30s.mp4"] = {"out.mp4", false, {}, {join({recording, {"out.mp4"}})}};
    r["h264-aac-vfr.mp4"] = {"out.mp4",
                             false,
                             {},
                             {join({video("160x120", 6),
                                    tone(6),
                                    {"-vf", "select='lt(mod(n\\,25)\\,10)'", "-fps_mode", "vfr"},
                                    kH264,
                                    kAacStereo,
                                    {"out.mp4"}})}};
    r["h264-aac-overhang.ts"] = {
        "out.ts", false, {}, {join({video("160x120", 8), toneAt(9, 48000), {"-t", "8.6"}, kH264, kAacStereo, {"out.ts"}})}};
    r["h264-pcm-96k.mkv"] = {"out.mkv",
                             false,
                             {},
                             {join({video("160x120", 3), toneAt(3, 96000), kH264,
                                    {"-c:a", "pcm_s24le", "-ac", "2", "out.mkv"}})}};
    for (const int rate : {88200, 96000, 176400, 192000})
        r["pcm-s24le-" + std::to_string(rate) + ".wav"] = {
            "out.wav", false, {}, {join({toneAt(2, rate), {"-c:a", "pcm_s24le", "-ac", "2", "out.wav"}})}};
    r["truehd-96k.mka"] = {
        "out.mka", false, {}, {join({toneAt(2, 96000), {"-c:a", "truehd", "-ac", "2", "-strict", "-2", "out.mka"}})}};
    // Media whose timeline does not begin where its first keyframe does, or does not run on:
    // two 10 s recordings joined end to end, the second's timestamps starting 70 s before the
    // first's; an MP4 trimmed with an edit list (copied from 5.3 s of a B-frame source whose
    // keyframes lie 2 s apart, so the kept keyframe at 4 s begins 1.3 s of pictures the edit
    // hides); video starting 2 s after its audio in Matroska.
    r["h264-aac-joined.ts"] = {
        "out.ts",
        false,
        {},
        {join({video("160x120", 10), tone(10), kH264, kAacStereo, {"-output_ts_offset", "100", "out.ts"}}),
         join({video("160x120", 10), tone(10, 880), kH264, kAacStereo, {"-output_ts_offset", "30", "part2.ts"}})}};
    // The same with the second's timestamps starting only 5 s before the first's: the clock
    // goes back, but the file's last timestamp lies after its first, so no wrap shows.
    r["h264-aac-joined-overlap.ts"] = {
        "out.ts",
        false,
        {},
        {join({video("160x120", 10), tone(10), kH264, kAacStereo, {"-output_ts_offset", "100", "out.ts"}}),
         join({video("160x120", 10), tone(10, 880), kH264, kAacStereo, {"-output_ts_offset", "95", "part2.ts"}})}};
    // `cat a.ts b.ts` of two 15 s recordings whose clocks run over the same times (as two
    // recordings of one encoder started afresh do): FFmpeg reports the first one's 15 s.
    r["h264-aac-joined-30s.ts"] = {
        "out.ts",
        false,
        {},
        {join({video("160x120", 15), tone(15), kH264, kAacStereo, {"out.ts"}}),
         join({video("160x120", 15), tone(15, 880), kH264, kAacStereo, {"part2.ts"}})}};
    // Two 15 s MPEG-2 + MP2 recordings joined, the second's clock starting 70 s before the
    // first's: FFmpeg takes the end for a wrap of the clock and reports hours.
    const Args mpeg2Recording = {"-c:v", "mpeg2video", "-g", "12", "-b:v", "1M", "-c:a", "mp2", "-ac", "2"};
    r["mpeg2-joined-30s.ts"] = {
        "out.ts",
        false,
        {},
        {join({video("320x240", 15), tone(15), mpeg2Recording, {"-output_ts_offset", "100", "out.ts"}}),
         join({video("320x240", 15), tone(15, 880), mpeg2Recording, {"-output_ts_offset", "30", "part2.ts"}})}};
    // Joins that samples of the file miss. Two 20 s recordings over the same times, the later
    // one a still picture of about a seventeenth of the first's bytes: the head's pace says the
    // file lasts little more than FFmpeg's 20 s.
    const Args monoAac = {"-c:a", "aac", "-ac", "1", "-b:a", "32k"};
    const Args monoMp2 = {"-c:a", "mp2", "-ac", "1", "-b:a", "32k"};
    // Encoders at a fixed quantiser, given next.
    const Args h264At = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-qp"};
    const Args mpeg2At = {"-c:v", "mpeg2video", "-q:v"};
    r["h264-aac-joined-lighter-40s.ts"] = {
        "out.ts",
        false,
        {},
        {join({video("320x240", 20), tone(20), h264At, {"6", "-g", "25"}, monoAac, {"out.ts"}}),
         join({still("320x240", 20), tone(20, 880), h264At, {"48", "-g", "25"}, monoAac, {"part2.ts"}})}};
    r["mpeg2-joined-lighter-40s.ts"] = {
        "out.ts",
        false,
        {},
        {join({video("320x240", 20), tone(20), mpeg2At, {"2", "-g", "12"}, monoMp2, {"out.ts"}}),
         join({still("320x240", 20), tone(20, 880), mpeg2At, {"31", "-g", "12"}, monoMp2, {"part2.ts"}})}};
    // Two recordings whose clock goes back at the join by less than the samples lie apart: 240 s
    // each starting near 1001.4 s and 1201.4 s (40 s back), and 160 s each starting near 101.4 s
    // and 256.4 s (5 s back). Small pictures, a keyframe every second.
    const auto stepBack = [](const Args& codec, int rate, int seconds, int first, int second) {
        const std::string size = "160x120";
        return Recipe{"out.ts",
                      false,
                      {},
                      {join({video(size, seconds, rate), tone(seconds), codec,
                             {"-output_ts_offset", std::to_string(first), "out.ts"}}),
                       join({video(size, seconds, rate), tone(seconds, 880), codec,
                             {"-output_ts_offset", std::to_string(second), "part2.ts"}})}};
    };
    const Args smallH264 = join({h264At, {"40", "-g", "10"}, monoAac});
    const Args smallMpeg2 = join({mpeg2At, {"31", "-g", "25"}, monoMp2});
    r["h264-aac-joined-step-480s.ts"] = stepBack(smallH264, 10, 240, 1000, 1200);
    r["mpeg2-joined-step-480s.ts"] = stepBack(smallMpeg2, 25, 240, 1000, 1200);
    r["h264-aac-joined-step5-320s.ts"] = stepBack(smallH264, 10, 160, 100, 255);
    r["mpeg2-joined-step5-320s.ts"] = stepBack(smallMpeg2, 25, 160, 100, 255);
    // Two 30 s recordings at a constant 1.9 Mbit/s (the multiplexer pads), about 14 MB joined,
    // the second's clock starting 100 s before the first's: a file a 4 Mbit/s link cannot bring
    // whole within the join scan's bound.
    const auto heavy = [](const Args& codec) {
        return Recipe{"out.ts",
                      false,
                      {},
                      {join({video("320x240", 30), tone(30), codec, {"-muxrate", "1900k", "-output_ts_offset", "100",
                                                                     "out.ts"}}),
                       join({video("320x240", 30), tone(30, 880), codec,
                             {"-muxrate", "1900k", "-output_ts_offset", "30", "part2.ts"}})}};
    };
    r["h264-aac-joined-14mb.ts"] = heavy(join({kH264, {"-b:v", "1M"}, kAacStereo}));
    r["mpeg2-joined-14mb.ts"] = heavy(join({mpeg2At, {"4", "-g", "12", "-maxrate", "1.2M", "-bufsize", "1M"}, monoMp2}));
    r["h264-bframes-aac-edit.mp4"] = {
        "out.mp4",
        false,
        {},
        {join({video("160x120", 12), tone(12), bframes, {"-g", "50"}, kAacStereo, {"src.mp4"}}),
         {"-ss", "5.3", "-i", "src.mp4", "-c", "copy", "out.mp4"}}};
    r["h264-aac-late-video.mkv"] = {
        "out.mkv",
        false,
        {},
        {join({{"-itsoffset", "2"}, video("160x120", 8), tone(10), kH264, kAacStereo, {"out.mkv"}})}};

    // A minute of each kind a user seeks through with the arrow keys, one per playback road:
    // H.264 + AAC in Matroska (remuxed for the system player), VP9 + Opus in WebM (decoded by the
    // engine), Opus alone (the engine's audio host), AAC alone (the system player's audio host)
    // and H.264 + AAC in MP4 (the system player itself), and FLAC as FFmpeg writes it (no seek
    // table; through the system player). Keyframes every 2 s, as streamed films.
    const Args storm = join({video("320x240", 64), tone(64)});
    const Args stormH264 = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "50"};
    r["storm-h264-aac.mkv"] = {"out.mkv", false, {}, {join({storm, stormH264, kAacStereo, {"out.mkv"}})}};
    r["storm-h264-aac.mp4"] = {"out.mp4", false, {}, {join({storm, stormH264, kAacStereo, {"out.mp4"}})}};
    r["storm-vp9-opus.webm"] = {"out.webm",
                                false,
                                {},
                                {join({storm,
                                       {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "300k",
                                        "-g", "50", "-c:a", "libopus", "-ac", "2", "out.webm"}})}};
    r["storm-opus.opus"] = {"out.opus", false, {}, {join({tone(64), {"-c:a", "libopus", "-ac", "2", "out.opus"}})}};
    r["storm-aac.m4a"] = {"out.m4a", false, {}, {join({tone(64), kAacStereo, {"out.m4a"}})}};
    // The FLAC's pitch rises, so that it compresses about as badly as music (near 500 kb/s): a
    // steady tone packs to a fifth of that, and its refill after a seek is over before it shows.
    r["storm-flac.flac"] = {"out.flac",
                            false,
                            {},
                            {{"-f", "lavfi", "-i", "aevalsrc=0.3*sin(2*PI*(200*t+2*t*t)):s=48000:d=64", "-c:a", "flac",
                              "-ac", "2", "out.flac"}}};
    // Long enough to skip through to its end in steps of 10 s, cut as an encoder's defaults cut a
    // film: B-frames, a keyframe every 2 s.
    const Args endH264 = {"-c:v", "libx264", "-preset", "fast", "-pix_fmt", "yuv420p", "-g", "50", "-bf", "3"};
    r["end-h264-aac-200s.mkv"] = {
        "out.mkv", false, {}, {join({video("160x120", 200), tone(200), endH264, kAacStereo, {"out.mkv"}})}};
    // The same film in MPEG-TS, for a remote transport stream whose load takes seconds.
    r["end-h264-aac-200s.ts"] = {
        "out.ts", false, {}, {join({video("160x120", 200), tone(200), endH264, kAacStereo, {"out.ts"}})}};

    // A live channel whose server stalls for 4 s and then goes on at its live edge, in two
    // pieces served one after the other: 6 s of H.264 + AAC from near 100 s, then 6 s whose
    // clock starts 4 s after the first piece's end, its first audio 0.3 s before its first
    // picture (an encoder's audio runs ahead of its video), so sound at the new time comes first.
    r["h264-aac-live-before-stall.ts"] = {
        "out.ts", false, {}, {join({video("160x120", 6), tone(6), kH264, kAacStereo, {"-output_ts_offset", "100", "out.ts"}})}};
    r["h264-aac-live-after-stall.ts"] = {"out.ts",
                                         false,
                                         {},
                                         {join({{"-itsoffset", "0.3"},
                                                video("160x120", 6),
                                                {"-f", "lavfi", "-i", "sine=frequency=880:sample_rate=48000:duration=6.3"},
                                                kH264,
                                                kAacStereo,
                                                {"-output_ts_offset", "110", "out.ts"}})}};
    // Live radio: an endless audio-only AAC channel in MPEG-TS (a minute of it).
    r["aac-radio-60s.ts"] = {"out.ts", false, {}, {join({tone(60), kAacStereo, {"out.ts"}})}};
    // The same channel's second piece when its clock steps instead (an encoder or relay that
    // restarts, with no pause in the data): 5 s back from the first piece's end, or 5 s on.
    const auto steppedPiece = [&](const char* offset) {
        return Recipe{"out.ts",
                      false,
                      {},
                      {join({{"-itsoffset", "0.3"},
                             video("160x120", 6),
                             {"-f", "lavfi", "-i", "sine=frequency=880:sample_rate=48000:duration=6.3"},
                             kH264,
                             kAacStereo,
                             {"-output_ts_offset", offset, "out.ts"}})}};
    };
    r["h264-aac-live-back-5s.ts"] = steppedPiece("101");
    r["h264-aac-live-forward-5s.ts"] = steppedPiece("111");
    // And after a 15 s stall at the live edge: the clock on by the stall.
    r["h264-aac-live-after-15s-stall.ts"] = steppedPiece("121");
    // Live radio in two pieces whose clock steps back 5 s between them: 6 s of a 440 Hz tone from
    // near 100 s, then 6 s of 880 Hz from near 101 s.
    r["aac-radio-live-before-step.ts"] = {
        "out.ts", false, {}, {join({tone(6), kAacStereo, {"-output_ts_offset", "100", "out.ts"}})}};
    r["aac-radio-live-back-5s.ts"] = {
        "out.ts", false, {}, {join({tone(6, 880), kAacStereo, {"-output_ts_offset", "101", "out.ts"}})}};
    // Ten seconds of live radio at each of the two usual sample rates, for a server that sends it
    // in bursts.
    for (const int rate : {44100, 48000})
        r["aac-radio-10s-" + std::to_string(rate) + ".ts"] = {
            "out.ts", false, {}, {join({toneAt(10, rate), kAacStereo, {"out.ts"}})}};
    return r;
}

const std::map<std::string, Recipe>& recipes()
{
    static const std::map<std::string, Recipe> table = makeRecipes();
    return table;
}

// ---------------------------------------------------------------------------------------------
// Making and caching

std::string hexOf(std::uint64_t v)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// FNV-1a over everything that shapes the output, so the cache key outlives compiler changes.
std::string recipeKey(const std::string& name, const Recipe& recipe)
{
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&](std::string_view s) {
        for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
        h = (h ^ 0xff) * 1099511628211ull;
    };
    mix(name);
    mix(recipe.output);
    for (const auto& [file, content] : recipe.text) {
        mix(file);
        mix(content);
    }
    for (const auto& step : recipe.steps)
        for (const auto& a : step) mix(a);
    if (const std::string finish = finishingStep(name); !finish.empty()) mix(finish);
    return hexOf(h);
}

fs::path cacheRoot()
{
    const char* overridden = std::getenv("VEZL_FIXTURE_CACHE");
    return fs::path(overridden && *overridden ? overridden : VEZL_FIXTURE_CACHE);
}

void writeAll(const fs::path& path, std::string_view content)
{
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("media fixture: cannot write " + path.string());
}

// Holds an exclusive flock for one recipe; the kernel drops it if the process dies.
class FileLock {
public:
    explicit FileLock(const fs::path& path)
        : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        if (m_fd < 0 || ::flock(m_fd, LOCK_EX) != 0)
            throw std::runtime_error("media fixture: cannot lock " + path.string());
    }
    ~FileLock()
    {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd;
};

void runFfmpeg(const std::string& name, const Args& args, const fs::path& workDir)
{
    Args argv = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);

    const fs::path log = workDir / "ffmpeg.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    std::string command;
    for (const auto& a : argv) command += (command.empty() ? "" : " ") + a;
    if (spawned != 0) throw std::runtime_error("media fixture " + name + ": cannot start ffmpeg: " + command);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("media fixture " + name + ": ffmpeg failed (status " + std::to_string(status) +
                                 ")\n  " + command + "\n" + fileContents(log));
}

// Matroska without a Cues index, as some muxers write it (duration and everything else kept):
// the Cues element at the file's end becomes a Void element of the same length, so readers skip
// it. ffmpeg itself writes no Cues only for unseekable output, and then no duration either.
void stripMatroskaCues(const fs::path& file)
{
    std::string bytes = fileContents(file);
    const std::string cues = "\x1c\x53\xbb\x6b";
    const auto at = bytes.rfind(cues);
    if (at == std::string::npos || at + 5 > bytes.size())
        throw std::runtime_error("media fixture: no Cues element in " + file.string());
    const auto first = static_cast<unsigned char>(bytes[at + 4]);
    int width = 1;
    while (width <= 8 && !(first & (0x80 >> (width - 1)))) ++width;
    std::uint64_t size = first & ((0x80u >> (width - 1)) - 1);
    for (int i = 1; i < width; ++i) size = (size << 8) | static_cast<unsigned char>(bytes[at + 4 + size_t(i)]);
    const int voidWidth = width + 3; // the Void id is three bytes shorter than the Cues id
    if (width > 5 || at + 4 + size_t(width) + size != bytes.size())
        throw std::runtime_error("media fixture: unexpected Cues layout in " + file.string());
    std::string header(1, '\xec');
    const std::uint64_t coded = size | (std::uint64_t(1) << (7 * voidWidth));
    for (int i = voidWidth - 1; i >= 0; --i) header += static_cast<char>((coded >> (8 * i)) & 0xFF);
    bytes.replace(at, 4 + size_t(width), header);
    writeAll(file, bytes);
}

// Two recordings joined end to end, as `cat one.ts two.ts` joins them: "part2.ts" of the same
// work folder is appended to the output byte for byte.
void appendPart2(const fs::path& file)
{
    const std::string second = fileContents(file.parent_path() / "part2.ts");
    if (second.empty()) throw std::runtime_error("media fixture: no part2.ts beside " + file.string());
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out.write(second.data(), static_cast<std::streamsize>(second.size()));
    if (!out) throw std::runtime_error("media fixture: cannot append to " + file.string());
}

void finishOutput(const std::string& name, const std::string& finish, const fs::path& file)
{
    if (finish.empty()) return;
    if (finish == "strip-matroska-cues") return stripMatroskaCues(file);
    if (finish == "append-part2") return appendPart2(file);
    throw std::runtime_error("media fixture " + name + ": unknown finishing step " + finish);
}

fs::path make(const std::string& name, const Recipe& recipe)
{
    const fs::path folder = cacheRoot() / recipeKey(name, recipe);
    const fs::path target = recipe.folder ? folder / name / recipe.output : folder / name;
    if (fs::exists(target)) return target;

    fs::create_directories(folder);
    FileLock lock(folder / ".lock");
    if (fs::exists(target)) return target; // another process made it meanwhile

    std::string pattern = (folder / ".work-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("media fixture: cannot make a folder in " + folder.string());
    const fs::path work = pattern;
    try {
        for (const auto& [file, content] : recipe.text) writeAll(work / file, content);
        for (const auto& step : recipe.steps) runFfmpeg(name, step, work);
        const fs::path made = work / recipe.output;
        std::error_code ec;
        if (fs::file_size(made, ec) == 0 || ec)
            throw std::runtime_error("media fixture " + name + ": ffmpeg made no output\n" +
                                     fileContents(work / "ffmpeg.log"));
        finishOutput(name, finishingStep(name), made);
        if (recipe.folder) {
            fs::remove(work / "ffmpeg.log");
            fs::rename(work, folder / name);
        } else {
            fs::rename(made, target);
            fs::remove_all(work);
        }
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(work, ignored);
        throw;
    }
    return target;
}

// ---------------------------------------------------------------------------------------------
// Random bytes

std::uint64_t randomWord(std::uint64_t seed, std::uint64_t index)
{
    // splitmix64 over (seed, index): counter-based, so any window is computed directly.
    std::uint64_t z = seed * 0xD1B54A32D192ED03ull + (index + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

struct DigestFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

class Sha256 {
public:
    Sha256()
        : m_ctx(EVP_MD_CTX_new())
    {
        if (!m_ctx || EVP_DigestInit_ex(m_ctx.get(), EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("sha256: init failed");
    }
    void update(const void* data, std::size_t size) { EVP_DigestUpdate(m_ctx.get(), data, size); }
    std::string hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestFinal_ex(m_ctx.get(), digest, &size);
        std::string out;
        char pair[3];
        for (unsigned int i = 0; i < size; ++i) {
            std::snprintf(pair, sizeof pair, "%02x", digest[i]);
            out += pair;
        }
        return out;
    }

private:
    std::unique_ptr<EVP_MD_CTX, DigestFree> m_ctx;
};

std::mutex& processMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

std::string fileContents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path mediaFixture(const std::string& name)
{
    const auto it = recipes().find(name);
    if (it == recipes().end()) throw std::runtime_error("media fixture: no recipe named \"" + name + "\"");
    std::lock_guard lock(processMutex());
    return make(name, it->second);
}

std::vector<std::string> mediaFixtureNames()
{
    std::vector<std::string> names;
    for (const auto& [name, recipe] : recipes()) names.push_back(name);
    return names;
}

std::string randomBytes(std::uint64_t offset, std::size_t length, std::uint64_t seed)
{
    std::string out(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint64_t at = offset + i;
        out[i] = static_cast<char>(randomWord(seed, at / 8) >> (8 * (at % 8)));
    }
    return out;
}

RandomFile randomFile(std::uint64_t size, std::uint64_t seed)
{
    const fs::path folder = cacheRoot() / "random";
    const std::string stem = "random-" + std::to_string(size) + "-" + std::to_string(seed);
    RandomFile result{folder / (stem + ".bin"), size, {}};
    const fs::path digestPath = folder / (stem + ".sha256");

    std::lock_guard processLock(processMutex());
    fs::create_directories(folder);
    FileLock lock(folder / (stem + ".lock"));
    std::error_code ec;
    if (fs::file_size(result.path, ec) == size && !ec && fs::exists(digestPath)) {
        result.sha256 = fileContents(digestPath);
        return result;
    }

    const fs::path temp = folder / (stem + ".part");
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(temp.c_str(), "wb"), &std::fclose);
    if (!out) throw std::runtime_error("random file: cannot write " + temp.string());
    Sha256 sha;
    constexpr std::size_t kBlock = 1 << 20;
    std::vector<std::uint64_t> words(kBlock / 8);
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size - done));
        const std::uint64_t first = done / 8; // blocks start on a word boundary
        for (std::size_t w = 0; w < (n + 7) / 8; ++w) words[w] = randomWord(seed, first + w); // little-endian host
        sha.update(words.data(), n);
        if (std::fwrite(words.data(), 1, n, out.get()) != n)
            throw std::runtime_error("random file: short write to " + temp.string());
        done += n;
    }
    if (std::fclose(out.release()) != 0) throw std::runtime_error("random file: cannot close " + temp.string());
    result.sha256 = sha.hex();
    writeAll(digestPath, result.sha256);
    fs::rename(temp, result.path);
    return result;
}

std::string sha256Hex(std::string_view bytes)
{
    Sha256 sha;
    sha.update(bytes.data(), bytes.size());
    return sha.hex();
}

std::string sha256OfFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("sha256: cannot read " + path.string());
    Sha256 sha;
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        sha.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    return sha.hex();
}

} // namespace vezl::test

/*
 * Builds HLS test sites on disk and serves folders of files over a TestHttpServer. Each site is
 * made by running ffmpeg and writing playlist and WebVTT text into a folder. The folder is passed
 * to DiscFixtures::cached under the recipe key and a site name. renditionsSite gives one video
 * rendition, two AAC audio renditions, two subtitle renditions and a master playlist that joins
 * them by group ID. liveSegmentsSite gives forty one-second segments. serveFolder maps every
 * regular file under a root to a URL path, with a content type chosen by file extension.
 */
#include "tests/platform/Media/HlsSite.h"
#include "tests/support/DiscFixtures.h"
#include "tests/support/MediaFixtures.h"

#include <cstdint>
#include <sstream>
#include <vector>

namespace vezl::test {

namespace fs = std::filesystem;

namespace {

using DiscFixtures::run;

// Bump when a recipe below changes so a stale site is not served.
constexpr const char* kRecipe = "hls-sites-v1";

void writeText(const fs::path& path, const std::string& text)
{
    // Makes sure the parent folder exists before writing, so nested paths such as subs/ar.vtt can
    // go into a fresh site folder.
    fs::create_directories(path.parent_path());
    DiscFixtures::writeFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string vttPlaylist(const std::string& file)
{
    // A complete VOD playlist with a single 6 s entry naming `file`. The 6 s target duration
    // matches the six one-second cues that vttCues writes.
    return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:0\n"
           "#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:6.0,\n" +
        file + "\n#EXT-X-ENDLIST\n";
}

std::string vttCues(const std::string& word)
{
    std::ostringstream out;
    // The timestamp map ties MPEG-TS time 0 to cue time 0, so the cues line up with media that
    // starts at 0.
    out << "WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:0,LOCAL:00:00:00.000\n\n";
    // Writes six cues, i = 0..5. For example, i = 2 gives "00:00:02.000 --> 00:00:02.900" and the
    // text "<word> 2". The single digit only works because i stays below 10.
    for (int i = 0; i < 6; ++i)
        out << "00:00:0" << i << ".000 --> 00:00:0" << i << ".900\n" << word << ' ' << i << "\n\n";
    return out.str();
}

// Unknown extensions fall back to application/octet-stream. Both init.mp4 and the .m4s segments
// are sent as video/mp4.
std::string contentTypeFor(const fs::path& file)
{
    const auto ext = file.extension().string();
    if (ext == ".m3u8") return "application/vnd.apple.mpegurl";
    if (ext == ".ts") return "video/mp2t";
    if (ext == ".m4s" || ext == ".mp4") return "video/mp4";
    if (ext == ".vtt") return "text/vtt";
    return "application/octet-stream";
}

} // namespace

fs::path renditionsSite()
{
    return DiscFixtures::cached(kRecipe, "renditions", [](const fs::path& dir) {
        // Shared ffmpeg HLS options: 2 s VOD segments in fMP4. Each 6 s source splits into 2 s
        // pieces.
        const std::string hls = " -f hls -hls_time 2 -hls_playlist_type vod -hls_segment_type fmp4 ";
        fs::create_directories(dir / "video");
        // At r=25, -g 25 puts a keyframe every second, so 2 s segments can cut on keyframes. Paths
        // are single-quoted for the shell.
        run("ffmpeg -nostdin -y -f lavfi -i testsrc2=s=320x240:r=25:d=6 -c:v libx264 -pix_fmt yuv420p -g 25" + hls +
            "-hls_fmp4_init_filename init.mp4 -hls_segment_filename '" + (dir / "video/v%d.m4s").string() + "' '" +
            (dir / "video/index.m3u8").string() + "'");
        // One audio rendition per language, each in its own folder. The tone frequency tells them
        // apart.
        for (const auto& [lang, freq] : {std::pair<std::string, int>{"ar", 440}, {"en", 880}}) {
            const fs::path sub = dir / ("audio-" + lang);
            fs::create_directories(sub);
            run("ffmpeg -nostdin -y -f lavfi -i sine=f=" + std::to_string(freq) + ":d=6 -c:a aac -ac 2" + hls +
                "-hls_fmp4_init_filename init.mp4 -hls_segment_filename '" + (sub / "a%d.m4s").string() + "' '" +
                (sub / "index.m3u8").string() + "'");
        }
        writeText(dir / "subs/ar.vtt", vttCues("مرحبا"));
        writeText(dir / "subs/en.vtt", vttCues("hello"));
        writeText(dir / "subs/ar.m3u8", vttPlaylist("ar.vtt"));
        writeText(dir / "subs/en.m3u8", vttPlaylist("en.vtt"));
        // The variant names the group IDs "aud" and "subs", which match the GROUP-ID of the
        // EXT-X-MEDIA entries. Arabic is DEFAULT=YES in both groups.
        writeText(dir / "master.m3u8",
                  "#EXTM3U\n#EXT-X-VERSION:7\n"
                  "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Arabic\",LANGUAGE=\"ar\",DEFAULT=YES,AUTOSELECT=YES,"
                  "URI=\"audio-ar/index.m3u8\"\n"
                  "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=NO,AUTOSELECT=YES,"
                  "URI=\"audio-en/index.m3u8\"\n"
                  "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"Arabic\",LANGUAGE=\"ar\",DEFAULT=YES,"
                  "AUTOSELECT=YES,URI=\"subs/ar.m3u8\"\n"
                  "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=NO,"
                  "AUTOSELECT=YES,URI=\"subs/en.m3u8\"\n"
                  "#EXT-X-STREAM-INF:BANDWIDTH=600000,CODECS=\"avc1.64000d,mp4a.40.2\",RESOLUTION=320x240,AUDIO="
                  "\"aud\",SUBTITLES=\"subs\"\n"
                  "video/index.m3u8\n");
    });
}

fs::path liveSegmentsSite()
{
    return DiscFixtures::cached(kRecipe, "live-segments", [](const fs::path& dir) {
        fs::create_directories(dir / "live");
        // Forty seconds cut at -hls_time 1 gives segments s0..s39. The all.m3u8 that ffmpeg writes
        // lists all of them.
        run("ffmpeg -nostdin -y -f lavfi -i testsrc2=s=320x240:r=25:d=40 -f lavfi -i sine=d=40 -c:v libx264 "
            "-pix_fmt yuv420p -g 25 -c:a aac -f hls -hls_time 1 -hls_playlist_type vod -hls_segment_type fmp4 "
            "-hls_fmp4_init_filename init.mp4 -hls_segment_filename '" +
            (dir / "live/s%d.m4s").string() + "' '" + (dir / "live/all.m3u8").string() + "'");
    });
}

void serveFolder(TestHttpServer& server, const fs::path& root)
{
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const auto rel = fs::relative(entry.path(), root).generic_string();
        // Skips relative paths that start with '.'. Only the first character is checked, so a dot
        // file inside a subfolder is still served.
        if (rel.front() == '.') continue;
        // generic_string gives forward slashes, so URL paths look the same on every platform.
        server.serve("/" + rel, HttpAnswer::fromFile(entry.path(), contentTypeFor(entry.path())));
    }
}

std::string serveHlsFixture(TestHttpServer& server, const std::string& name)
{
    const auto index = mediaFixture(name);
    // Serves the playlist's whole folder so its relative segment URIs resolve. The playlist itself
    // sits at the root.
    serveFolder(server, index.parent_path());
    return server.url("/" + index.filename().string());
}

} // namespace vezl::test

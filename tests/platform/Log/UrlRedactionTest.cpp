#include "platform/Log/UrlRedaction.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* input;
    const char* expected;
};

const Case kCases[] = {
    {"https://cdn.example.com/a/b/seg-7.m4s?token=abc#t=3", "https://cdn.example.com/…/seg-7.m4s"},
    {"http://user:secret@iptv.example.net:8080/live/user/secret/1234.ts", "http://iptv.example.net/…/1234.ts"},
    {"HTTPS://Host.Example/index.m3u8", "https://Host.Example/index.m3u8"},
    {"http://host", "http://host"},
    {"http://host/", "http://host/"},
    {"http://host/dir/", "http://host/dir"},
    {"http://host/a/b//", "http://host/…/b"},
    {"http://host?password=x", "http://host"},
    {"http://[::1]:9000/seg.m4s?k=v", "http://[::1]/seg.m4s"},
    {"http://a@b@evil.example/x", "http://evil.example/x"},
    {"file:///home/me/Films/film.mkv", "file:///…/film.mkv"},
    {"/home/me/Films/film.mkv", "…/film.mkv"},
    {"/film.mkv", "/film.mkv"},
    {"data:text/plain;base64,c2VjcmV0", "data:…"},
    {"magnet:?xt=urn:btih:abcdef", "magnet:…"},
    {"  https://host/p/q.mp4  ", "https://host/…/q.mp4"},
    {"http://host/a/evil\r\nINJECTED", "http://host/…/evil%0D%0AINJECTED"},
    {"", "<not a url>"},
    {"just some words", "<not a url>"},
    {"1http://host/x", "<not a url>"},
    // A token as the last segment goes too; names of files stay.
    {"https://debrid.example/resolve/realdebrid/ABCDEFGH12345678ABCDEFGH12345678", "https://debrid.example/…"},
    {"https://host/4KX9Q2ZP7LM3N8RT5VW1", "https://host/…"},
    {"https://host/play/eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.dozjgNryP4J3jVmNHl0w5N", "https://host/…"},
    {"https://host/u/550e8400-e29b-41d4-a716-446655440000", "https://host/…"},
    {"https://host/hls/8f14e45fceea167a5a36dedd4bea2543.m3u8?x=1", "https://host/…"},
    {"https://host/p/abcdefghijklmnopqrstuvwxyzabcdefgh", "https://host/…"},
    {"https://cdn.example/films/The.Matrix.1999.1080p.BluRay.x264-GROUP.mkv",
     "https://cdn.example/…/The.Matrix.1999.1080p.BluRay.x264-GROUP.mkv"},
    {"https://cdn.example/tv/Show_Name_S01E02_2160p_WEB-DL.mkv",
     "https://cdn.example/…/Show_Name_S01E02_2160p_WEB-DL.mkv"},
    {"https://cdn.example/live/media_b2000000_123456789.ts", "https://cdn.example/…/media_b2000000_123456789.ts"},
    {"https://cdn.example/Subtitles/Arabic1080pTranslation", "https://cdn.example/…/Arabic1080pTranslation"},
};

} // namespace

TEST(UrlRedaction, KeepsSchemeHostAndLastComponentOnly)
{
    for (const auto& c : kCases) {
        EXPECT_EQ(plat::redactUrl(std::string(c.input)), c.expected) << "input: " << c.input;
    }
}

TEST(UrlRedaction, QStringFormMatchesAndKeepsNonAscii)
{
    const QString url = QString::fromUtf8("https://user:pw@خادم.example/مسلسل/حلقة-1.mp4?api_key=K");
    const QString out = plat::redactUrl(url);
    EXPECT_EQ(out, QString::fromUtf8("https://خادم.example/…/حلقة-1.mp4"));
    EXPECT_FALSE(out.contains("pw"));
    EXPECT_FALSE(out.contains("api_key"));
}

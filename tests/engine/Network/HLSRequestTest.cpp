// HLSRequest and HLSRoute: reading request heads and mapping paths to resources.
#include "engine/Network/HLSRequest.h"

#include <gtest/gtest.h>

using brisen::HLSRequest;
using brisen::HLSRoute;

// Each row pairs a raw request head with the problem parse must report and, where the line is
// split, the path and query. Runs of spaces between tokens are accepted. The query starts at the
// first '?', so "/a?b?c" gives "b?c". "/audio.m3u8" comes back as the path "/media.m3u8". Bare LF
// line ends are accepted. A body is refused unless Content-Length is 0. "HTTP/11" is malformed,
// while a well-formed version other than 1.x is unsupported.
TEST(HLSRequest, ReadsTheRequestLineAndFlagsWhatMustNotBeRouted)
{
    using P = HLSRequest::Problem;
    struct Case {
        std::string head;
        P problem;
        std::string path;
        std::string query;
    };
    // The NUL row passes an explicit length of 27, since a plain literal would end the string at
    // the NUL.
    const Case cases[] = {
        {"GET /seg12.mp4?foo=1 HTTP/1.1\r\nHost: x\r\n\r\n", P::none, "/seg12.mp4", "foo=1"},
        {"HEAD /master.m3u8 HTTP/1.1\r\n\r\n", P::none, "/master.m3u8", ""},
        {"GET /audio.m3u8 HTTP/1.1\r\n\r\n", P::none, "/media.m3u8", ""},
        {"GET  /a?b?c  HTTP/1.1\r\n\r\n", P::none, "/a", "b?c"},
        {"GET\r\n\r\n", P::malformedLine, "", ""},
        {"\r\n\r\n", P::malformedLine, "", ""},
        {"GET /x\xff HTTP/1.1\r\n\r\n", P::notUtf8, "", ""},
        {"GET /\xed\xa0\x80 HTTP/1.1\r\n\r\n", P::notUtf8, "", ""}, // a surrogate
        {std::string("GET /seg1.mp4\0 HTTP/1.1\r\n\r\n", 27), P::controlBytes, "/seg1.mp4\0", ""},
        {"GET /x HTTP/1.1\r\nX: a\rb\r\n\r\n", P::controlBytes, "/x", ""},
        {"POST /master.m3u8 HTTP/1.1\r\n\r\n", P::unknownMethod, "/master.m3u8", ""},
        {"GET /x HTTP/1.1\r\ncontent-length: 5\r\n\r\n", P::unsupportedBody, "/x", ""},
        {"GET /x HTTP/1.1\r\nContent-Length: 0\r\n\r\n", P::none, "/x", ""},
        {"GET /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", P::unsupportedBody, "/x", ""},
        {"BREW /pot HTTP/1.1\r\n\r\n", P::unknownMethod, "/pot", ""},
        {"GET /x HTTP/1.1\nHost: y\n\n", P::none, "/x", ""},
        {"GET /x HTTP/1.1\r\nHost: y\n\r\n", P::none, "/x", ""},
        {"GET /x\r\n\r\n", P::malformedLine, "", ""},
        {"GET /x HTTP/1.1 more\r\n\r\n", P::malformedLine, "", ""},
        {"GET /x HTTP/11\r\n\r\n", P::malformedLine, "", ""},
        {"GET /x HTTP/2.0\r\n\r\n", P::unsupportedVersion, "", ""},
        {"GET /x HTTP/0.9\r\n\r\n", P::unsupportedVersion, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        const auto r = HLSRequest::parse(c.head);
        EXPECT_EQ(r.problem, c.problem);
        // Path and query are compared only for clean requests and unknown methods; the path fields
        // of other rows are not checked.
        if (c.problem == P::none || c.problem == P::unknownMethod) {
            EXPECT_EQ(r.path, c.path);
            EXPECT_EQ(r.query, c.query);
        }
    }
    EXPECT_TRUE(HLSRequest::parse("HEAD / HTTP/1.1\r\n\r\n").isHead());
    // The result is the offset just past the blank line: 14 bytes of request line plus CR LF CR LF
    // gives 18, where the next "GET" starts.
    EXPECT_EQ(HLSRequest::findHeadersTerminator("GET / HTTP/1.1\r\n\r\nGET"), 18u);
    EXPECT_EQ(HLSRequest::findHeadersTerminator("GET / HTTP/1.1\r\n\r"), std::nullopt);
    // Bare LF ends count too: 14 + 2 = 16, and a mixed LF CR LF gives 17; an unfinished end gives
    // nothing.
    EXPECT_EQ(HLSRequest::findHeadersTerminator("GET / HTTP/1.1\n\nGET"), 16u);
    EXPECT_EQ(HLSRequest::findHeadersTerminator("GET / HTTP/1.1\n\r\nGET"), 17u);
    EXPECT_EQ(HLSRequest::findHeadersTerminator("GET / HTTP/1.1\n\r"), std::nullopt);
}

// HTTP/1.1 keeps the connection unless Connection lists a "close" token; HTTP/1.0 closes unless it
// lists "keep-alive". The field name matches in any case. Tokens are trimmed and compared whole,
// so "closed" and "X-Connection" change nothing. Close wins over keep-alive.
TEST(HLSRequest, KeepsTheConnectionAsTheVersionAndTheConnectionFieldSay)
{
    struct Case {
        std::string head;
        bool keepAlive;
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nCONNECTION:  Upgrade , close \r\n\r\n", false},
        {"GET / HTTP/1.1\r\nConnection: closed\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nX-Connection: close\r\n\r\n", true},
        {"GET / HTTP/1.0\r\n\r\n", false},
        {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
        {"GET / HTTP/1.0\r\nConnection: keep-alive, close\r\n\r\n", false},
    };
    for (const auto& c : cases) {
        const auto r = HLSRequest::parse(c.head);
        // Each head must parse cleanly, so keepAlive is read from a valid request.
        EXPECT_EQ(r.problem, HLSRequest::Problem::none) << c.head;
        EXPECT_EQ(r.keepAlive, c.keepAlive) << c.head;
    }
}

TEST(HLSRoute, MapsPathsOnlyToNumbersAndFixedNames)
{
    struct Case {
        std::string path;
        std::string expected;
    };
    // Turns each alternative of the Target variant into short text, so the expected route in each
    // row is a plain string; any other alternative reads "unknown".
    const auto describe = [](const HLSRoute::Target& t) -> std::string {
        return std::visit(
            [](const auto& r) -> std::string {
                using R = std::decay_t<decltype(r)>;
                if constexpr (std::is_same_v<R, HLSRoute::Master>)
                    return "master";
                else if constexpr (std::is_same_v<R, HLSRoute::Media>)
                    return "media";
                else if constexpr (std::is_same_v<R, HLSRoute::SubtitlePlaylist>)
                    return "subs " + std::to_string(r.ordinal);
                else if constexpr (std::is_same_v<R, HLSRoute::SubtitleSegment>)
                    return "vtt " + std::to_string(r.ordinal) + "/" + std::to_string(r.segment);
                else if constexpr (std::is_same_v<R, HLSRoute::BadSubtitlePlaylist>)
                    return "bad subs";
                else if constexpr (std::is_same_v<R, HLSRoute::BadSubtitleSegment>)
                    return "bad vtt";
                else if constexpr (std::is_same_v<R, HLSRoute::Init>)
                    return "init";
                else if constexpr (std::is_same_v<R, HLSRoute::InitVersion>)
                    return "init " + std::to_string(r.version);
                else if constexpr (std::is_same_v<R, HLSRoute::MediaSegment>)
                    return "seg " + std::to_string(r.index);
                else if constexpr (std::is_same_v<R, HLSRoute::BadSegment>)
                    return "bad seg '" + r.between + "'";
                else
                    return "unknown";
            },
            t);
    };
    // Numbers in names are plain decimal: no sign, no leading zero except "0" itself, and no
    // overflow. A bad segment keeps the text between "seg" and ".mp4". The init version must start
    // at 1. Extra, trailing or doubled slashes and traversal map to "unknown".
    const Case cases[] = {
        {"/master.m3u8", "master"},
        {"/media.m3u8", "media"},
        {"/audio.m3u8", "media"},
        {"/subs_3.m3u8", "subs 3"},
        {"/subs_x.m3u8", "bad subs"},
        {"/subs_3_17.vtt", "vtt 3/17"},
        {"/subs_3.vtt", "bad vtt"},
        {"/subs_3_.vtt", "bad vtt"},
        {"/subs_03.m3u8", "bad subs"},
        {"/subs_+3.m3u8", "bad subs"},
        {"/subs_3_017.vtt", "bad vtt"},
        {"/subs_0_0.vtt", "vtt 0/0"},
        {"/init.mp4", "init"},
        {"/init2.mp4", "init 2"},
        {"/init0.mp4", "unknown"},
        {"/init.x.mp4", "unknown"},
        {"/init-1.mp4", "unknown"},
        {"/init+2.mp4", "unknown"},
        {"/init02.mp4", "unknown"},
        {"/seg12.mp4", "seg 12"},
        {"/seg-1.mp4", "bad seg '-1'"},
        {"/seg.mp4", "bad seg ''"},
        {"/seg0.mp4", "seg 0"},
        {"/seg+1.mp4", "bad seg '+1'"},
        {"/seg00001.mp4", "bad seg '00001'"},
        {"/seg00.mp4", "bad seg '00'"},
        {"/seg%31.mp4", "bad seg '%31'"},
        {"/seg99999999999999999999.mp4", "bad seg '99999999999999999999'"},
        {"/../etc/passwd", "unknown"},
        {"/seg1.mp4/../../x", "unknown"},
        {"/", "unknown"},
        {"", "unknown"},
        {"/master.m3u8/", "unknown"},
        {"//master.m3u8", "unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(HLSRoute::resolve(c.path)), c.expected) << c.path;

    EXPECT_EQ(HLSRoute::parseHLSMsn("_HLS_msn=7&x=2"), 7);
    // Empty and negative values are passed over: 9 is the first usable one and the later 3 is
    // ignored.
    EXPECT_EQ(HLSRoute::parseHLSMsn("x=2&&_HLS_msn=&_HLS_msn=-1&_HLS_msn=9&_HLS_msn=3"), 9);
    EXPECT_EQ(HLSRoute::parseHLSMsn("_HLS_msn"), std::nullopt);
    EXPECT_EQ(HLSRoute::parseHLSMsn(""), std::nullopt);
    // parseInteger accepts a leading plus but not a bare sign or trailing space.
    EXPECT_EQ(HLSRoute::parseInteger("+12"), 12);
    EXPECT_EQ(HLSRoute::parseInteger("-"), std::nullopt);
    EXPECT_EQ(HLSRoute::parseInteger("1 "), std::nullopt);
}

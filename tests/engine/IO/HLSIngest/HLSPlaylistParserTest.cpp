/*
 * Checks the HLS playlist parser against playlists written the way servers write them. The media
 * cases cover keys, discontinuities and malformed numbers, the master case covers audio
 * renditions, and further tests cover the reasons for refusal, attribute lookup inside tag lines,
 * and IV parsing. Each media and master text is parsed three ways through parsedEveryWay, so
 * neither the line-end style nor one leading byte order mark may change the resulting model.
 * Refusals go through invalidReason, which requires an HLSIngestError of kind playlistInvalid and
 * compares its reason text.
 */
#include "engine/IO/HLSIngest/HLSPlaylistParser.h"

#include "engine/IO/HLSIngest/HLSIngestError.h"

#include <gtest/gtest.h>

#include <string>

using namespace brisen;
namespace Parser = brisen::HLSPlaylistParser;

namespace {

using IV = std::array<std::uint8_t, 16>;

// Arguments follow the aggregate's field order: uri, duration, discontinuity flag, optional crypt.
// The defaults describe a clear segment with no discontinuity, which is what a plain URI line is
// expected to give.
HLSMediaSegment seg(std::string uri, double duration, bool discontinuity = false,
                    std::optional<HLSSegmentCrypt> crypt = std::nullopt)
{
    return {std::move(uri), duration, discontinuity, std::move(crypt)};
}

// All 16 bytes equal fill; ivOf(1) is the model of the IV written as 0X followed by sixteen 01
// pairs.
IV ivOf(std::uint8_t fill)
{
    IV iv;
    iv.fill(fill);
    return iv;
}

std::string withCRLF(const std::string& text)
{
    std::string out;
    // Every LF becomes CR LF and every other character is copied, so the CR-LF variant puts a CR
    // at the end of every line.
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// The text parsed as written, with CR-LF line ends, and behind a UTF-8 byte order mark: all
// three give the same model.
std::vector<HLSPlaylist> parsedEveryWay(const std::string& text)
{
    // Only one mark is prefixed; two marks in a row are a refusal case in RefusesWhatItCannotUse.
    return {Parser::parse(text), Parser::parse(withCRLF(text)), Parser::parse("\xEF\xBB\xBF" + text)};
}

std::string invalidReason(const std::string& text)
{
    // Exceptions of other types are not caught, so they fail the test instead of yielding a
    // reason.
    try {
        Parser::parse(text);
    } catch (const HLSIngestError& e) {
        EXPECT_EQ(e.kind(), HLSIngestError::Kind::playlistInvalid);
        return e.reason();
    }
    // Returned when parsing succeeds, so a comparison against an expected reason fails with
    // readable output.
    return "(parsed)";
}

// name feeds SCOPED_TRACE, and expected is compared with the parse result as a whole with ==.
struct MediaCase {
    const char* name;
    std::string text;
    HLSMediaPlaylist expected;
};

} // namespace

TEST(HLSPlaylistParser, ReadsMediaPlaylistsAsServersWriteThem)
{
    // Matches the hex IV written in the AES-128 case, so upper-case hex digits read the same as
    // lower-case.
    const IV explicitIV = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                           0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    // After the segment list, the expectations carry positional booleans. The first is set only
    // with #EXT-X-ENDLIST, the second whenever a key method other than NONE appears, the third
    // only for SAMPLE-AES or AES-128 without a URI, and the fourth only with #EXT-X-MAP. Segments
    // without a usable IV count from the media sequence: with IV fallback and no sequence tag,
    // a.ts gets sequenceIV(0) and b.ts gets sequenceIV(1). A missing or unreadable EXTINF duration
    // takes the current target duration, or 0 before any valid one, so early.ts and mid.ts get 0
    // while late.ts and bad.ts get 8.
    const MediaCase cases[] = {
        {"live window with tags the ingest does not read",
         "\n  \n#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-INDEPENDENT-SEGMENTS\n#EXT-X-TARGETDURATION:6\n"
         "#EXT-X-MEDIA-SEQUENCE:2680\n#EXT-X-DISCONTINUITY-SEQUENCE:3\n"
         "#EXT-X-PROGRAM-DATE-TIME:2026-12-13T18:00:00.000+00:00\n#EXTINF:6.006,\nseg2680.ts?token=a,b\n"
         "#EXT-X-VENDOR-THING:X=1\n# a comment\n#EXTINF:5.005,Live title, with comma\n"
         "https://cdn.example/seg2681.ts\n",
         {6.0, 2680, {seg("seg2680.ts?token=a,b", 6.006), seg("https://cdn.example/seg2681.ts", 5.005)}}},
        {"byte ranges are not read; each URI line is a segment",
         "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\n#EXT-X-BYTERANGE:1000@0\nall.ts\n"
         "#EXTINF:4,\n#EXT-X-BYTERANGE:1000\nall.ts\n#EXT-X-ENDLIST\n",
         {4.0, 0, {seg("all.ts", 4), seg("all.ts", 4)}, true}},
        {"AES-128 with a quoted URI holding a comma and an IV, then clear segments",
         "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:7\n"
         "#EXT-X-KEY:METHOD=AES-128,URI=\"https://k.example/key?a=1,IV=0x0\",IV=0x00112233445566778899AABBCCDDEEFF\n"
         "#EXTINF:10,\na.ts\n#EXT-X-KEY:METHOD=NONE\n#EXTINF:10,\nb.ts\n",
         {10.0,
          7,
          {seg("a.ts", 10, false, HLSSegmentCrypt{"https://k.example/key?a=1,IV=0x0", explicitIV}), seg("b.ts", 10)},
          false,
          true}},
        {"AES-128 without IV takes the sequence number of each segment",
         "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:100\n#EXT-X-TARGETDURATION:2\n#EXT-X-KEY:METHOD=AES-128,URI=\"k1\"\n"
         "#EXTINF:2,\ns100.ts\n#EXTINF:2,\ns101.ts\n#EXTINF:2,\ns102.ts\n",
         {2.0,
          100,
          {seg("s100.ts", 2, false, HLSSegmentCrypt{"k1", Parser::sequenceIV(100)}),
           seg("s101.ts", 2, false, HLSSegmentCrypt{"k1", Parser::sequenceIV(101)}),
           seg("s102.ts", 2, false, HLSSegmentCrypt{"k1", Parser::sequenceIV(102)})},
          false,
          true}},
        {"an IV of 30 digits or with a stray character falls back; 0X is accepted",
         "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x0011223344556677889900112233ab\n"
         "a.ts\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x0g112233445566778899aabbccddeeff\nb.ts\n"
         "#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0X01010101010101010101010101010101\nc.ts\n",
         {2.0,
          0,
          {seg("a.ts", 2, false, HLSSegmentCrypt{"k", Parser::sequenceIV(0)}),
           seg("b.ts", 2, false, HLSSegmentCrypt{"k", Parser::sequenceIV(1)}),
           seg("c.ts", 2, false, HLSSegmentCrypt{"k", ivOf(1)})},
          false,
          true}},
        {"SAMPLE-AES flags for good, even after METHOD=NONE; its segments carry no crypt",
         "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\",KEYFORMAT=\"identity\"\na.ts\n"
         "#EXT-X-KEY:METHOD=NONE\nb.ts\n",
         {2.0, 0, {seg("a.ts", 2), seg("b.ts", 2)}, false, true, true}},
        {"AES-128 without a URI is unsupported and decrypts nothing",
         "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-KEY:METHOD=AES-128\na.ts\n",
         {2.0, 0, {seg("a.ts", 2)}, false, true, true}},
        {"a fragmented-MP4 initialisation section is flagged",
         "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"720@0\"\n#EXTINF:2,\ns.m4s\n",
         {2.0, 0, {seg("s.m4s", 2)}, false, false, false, true}},
        {"durations: a title only, before any target duration, a later target duration repairs a bad one",
         "#EXTM3U\nearly.ts\n#EXT-X-TARGETDURATION:x\n#EXTINF:,title only\nmid.ts\n#EXT-X-TARGETDURATION:8\n"
         "#EXTINF:,\nlate.ts\n#EXTINF:abc,\nbad.ts\n",
         {8.0, 0, {seg("early.ts", 0), seg("mid.ts", 0), seg("late.ts", 8), seg("bad.ts", 8)}}},
        {"a discontinuity marks the next segment only; a bad media sequence counts as 0",
         "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:12x\n#EXTINF:4,\na.ts\n#EXTINF:4,\nb.ts\n"
         "#EXT-X-DISCONTINUITY\n#EXTINF:4,\nc.ts\n#EXTINF:4,\nd.ts\n",
         {4.0, 0, {seg("a.ts", 4), seg("b.ts", 4), seg("c.ts", 4, true), seg("d.ts", 4)}}},
        {"white space around lines and numbers with a sign",
         "#EXTM3U   \n\t#EXT-X-TARGETDURATION:+6\n#EXT-X-MEDIA-SEQUENCE:-3\n#EXTINF:+2.5,\n  a.ts \xC2\xA0\n",
         {6.0, -3, {seg("a.ts", 2.5)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ASSERT_NE ends the test if a variant parses as a master playlist instead of a media one.
        for (const auto& parsed : parsedEveryWay(c.text)) {
            const auto* media = std::get_if<HLSMediaPlaylist>(&parsed);
            ASSERT_NE(media, nullptr);
            EXPECT_EQ(*media, c.expected);
        }
    }
}

TEST(HLSPlaylistParser, ReadsMasterPlaylistsWithTheirAudioRenditions)
{
    // The EXTINF and URI that come before any STREAM-INF are not variants. STREAM-INF
    // BANDWIDTH=fast is followed by another STREAM-INF, so only the second claims 360/index.m3u8,
    // and the I-frame tag in between takes no URI line. BANDWIDTH=abc reads as 0, and the trailing
    // STREAM-INF with no URI line adds nothing.
    const std::string text =
        "#EXTM3U\n#EXT-X-VERSION:6\n#EXTINF:4,\nnot-a-segment.ts\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud,1\",NAME=\"English\",DEFAULT=YES,URI=\"audio/en.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud,1\",NAME=\"Arabic, "
        "MSA\",DEFAULT=NO,LANGUAGE=\"ar\",URI=\"audio/ar.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"muxed\",NAME=\"Main\",DEFAULT=YES\n"
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"ar\",URI=\"subs/ar.m3u8\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1280000,AVERAGE-BANDWIDTH=1000000,CODECS=\"avc1.4d401f,mp4a.40.2\","
        "RESOLUTION=1280x720,AUDIO=\"aud,1\",SUBTITLES=\"subs\"\nhttps://cdn.example/720/index.m3u8?sig=x\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=fast\n#EXT-X-STREAM-INF:BANDWIDTH=640000,AUDIO=\"muxed\"\n"
        "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=90000,URI=\"iframes.m3u8\"\n360/index.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=abc\nlow.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=99\n";
    // Quoted commas stay inside GROUP-ID and NAME, and DEFAULT=YES or NO becomes true or false.
    // The muxed rendition without a URI and the SUBTITLES rendition appear in neither list, and
    // the group list holds only "aud,1".
    const HLSMasterPlaylist expected{{{1280000, "https://cdn.example/720/index.m3u8?sig=x", "aud,1"},
                                      {640000, "360/index.m3u8", "muxed"},
                                      {0, "low.m3u8", std::nullopt}},
                                     {"aud,1"},
                                     {{"aud,1", "audio/en.m3u8", true}, {"aud,1", "audio/ar.m3u8", false}}};
    for (const auto& parsed : parsedEveryWay(text)) {
        const auto* master = std::get_if<HLSMasterPlaylist>(&parsed);
        ASSERT_NE(master, nullptr);
        EXPECT_EQ(*master, expected);
    }
}

TEST(HLSPlaylistParser, RefusesWhatItCannotUse)
{
    const std::string body = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\na.ts\n";
    // body plus a filler line of '#' characters and its LF comes to exactly kMaxPlaylistBytes. A
    // filler line is read as a comment, so the playlist at the cap must still parse.
    std::string atCap = body + std::string(Parser::kMaxPlaylistBytes - body.size() - 1, '#') + "\n";
    ASSERT_EQ(atCap.size(), Parser::kMaxPlaylistBytes);
    EXPECT_NO_THROW(Parser::parse(atCap));

    // #EXTM3U must be the first non-blank line, and only one byte order mark is stripped. The last
    // TARGETDURATION tag decides, so a valid 6 followed by an empty tag is refused. A segment
    // numbered with the largest int64 value is refused, whether it is the first segment or, under
    // a key, the second. One more line past the cap is refused by size.
    const std::pair<std::string, std::string> cases[] = {
        {"", "missing #EXTM3U"},
        {" \n\r\n\t\n", "missing #EXTM3U"},
        {"#EXT-X-VERSION:3\n#EXTM3U\n#EXT-X-TARGETDURATION:2\na.ts\n", "missing #EXTM3U"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF#EXTM3U\n#EXT-X-TARGETDURATION:2\na.ts\n", "missing #EXTM3U"},
        {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n#EXT-X-ENDLIST\n", "master playlist without variants"},
        {"#EXTM3U\n#EXTINF:2,\na.ts\n", "missing TARGETDURATION"},
        {"#EXTM3U\n#EXT-X-TARGETDURATION:six\n#EXTINF:2,\na.ts\n", "missing TARGETDURATION"},
        {"#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-TARGETDURATION:\na.ts\n", "missing TARGETDURATION"},
        {"#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-ENDLIST\n", "no segments"},
        {"#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:9223372036854775807\na.ts\n",
         "media sequence out of range"},
        {"#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:9223372036854775806\n"
         "#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\na.ts\nb.ts\n",
         "media sequence out of range"},
        {atCap + "b.ts\n", "playlist larger than 4 MiB"},
    };
    for (const auto& [text, reason] : cases) {
        // The text is cut to 120 characters so the trace for the cap-sized case stays short.
        SCOPED_TRACE(text.substr(0, 120));
        EXPECT_EQ(invalidReason(text), reason);
    }
}

TEST(HLSPlaylistParser, FindsAttributesOnlyWhereTheyStart)
{
    // The quoted URI holds ",IV=0x99", and XURI comes later, so a naive substring search would
    // find wrong values for both IV and URI.
    const std::string_view key = "#EXT-X-KEY:METHOD=AES-128,URI=\"https://k/?x=1,IV=0x99\",IV=0xABC,XURI=\"no\"";
    // A name matches only at the start of an attribute: RI inside URI, XURI, and NAME inside a
    // quoted TITLE value are never found. An unclosed quote gives no value, empty quotes or a bare
    // "=" give an empty value, and a line without a tag prefix is still searched.
    const std::tuple<std::string_view, std::string_view, std::optional<std::string_view>> cases[] = {
        {"URI", key, "https://k/?x=1,IV=0x99"},
        {"IV", key, "0xABC"},
        {"METHOD", key, "AES-128"},
        {"RI", key, std::nullopt},
        {"URI", "#EXT-X-KEY:XURI=\"a\"", std::nullopt},
        {"URI", "#EXT-X-KEY:METHOD=AES-128,URI=\"open", std::nullopt},
        {"URI", "#EXT-X-KEY:URI=\"\"", ""},
        {"URI", "URI=plain,IV=1", "plain"},
        {"IV", "#EXT-X-KEY:IV=", ""},
        {"NAME", "#EXT-X-MEDIA:TITLE=\"NAME=x\",NAME=\"real\"", "real"},
    };
    for (const auto& [name, line, expected] : cases) {
        SCOPED_TRACE(std::string(name) + " in " + std::string(line));
        EXPECT_EQ(Parser::attribute(name, line), expected);
    }
}

TEST(HLSPlaylistParser, ReadsIVsAndMakesSequenceIVs)
{
    const IV counting = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // Surrounding whitespace is trimmed and the 0x prefix is optional, but exactly 32 hex digits
    // are required. A doubled prefix, 34 digits, a sign or empty input all give nullopt.
    EXPECT_EQ(Parser::parseHexIV(" \t0x000102030405060708090a0B0C0D0E0F\t "), counting);
    EXPECT_EQ(Parser::parseHexIV("000102030405060708090A0B0C0D0E0F"), counting);
    EXPECT_EQ(Parser::parseHexIV("0x0x0102030405060708090A0B0C0D0E0F"), std::nullopt);
    EXPECT_EQ(Parser::parseHexIV("0x000102030405060708090A0B0C0D0E0F00"), std::nullopt);
    EXPECT_EQ(Parser::parseHexIV("0x-00102030405060708090A0B0C0D0E0F"), std::nullopt);
    EXPECT_EQ(Parser::parseHexIV(""), std::nullopt);

    // The sequence number is written big-endian into the last eight bytes with the first eight
    // zero; -1 appears as its two's-complement all-0xFF bytes.
    EXPECT_EQ(Parser::sequenceIV(0x0102030405060708), (IV{0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Parser::sequenceIV(-1), (IV{0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255}));
}

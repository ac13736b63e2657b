#include "engine/Decoder/SubtitleDecoder.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <QStringEncoder>

#include <unistd.h>

#include <fstream>
#include <sstream>

using brisen::SubtitleDecoderError;
namespace SubtitleDecoder = brisen::SubtitleDecoder;
using namespace std::chrono_literals;

namespace {

// Short waits and back-offs everywhere, so that a dropped or failing connection ends a decode
// within a test's time instead of hanging.
SubtitleDecoder::Options fastOptions()
{
    SubtitleDecoder::Options o;
    o.readerTimings.openWait = 2s;
    o.readerTimings.stallWait = 300ms;
    o.readerTimings.streamingDataWait = 1500ms;
    o.readerTimings.pollSlice = 10ms;
    o.readerTimings.backoffUnit = 5ms;
    o.readerTimings.backoffCap = 40ms;
    o.readerTimings.chunkRetryBase = 5ms;
    return o;
}

// Decodes with no extra HTTP headers and with fastOptions. `preserve` chooses whether ASS markup
// and the ASS header are kept.
SubtitleDecoder::SyncResult decode(const std::string& url, bool preserve = false,
                                   plat::CancelToken cancel = plat::CancelToken())
{
    return SubtitleDecoder::decodeFileSync(url, {}, preserve, cancel, fastOptions());
}

// Image cues have no text and appear as "<image>", so an unexpected image cue shows up plainly
// when the result is compared with a list of texts.
std::vector<std::string> textsOf(const brisen::SidecarDecodeResult& r)
{
    std::vector<std::string> out;
    for (const auto& cue : r.cues) out.push_back(cue.text().value_or("<image>"));
    return out;
}

// The expected cue texts of the fixture files, in order, including a two-line cue and Arabic text.
// The local and HTTP tests share them.
const std::vector<std::string> kSrtTexts = {"Hello, fixture.", "Second cue\non two lines", "مرحبا بالعالم"};
const std::vector<std::string> kVttTexts = {"First web cue", "سطر عربي\nand English", "Last & final"};

} // namespace

TEST(SubtitleDecoder, LocalFilesDecodeToSortedPlainCues)
{
    struct Case {
        const char* fixture;
        bool preserve;
        std::vector<std::string> texts;
        double firstStart, firstEnd;
    };
    // The SRT case asks to preserve markup and must still come back with no header.
    const Case cases[] = {
        {"subtitles.srt", true, kSrtTexts, 0.5, 1.2},
        {"subtitles.vtt", false, kVttTexts, 0.4, 1.1},
        {"subtitles.ass", false, {"Styled first event", "Second event\nwith a break"}, 0.5, 1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const auto path = vezl::test::mediaFixture(c.fixture).string();
        for (const auto& url : {path, "file://" + path}) {
            const auto out = decode(url, c.preserve);
            EXPECT_TRUE(out.complete);
            EXPECT_EQ(textsOf(out.result), c.texts);
            EXPECT_FALSE(out.result.assHeader) << "plain text never carries a header";
            ASSERT_FALSE(out.result.cues.empty());
            EXPECT_NEAR(out.result.cues[0].startTime, c.firstStart, 1e-6);
            EXPECT_NEAR(out.result.cues[0].endTime, c.firstEnd, 1e-6);
            // Ids run from 0 in the sorted order, one per cue.
            for (std::size_t k = 0; k < out.result.cues.size(); ++k) EXPECT_EQ(out.result.cues[k].id, int64_t(k));
        }
    }
}

// With markup preserved, each ASS cue keeps its event fields after the times, with override tags
// like {\b1} and the \N break left as written. The header keeps the Script Info and style sections
// and must contain no NUL byte.
TEST(SubtitleDecoder, ASSWithMarkupKeepsRawEventLinesAndTheHeader)
{
    const auto out = decode(vezl::test::mediaFixture("subtitles.ass").string(), true);
    ASSERT_EQ(out.result.cues.size(), 2u);
    EXPECT_NE(out.result.cues[0].text()->find(",Default,,0,0,0,,{\\b1}Styled{\\b0} first event"), std::string::npos);
    EXPECT_NE(out.result.cues[1].text()->find("Second event\\Nwith a break"), std::string::npos);
    ASSERT_TRUE(out.result.assHeader);
    EXPECT_NE(out.result.assHeader->find("[Script Info]"), std::string::npos);
    EXPECT_NE(out.result.assHeader->find("Style: Default"), std::string::npos);
    EXPECT_EQ(out.result.assHeader->find('\0'), std::string::npos);
}

// Serves the three fixtures from a loopback server under different content types; the ASS file is
// served as text/plain and must still decode with its header. The final decode passes an X-Token
// header, which at least one recorded request must carry.
TEST(SubtitleDecoder, SidecarsOverLoopbackHTTP)
{
    vezl::test::TestHttpServer server;
    server.serve("/subs.srt",
                 vezl::test::HttpAnswer::bytes(vezl::test::fileContents(vezl::test::mediaFixture("subtitles.srt")),
                                               "application/x-subrip"));
    server.serve(
        "/subs.vtt",
        vezl::test::HttpAnswer::bytes(vezl::test::fileContents(vezl::test::mediaFixture("subtitles.vtt")), "text/vtt"));
    server.serve("/subs.ass",
                 vezl::test::HttpAnswer::bytes(vezl::test::fileContents(vezl::test::mediaFixture("subtitles.ass")),
                                               "text/plain"));

    auto http = server.url("/subs.srt");
    EXPECT_EQ(textsOf(decode(http).result), kSrtTexts);
    EXPECT_EQ(textsOf(decode("HTTP" + http.substr(4)).result), kSrtTexts) << "the scheme compares without case";
    EXPECT_EQ(textsOf(decode(server.url("/subs.vtt")).result), kVttTexts);
    const auto ass = decode(server.url("/subs.ass"), true);
    EXPECT_TRUE(ass.complete);
    EXPECT_TRUE(ass.result.assHeader);

    const auto headers = std::map<std::string, std::string>{{"X-Token", "abc"}};
    SubtitleDecoder::decodeFileSync(http, headers, false, plat::CancelToken(), fastOptions());
    bool sawHeader = false;
    // Every recorded request on every route is checked, so the header can be found on any request
    // the decode made.
    for (const auto& r : server.requests()) sawHeader |= r.header("X-Token") == std::optional<std::string>("abc");
    EXPECT_TRUE(sawHeader);
}

// Only subtitle files are read: media, playlists and other schemes are refused with a clear
// error instead of being probed or opened.
TEST(SubtitleDecoder, RefusesWhatIsNotASubtitleFile)
{
    vezl::test::TestHttpServer server;
    // A playlist whose entry names a local file. It must be refused, not followed.
    server.serve("/list.m3u8", vezl::test::HttpAnswer::bytes("#EXTM3U\n#EXTINF:2,\nfile:///etc/passwd\n"));
    // Matroska media served under an .srt name, so the extension alone cannot let it through.
    server.serve("/movie.srt", vezl::test::HttpAnswer::fromFile(vezl::test::mediaFixture("h264-aac.mkv")));

    struct Case {
        std::string url;
        SubtitleDecoderError::Kind kind;
    };
    // Media files, a playlist, disguised media, another scheme, FFmpeg's concat protocol and a
    // missing file all fail as openFailed.
    const Case cases[] = {
        {vezl::test::mediaFixture("h264-aac.mp4").string(), SubtitleDecoderError::Kind::openFailed},
        {vezl::test::mediaFixture("multi-audio-subs.mkv").string(), SubtitleDecoderError::Kind::openFailed},
        {server.url("/list.m3u8"), SubtitleDecoderError::Kind::openFailed},
        {server.url("/movie.srt"), SubtitleDecoderError::Kind::openFailed},
        {"ftp://127.0.0.1/a.srt", SubtitleDecoderError::Kind::openFailed},
        {"concat:/a.srt|/b.srt", SubtitleDecoderError::Kind::openFailed},
        {"/nonexistent/subs.srt", SubtitleDecoderError::Kind::openFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        try {
            decode(c.url);
            ADD_FAILURE() << "decoded";
        } catch (const SubtitleDecoderError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            // rfind at position 0 tests for a prefix: the message must start with
            // "openFailed(code: -", so it carries a negative code.
            EXPECT_EQ(std::string(e.what()).rfind("openFailed(code: -", 0), 0u) << e.what();
        }
    }
}

// A token that is already cancelled gives an empty result that is marked incomplete, rather than
// an error.
TEST(SubtitleDecoder, CancelledBeforeReadingGivesNoCuesAndIsNotComplete)
{
    plat::CancelToken cancel;
    cancel.cancel();
    const auto out = decode(vezl::test::mediaFixture("subtitles.srt").string(), false, cancel);
    EXPECT_TRUE(out.result.cues.empty());
    EXPECT_FALSE(out.complete);
}

// A file cut off by a failing connection is not a whole file: what was read stands, but the
// result says it is incomplete.
TEST(SubtitleDecoder, AReadErrorIsNotTheEndOfTheFile)
{
    // Builds 4000 cues, one per second, each lasting half a second, with zero-padded minutes and
    // seconds. For k = 61 the cue reads "00:01:01,000 --> 00:01:01,500".
    std::string srt;
    for (int k = 0; k < 4000; ++k)
        srt += std::to_string(k + 1) + "\n00:" + (k / 60 < 10 ? "0" : "") + std::to_string(k / 60) + ":" +
            (k % 60 < 10 ? "0" : "") + std::to_string(k % 60) + ",000 --> 00:" + (k / 60 < 10 ? "0" : "") +
            std::to_string(k / 60) + ":" + (k % 60 < 10 ? "0" : "") + std::to_string(k % 60) + ",500\nline " +
            std::to_string(k) + "\n\n";
    vezl::test::TestHttpServer server;
    // The first half arrives, then the connection drops and every later request fails.
    server.handle("/big.srt", [srt](const vezl::test::HttpRequestRecord& request) {
        const auto range = request.range();
        if (!range || range->first.value_or(0) == 0) return vezl::test::HttpAnswer::bytes(srt).cutAfter(srt.size() / 2);
        return vezl::test::HttpAnswer::status(500);
    });
    const auto out = decode(server.url("/big.srt"));
    EXPECT_FALSE(out.complete);
    // Cues from the first half stay in the result, but not all 4000.
    EXPECT_LT(out.result.cues.size(), 4000u);

    // The same body served whole decodes completely to 4000 cues, so it is the cut-off, not the
    // content, that marks the first result incomplete.
    vezl::test::TestHttpServer whole;
    whole.serve("/big.srt", vezl::test::HttpAnswer::bytes(srt));
    const auto full = decode(whole.url("/big.srt"));
    EXPECT_TRUE(full.complete);
    EXPECT_EQ(full.result.cues.size(), 4000u);
}

// Authoring tools write an event whose end equals its start for a line never meant to show: it
// gives no cue, with or without markup, and the events around it keep their own times.
TEST(SubtitleDecoder, AZeroLengthASSEventShowsForNoTime)
{
    // The fixture holds a "Never shown" event whose end equals its start, between two normal
    // events. Both plain and markup modes must drop it and leave its neighbours' times unchanged.
    const auto path = vezl::test::mediaFixture("ass-zero-length.ass").string();
    for (const bool preserve : {false, true}) {
        SCOPED_TRACE(preserve ? "markup kept" : "plain text");
        const auto out = decode(path, preserve);
        EXPECT_TRUE(out.complete);
        ASSERT_EQ(out.result.cues.size(), 2u);
        EXPECT_NE(out.result.cues[0].text()->find("Shown first"), std::string::npos);
        EXPECT_NE(out.result.cues[1].text()->find("Shown last"), std::string::npos);
        EXPECT_NEAR(out.result.cues[0].endTime, 1.5, 1e-6);
        EXPECT_NEAR(out.result.cues[1].startTime, 2.0, 1e-6);
        EXPECT_NEAR(out.result.cues[1].endTime, 2.6, 1e-6);
        for (const auto& cue : out.result.cues)
            EXPECT_EQ(cue.text()->find("Never shown"), std::string::npos) << "shown until " << cue.endTime;
    }
}

namespace {

// Converts UTF-8 text to the given encoding with Qt and prefixes `mark`. An empty mark makes the
// unmarked variants.
std::string encoded(const std::string& utf8, QStringConverter::Encoding encoding, const char* mark)
{
    QStringEncoder encoder(encoding);
    const QByteArray bytes = encoder.encode(QString::fromStdString(utf8));
    return mark + bytes.toStdString();
}

// The process id in the name keeps parallel test processes apart. Binary mode writes the bytes, CR
// LF pairs included, unchanged.
std::string writeTempFile(const std::string& name, const std::string& bytes)
{
    const std::string path = ::testing::TempDir() + "sidecar-" + std::to_string(::getpid()) + "-" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

} // namespace

// Arabic subtitles are mostly written in Windows Arabic (code page 1256) or UTF-16 (with a
// byte-order mark or without): they read as the subtitle services read them, from a local file
// and over HTTP, with and without ASS markup.
TEST(SubtitleDecoder, ReadsWindowsArabicAndUtf16Files)
{
    // SRT with CR LF line ends and two cues, at 1–2 s and 3–4 s.
    const std::string srt = "1\r\n00:00:01,000 --> 00:00:02,000\r\nمرحبا\r\n\r\n"
                            "2\r\n00:00:03,000 --> 00:00:04,000\r\nسطر ثان\r\n";
    // The test expects these escaped bytes to read as the same two texts as `srt`.
    const std::string srtWindowsArabic = "1\r\n00:00:01,000 --> 00:00:02,000\r\n\xe3\xd1\xcd\xc8\xc7\r\n\r\n"
                                         "2\r\n00:00:03,000 --> 00:00:04,000\r\n\xd3\xd8\xd1\x20\xcb\xc7\xe4\r\n";
    // Takes the fixture's header up to its first Dialogue line. A UTF-8 event and an escaped-byte
    // event are then appended to separate copies; assUtf8 is built before `ass` is extended.
    std::string ass = vezl::test::fileContents(vezl::test::mediaFixture("subtitles.ass"));
    ass = ass.substr(0, ass.find("Dialogue:"));
    const std::string assUtf8 = ass + "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,مرحبا\n";
    ass += "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,\xe3\xd1\xcd\xc8\xc7\n";
    struct Case {
        const char* name;
        std::string bytes;
        bool preserve;
        std::vector<std::string> texts;
    };
    // The UTF-16 LE, UTF-16 BE and UTF-8 byte-order marks are FF FE, FE FF and EF BB BF. The
    // unmarked UTF-16 cases must be recognised without a mark. With markup kept, the ASS cue text
    // starts at the Layer-free event fields.
    const Case cases[] = {
        {"windows-arabic.srt", srtWindowsArabic, false, {"مرحبا", "سطر ثان"}},
        {"utf16le.srt", encoded(srt, QStringConverter::Utf16LE, "\xff\xfe"), false, {"مرحبا", "سطر ثان"}},
        {"utf16be.srt", encoded(srt, QStringConverter::Utf16BE, "\xfe\xff"), false, {"مرحبا", "سطر ثان"}},
        {"utf16be-unmarked.srt", encoded(srt, QStringConverter::Utf16BE, ""), false, {"مرحبا", "سطر ثان"}},
        {"utf16le-unmarked.vtt",
         encoded("WEBVTT\n\n00:01.000 --> 00:02.000\nمرحبا\n", QStringConverter::Utf16LE, ""),
         false,
         {"مرحبا"}},
        {"utf8-mark.srt", "\xef\xbb\xbf" + srt, false, {"مرحبا", "سطر ثان"}},
        {"utf16le.vtt",
         encoded("WEBVTT\n\n00:01.000 --> 00:02.000\nمرحبا\n", QStringConverter::Utf16LE, "\xff\xfe"),
         false,
         {"مرحبا"}},
        {"utf16le.ass", encoded(assUtf8, QStringConverter::Utf16LE, "\xff\xfe"), false, {"مرحبا"}},
        {"windows-arabic.ass", ass, false, {"مرحبا"}},
        {"windows-arabic-markup.ass", ass, true, {"0,0,Default,,0,0,0,,مرحبا"}},
    };
    vezl::test::TestHttpServer server;
    // Every route is served before the first decode, so each case can be fetched over HTTP.
    for (const auto& c : cases) server.serve(std::string("/") + c.name, vezl::test::HttpAnswer::bytes(c.bytes));
    for (const auto& c : cases) {
        // Each case is decoded from a temporary file and from the server, and both must give the
        // same texts and times.
        for (const auto& url : {writeTempFile(c.name, c.bytes), server.url(std::string("/") + c.name)}) {
            SCOPED_TRACE(url);
            SubtitleDecoder::SyncResult out;
            // An error is recorded and the loop moves on to the next URL, so one failing case does
            // not hide the others.
            try {
                out = decode(url, c.preserve);
            } catch (const SubtitleDecoderError& e) {
                ADD_FAILURE() << e.what();
                continue;
            }
            EXPECT_TRUE(out.complete);
            EXPECT_EQ(textsOf(out.result), c.texts);
            // The header is present only when markup is preserved, and only preserve-true cases
            // are ASS here.
            EXPECT_EQ(out.result.assHeader.has_value(), c.preserve);
            if (out.result.cues.empty()) continue;
            EXPECT_NEAR(out.result.cues[0].startTime, 1.0, 1e-6);
            EXPECT_NEAR(out.result.cues[0].endTime, 2.0, 1e-6);
        }
    }
}

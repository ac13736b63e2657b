/*
 * Tests the SubtitleCat client: the query and language helpers, then, against two TLS loopback
 * servers (the site, and a translation endpoint on a second loopback address), finding a subtitle
 * page for a title, fetching a ready file as WebVTT, and machine-translating a source file in
 * batches. translated() builds answers in the JSON shape the client reads and upper-cases every
 * line, so translated text can be told apart from the source. Translation handlers may run
 * concurrently, which is why the tests that record requests use a mutex or atomics.
 */
#include "app/Data/Subs/SubtitleCatClient.h"
#include "tests/app/Data/Subs/QtPrinters.h"
#include "tests/app/Data/Subs/Services/ServiceTestKit.h"

#include <QUrl>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vezl;
using namespace vezl::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

TEST(SubtitleCatClient, QueriesAndLanguageCodes)
{
    // Runs of whitespace, newlines included, fold to one space and the ends are trimmed. Season
    // and episode are padded to at least two digits (123 stays three), and without an episode no
    // code is added even when a season is given.
    EXPECT_EQ(SubtitleCatClient::buildQuery(u"  The   Office "_s, 2, 5), u"The Office S02E05"_s);
    EXPECT_EQ(SubtitleCatClient::buildQuery(u"The\nOffice"_s, 2, std::nullopt), u"The Office"_s);
    EXPECT_EQ(SubtitleCatClient::buildQuery(u"Lost"_s, 123, 5), u"Lost S123E05"_s);
    // The region suffix is dropped, case is folded, and iw and in map to he and id.
    EXPECT_EQ(SubtitleCatClient::normalizeLang(u"pt-BR"_s), u"pt"_s);
    EXPECT_EQ(SubtitleCatClient::normalizeLang(u"IW"_s), u"he"_s);
    EXPECT_EQ(SubtitleCatClient::normalizeLang(u"in"_s), u"id"_s);
}

// Query values of a raw query string, percent-decoded.
QString queryItem(const std::string& query, const std::string& name)
{
    // The query is split on & before decoding, so an encoded & inside a value stays whole. A name
    // that is absent gives an empty string.
    for (const auto& part : QString::fromStdString(query).split(u'&')) {
        if (part.startsWith(QString::fromStdString(name) + u'='))
            return QUrl::fromPercentEncoding(part.mid(qsizetype(name.size()) + 1).toUtf8());
    }
    return {};
}

// An answer of the translation endpoint: every line upper-cased, as segments of a few lines.
HttpAnswer translated(const QString& text, int dropLines = 0)
{
    // dropLines removes lines from the end, always leaving one, to make an answer shorter than its
    // request. Each line becomes a [text, "source", null] segment with its newline kept on all but
    // the last. A trailing [null] segment is added, and the whole is wrapped as [segments, null,
    // "en"].
    QStringList lines = text.split(u'\n');
    for (auto& line : lines) line = line.toUpper();
    for (int i = 0; i < dropLines && lines.size() > 1; ++i) lines.removeLast();
    nlohmann::json segments = nlohmann::json::array();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString piece = lines[i] + (i + 1 < lines.size() ? u"\n"_s : QString());
        segments.push_back(nlohmann::json::array({piece.toStdString(), "source", nullptr}));
    }
    segments.push_back(nlohmann::json::array({nullptr}));
    return HttpAnswer::bytes(nlohmann::json::array({segments, nullptr, "en"}).dump(), "application/json");
}

struct SubtitleCatFixture : ::testing::Test {
    TestHttpServer site{tlsServer()};
    TestHttpServer translator{tlsServer("127.0.0.2")};
    // The client is built from an Environment made once the servers exist; declaring site and
    // translator first is what makes their origins available here.
    SubtitleCatClient client{[this] {
        SubtitleCatClient::Environment env;
        env.siteOrigin = qs(site.origin());
        env.translateOrigin = qs(translator.origin());
        env.http = trustingOptions(site);
        return env;
    }()};

    void page(const std::string& path, const std::string& html)
    {
        site.serve(path, HttpAnswer::bytes(html, "text/html"));
    }
};

TEST_F(SubtitleCatFixture, FindPrefersALinkInTheLanguageOnAnyOfTheFirstFourPages)
{
    // Six distinct pages, with One linked twice in different case. One is fetched once, Four is
    // not served at all, and neither Five (which also has an Arabic link) nor Six is ever
    // requested.
    page("/index.php", R"(<a href="subs/1/One.html">1</a> <A HREF="subs/1/One.html">again</A>
        <a href="subs/2/Two.html"> <a href="subs/3/Three.html"> <a href="subs/4/Four.html">
        <a href="subs/5/Five.html"> <a href="subs/6/Six.html">)");
    page("/subs/1/One.html", R"(<a id="download_en" class="x" href="/subs/1/One-en.srt">
        <script>translate_from_server_folder('x', 'One.srt', '/subs/1/');</script>)");
    page("/subs/2/Two.html", "<p>nothing here</p>");
    page("/subs/3/Three.html", R"(<a id="download_ar" href="/subs/3/Three-ar.srt">)");
    page("/subs/5/Five.html", R"(<a id="download_ar" href="/subs/5/Five-ar.srt">)");
    // Three has an "ar" link, so the direct url is used and no source file is kept, even though
    // One's script offers one.
    const auto entry = await(client.find(u"The  Office"_s, 2, 5, u"ar"_s));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->directUrl, qs(site.url("/subs/3/Three-ar.srt")));
    EXPECT_FALSE(entry->origUrl);
    EXPECT_EQ(entry->targetLang, u"ar"_s);
    // The doubled space folds and S02E05 is appended before sending.
    EXPECT_EQ(queryItem(site.requests("/index.php")[0].query, "search"), u"The Office S02E05"_s);
    EXPECT_EQ(site.requests("/subs/1/One.html").size(), 1u);
    EXPECT_TRUE(site.requests("/subs/5/Five.html").empty());
    EXPECT_TRUE(site.requests("/subs/6/Six.html").empty());
    // Link codes are lower case: a language in capitals never matches one, so the file to
    // translate is taken instead, from the call's arguments.
    page("/index.php", R"(<a href="subs/1/One.html">)");
    const auto upper = await(client.find(u"The Office"_s, 2, 5, u"AR"_s));
    ASSERT_TRUE(upper);
    // The source url is the folder and file name passed to translate_from_server_folder on One's
    // page, resolved against the site.
    EXPECT_EQ(upper->origUrl, qs(site.url("/subs/1/One.srt")));
}

TEST_F(SubtitleCatFixture, SourceFilesStayOnTheSite)
{
    page("/index.php", R"(<a href="subs/7/Seven.html"><a href="subs/9/Nine.html">)");
    // The folder given here is not a path on the site, so this page yields no source file.
    page("/subs/7/Seven.html", R"(translate_from_server_folder('x', 'f.srt', '@evil.example/x/'))");
    page("/subs/9/Nine.html", R"(<a id="download_pt-BR" href="/subs/9/Film.2020-pt-BR.srt">)");
    const auto entry = await(client.find(u"Film & Friends + 1"_s, std::nullopt, std::nullopt, u"ar"_s));
    ASSERT_TRUE(entry);
    // With no Arabic link and Seven refused, the source comes from Nine's pt-BR download link with
    // its language suffix replaced: Film.2020-pt-BR.srt becomes Film.2020-orig.srt.
    EXPECT_EQ(entry->origUrl, qs(site.url("/subs/9/Film.2020-orig.srt")));
    // & and + in the title survive: they are encoded in the query and decoded by queryItem. There
    // is no season, so nothing is appended.
    EXPECT_EQ(queryItem(site.requests("/index.php")[0].query, "search"), u"Film & Friends + 1"_s);
    page("/index.php", R"(<a href="subs/7/Seven.html">)");
    EXPECT_FALSE(await(client.find(u"Film"_s, std::nullopt, std::nullopt, u"ar"_s)));
    site.serve("/index.php", HttpAnswer::status(503));
    EXPECT_FALSE(await(client.find(u"Film"_s, std::nullopt, std::nullopt, u"ar"_s)));
}

TEST_F(SubtitleCatFixture, DirectFilesAreCappedAndConverted)
{
    const std::string srt = "1\r\n00:00:01,000 --> 00:00:02,500\r\nمرحبا\r\n";
    site.serve("/subs/1/A-ar.srt", HttpAnswer::bytes(srt));
    // srt.size() counts UTF-8 bytes, so padded is exactly maxFileBytes bytes, and Over is one byte
    // past it.
    std::string padded = srt + std::string(SubtitleCatClient::maxFileBytes - srt.size(), '\n');
    site.serve("/subs/1/Max-ar.srt", HttpAnswer::bytes(padded));
    site.serve("/subs/1/Over-ar.srt", HttpAnswer::bytes(padded + "\n"));
    site.serve("/subs/1/Empty-ar.srt", HttpAnswer::bytes(""));
    const auto vtt = await(client.resolveVtt({qs(site.url("/subs/1/A-ar.srt")), std::nullopt, u"ar"_s}));
    ASSERT_TRUE(vtt);
    EXPECT_TRUE(vtt->startsWith(u"WEBVTT"_s));
    // The conversion adds the WEBVTT header and turns the comma before the milliseconds into a
    // dot.
    EXPECT_TRUE(vtt->contains(u"00:00:01.000 --> 00:00:02.500"_s));
    EXPECT_TRUE(vtt->contains(u"مرحبا"_s));
    // The file request carries the site origin, with a trailing slash, as its Referer.
    EXPECT_EQ(site.requests("/subs/1/A-ar.srt")[0].header("Referer").value_or(""), site.origin() + "/");
    EXPECT_TRUE(await(client.resolveVtt({qs(site.url("/subs/1/Max-ar.srt")), std::nullopt, u"ar"_s})));
    EXPECT_FALSE(await(client.resolveVtt({qs(site.url("/subs/1/Over-ar.srt")), std::nullopt, u"ar"_s})));
    EXPECT_FALSE(await(client.resolveVtt({qs(site.url("/subs/1/Empty-ar.srt")), std::nullopt, u"ar"_s})));
    // With neither a direct url nor a source url there is nothing to resolve.
    EXPECT_FALSE(await(client.resolveVtt({std::nullopt, std::nullopt, u"ar"_s})));
}

TEST_F(SubtitleCatFixture, SourceFilesAreTranslatedLineByLine)
{
    site.serve("/subs/1/A-orig.srt",
               HttpAnswer::bytes("1\r\n00:00:01,000 --> 00:00:02,000\r\n<font color=\"red\">Tom & Jerry</FONT>\r\n"
                                 "<i>run</i>\r\n\r\n12 \r\n00:00:03,000 --> 00:00:04,000\r\n3 cats\r\n"));
    translator.handle("/translate_a/single",
                      [](const HttpRequestRecord& r) { return translated(queryItem(r.query, "q")); });
    const auto vtt = await(client.resolveVtt({std::nullopt, qs(site.url("/subs/1/A-orig.srt")), u"ar"_s}));
    ASSERT_TRUE(vtt);
    // Translated lines are put back under their own cues, with cue times in WebVTT form.
    EXPECT_TRUE(vtt->contains(u"TOM AND JERRY\n<I>RUN</I>"_s)) << vtt->toStdString();
    EXPECT_TRUE(vtt->contains(u"00:00:03.000 --> 00:00:04.000\n3 CATS"_s)) << vtt->toStdString();
    const auto requests = translator.requests("/translate_a/single");
    ASSERT_EQ(requests.size(), 1u);
    // One request carries the text lines of both cues joined by newlines: font tags are dropped, &
    // becomes "and", and italic tags are sent as they are.
    EXPECT_EQ(queryItem(requests[0].query, "q"), u"Tom and Jerry\n<i>run</i>\n3 cats"_s);
    EXPECT_EQ(queryItem(requests[0].query, "tl"), u"ar"_s);
    // The target language goes in tl and the client item is fixed.
    EXPECT_EQ(queryItem(requests[0].query, "client"), u"gtx"_s);
    // A failed translation never gives the untranslated text.
    translator.handle("/translate_a/single", [](const HttpRequestRecord&) { return HttpAnswer::status(429); });
    EXPECT_FALSE(await(client.resolveVtt({std::nullopt, qs(site.url("/subs/1/A-orig.srt")), u"ar"_s})));
}

// SRT text with `count` cues whose text lines are `line`.
QString srtOf(int count, const QString& line)
{
    QString text;
    for (int i = 1; i <= count; ++i) text += u"%1\n00:00:01,000 --> 00:00:02,000\n%2\n\n"_s.arg(i).arg(line);
    return text;
}

TEST_F(SubtitleCatFixture, BatchesStayUnderTwoThousandGraphemes)
{
    // Requests may be handled concurrently, so the recorded queries are guarded by the mutex.
    std::vector<QString> sent;
    std::mutex mutex;
    translator.handle("/translate_a/single", [&](const HttpRequestRecord& r) {
        const QString q = queryItem(r.query, "q");
        std::lock_guard lock(mutex);
        sent.push_back(q);
        return translated(q);
    });
    // A batch of 1,990 graphemes takes a line of 8 more but not one of 9 (1,990 + 9 + 1 reaches
    // 2,000). Each Arabic letter carries a combining mark, which counts with its letter.
    const QString marked = QString(u'x').repeated(985) + QString(u"بَ"_s).repeated(10); // 995 graphemes
    const QString head = marked + u"\n"_s + QString(u'x').repeated(994);               // 1,990
    // 1,990 plus the joining newline plus 8 is 1,999, so the whole text goes out unchanged as one
    // request.
    ASSERT_TRUE(await(client.translateSrt(head + u"\nabcdefgh"_s, u"ar"_s)));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], head + u"\nabcdefgh"_s);
    sent.clear();
    ASSERT_TRUE(await(client.translateSrt(head + u"\nabcdefghi"_s, u"ar"_s)));
    ASSERT_EQ(sent.size(), 2u);
    // The two batches can arrive in either order, so they are sorted longest first before
    // comparing.
    std::sort(sent.begin(), sent.end(), [](const QString& x, const QString& y) { return x.size() > y.size(); });
    EXPECT_EQ(sent[0], head);
    EXPECT_EQ(sent[1], u"abcdefghi"_s);
}

TEST_F(SubtitleCatFixture, AtMostFortyFourBatchesInWavesOfSix)
{
    std::atomic<int> inFlight{0}, most{0}, count{0};
    translator.handle("/translate_a/single", [&](const HttpRequestRecord& r) {
        const int now = ++inFlight;
        // Raises most to now unless another handler has already stored a higher value; on failure
        // compare_exchange_weak reloads seen and the loop tests again.
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        // The delay keeps each request in flight long enough for overlapping requests to show in
        // the count.
        std::this_thread::sleep_for(20ms);
        ++count;
        --inFlight;
        return translated(queryItem(r.query, "q"));
    });
    // Two 1,500-grapheme lines cannot share a batch under 2,000, so each cue becomes its own
    // batch.
    const QString line = QString(u'x').repeated(1500); // one line per batch
    // 45 batches is over the limit: the call fails before any request is sent.
    EXPECT_FALSE(await(client.translateSrt(srtOf(45, line), u"ar"_s)));
    EXPECT_EQ(count.load(), 0);
    // 44 requests go out in waves, so this call gets a longer limit than the default 20 seconds.
    const auto out = await(client.translateSrt(srtOf(44, line), u"ar"_s), 60s);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->count(QString(u'X').repeated(1500)), 44);
    EXPECT_EQ(count.load(), 44);
    EXPECT_LE(most.load(), SubtitleCatClient::waveSize);
    // A file whose only cue has no text gives nothing.
    EXPECT_FALSE(await(client.translateSrt(u"1\n00:00:01,000 --> 00:00:02,000\n\n"_s, u"ar"_s)));
}

TEST_F(SubtitleCatFixture, AnswersAreFittedBackIntoTheirBatch)
{
    const QString y = QString(u'y').repeated(1500);
    const QString z = QString(u'z').repeated(1500);
    // a, b, c and the first y fit in one batch (1,506 graphemes with newlines); the second y would
    // pass 2,000, so it and z each get their own batch.
    const QString text = u"a\nb\nc\n"_s + y + u'\n' + y + u'\n' + z; // batches: a b c y | y | z
    translator.handle("/translate_a/single", [y](const HttpRequestRecord& r) {
        const QString q = queryItem(r.query, "q");
        if (q.startsWith(u"a\n"_s)) return translated(q, 2); // two lines for four
        if (q == y) return HttpAnswer::bytes(R"({"not":"an array"})");
        return translated(q);
    });
    const auto out = await(client.translateSrt(text, u"ar"_s));
    ASSERT_TRUE(out);
    const QStringList lines = out->split(u'\n');
    ASSERT_EQ(lines.size(), 6);
    // A two-line answer to a four-line batch is not spread over the lines: its text is joined with
    // a space into the batch's first line, and the other three come back empty.
    EXPECT_EQ(lines[0], u"A B"_s);
    EXPECT_EQ(lines[1], QString());
    EXPECT_EQ(lines[2], QString());
    EXPECT_EQ(lines[3], QString());
    EXPECT_EQ(lines[4], y); // its batch failed: the source text stays
    EXPECT_EQ(lines[5], z.toUpper());
}

} // namespace

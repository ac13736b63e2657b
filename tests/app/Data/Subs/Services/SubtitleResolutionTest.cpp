/*
 * Drives SubtitleResolver against a local HTTP site to check how a candidate becomes parsed cues.
 * It covers choosing a zip member for an episode, decoding Arabic bytes, size and scheme limits on
 * downloads, offsets on cached cues, the bounded cue cache, and retries with a Referer for one
 * host. The fixture builds candidates whose entry points at a served path, then awaits
 * resolveCandidate with a StreamRequest carrying season and episode. The site's request log shows
 * how many fetches happened, and retry delays go to a RecordingScheduler that records them.
 */
#include "app/Data/Subs/SubtitleResolver.h"
#include "tests/app/Data/Subs/QtPrinters.h"
#include "tests/app/Data/Subs/Services/ResolverTestKit.h"
#include "tests/app/Data/Subs/ZipFixture.h"
#include "tests/support/ExpectedWarnings.h"

#include <gtest/gtest.h>

using namespace vezl;
using namespace vezl::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Builds a one-cue SRT lasting one second. For example, startSecond 1 gives 00:00:01,000 -->
// 00:00:02,000 with the text as the cue.
QByteArray srt(const QString& text, int startSecond = 1)
{
    return u"1\n00:00:%1,000 --> 00:00:%2,000\n%3\n"_s.arg(startSecond, 2, 10, QChar(u'0'))
        .arg(startSecond + 1, 2, 10, QChar(u'0'))
        .arg(text)
        .toUtf8();
}

struct ResolutionFixture : ::testing::Test {
    ResolverSite site;
    RecordingScheduler scheduler;
    // Built from site and scheduler, so it must stay declared after both, because members
    // initialise in declaration order.
    std::unique_ptr<SubtitleResolver> resolver = site.resolver(scheduler);

    // A SubDL-style candidate whose url is the bare path. The source can be overridden to test how
    // the source name is matched.
    SubtitleCandidate subdlCandidate(const std::string& path, QString source = u"subdl"_s)
    {
        SubtitleCandidate c;
        c.id = source + u'-' + QString::fromStdString(path);
        c.source = source;
        c.language = u"ar"_s;
        c.subdlEntry = SubdlEntry{};
        c.subdlEntry->url = QString::fromStdString(path);
        c.subdlEntry->format = u"srt"_s;
        return c;
    }

    // Wyzie gets a WyzieEntry and any other source a TeskSubtitleEntry, both with the full site
    // url. The id defaults to source plus path, and the cache test passes explicit ids instead.
    SubtitleCandidate direct(const QString& source, const std::string& path, QString id = {})
    {
        SubtitleCandidate c;
        c.id = id.isEmpty() ? source + u'-' + QString::fromStdString(path) : id;
        c.source = source;
        c.language = u"en"_s;
        const QString url = qs(site.site.url(path));
        if (source == u"wyzie")
            c.wyzieEntry = WyzieEntry{url, u"srt"_s, {}, {}, {}};
        else
            c.teskEntry = TeskSubtitleEntry{u"English"_s, url, u"srt"_s, {}};
        return c;
    }

    std::optional<ResolvedSubtitle> resolve(const SubtitleCandidate& c, std::optional<std::int64_t> season = {},
                                            std::optional<std::int64_t> episode = {}, std::int64_t offsetMs = 0)
    {
        StreamRequest request;
        request.season = season;
        request.episode = episode;
        return await(resolver->resolveCandidate(c, request, offsetMs));
    }

    // The text of the first cue of the member chosen from an archive of these members (each holds
    // its own name as its cue), or "none".
    QString chosen(const QList<QString>& names, std::optional<std::int64_t> season, std::optional<std::int64_t> episode)
    {
        QList<ZipMember> members;
        for (const auto& name : names) members.append({name, srt(name)});
        // The counter gives each archive its own path, so one test can serve several archives
        // without overwriting earlier ones.
        static int n = 0;
        const std::string path = "/zip" + std::to_string(++n) + ".zip";
        site.site.serve(path, HttpAnswer::bytes(makeZip(members).toStdString()));
        const auto result = resolve(subdlCandidate(path), season, episode);
        // Strips the embedding marks the resolver may put around a line, so the member name
        // compares directly.
        return result ? QString(result->cues.first().text).remove(QChar(0x202B)).remove(QChar(0x202C)) : u"none"_s;
    }
};

TEST_F(ResolutionFixture, ZipMembersAreChosenByEpisodeAndNeverByAnUnsafeName)
{
    EXPECT_EQ(chosen({u"Show.S01E01.srt"_s, u"Show.S01E02.srt"_s}, 1, 2), u"Show.S01E02.srt"_s);
    // A name without an episode marker is taken when no member names the wanted episode. A member
    // for another episode is not taken.
    EXPECT_EQ(chosen({u"Show.S01E01.srt"_s, u"Show.srt"_s}, 1, 2), u"Show.srt"_s);
    // The only member names another episode, so nothing is chosen.
    EXPECT_EQ(chosen({u"Show.S01E01.srt"_s}, 1, 2), u"none"_s);
    // Names with .., an absolute path or a backslash root are skipped; a plain subfolder is
    // allowed.
    EXPECT_EQ(chosen({u"../evil.srt"_s, u"a/../b.srt"_s, u"/abs.srt"_s, u"\\abs.srt"_s, u"sub/x.srt"_s}, {}, {}),
              u"sub/x.srt"_s);
    // A non-subtitle extension is ignored, and a.ass is expected to be chosen ahead of b.srt.
    EXPECT_EQ(chosen({u"readme.txt"_s, u"a.ass"_s, u"b.srt"_s}, {}, {}), u"a.ass"_s);
    // Only the last extension counts, and it is matched without regard to case: X.srt.txt is
    // skipped and X.SRT is taken.
    EXPECT_EQ(chosen({u"X.srt.txt"_s, u"X.SRT"_s}, {}, {}), u"X.SRT"_s);
    // A directory entry and a .bak file are not subtitles, so even the matching episode name
    // yields none.
    EXPECT_EQ(chosen({u"dir/"_s, u"Show.S01E02.srt.bak"_s}, 1, 2), u"none"_s);
}

TEST_F(ResolutionFixture, AWindowsArabicSrtInsideAZipBecomesArabicCues)
{
    // "مرحبا بكم" in Windows code page 1256.
    const QByteArray cp1256 = QByteArray::fromHex("e3d1cdc8c720c8dfe3");
    // CRLF line ends and a half-second start check that timing survives decoding from the archive.
    const QByteArray file = "1\r\n00:00:01,500 --> 00:00:03,000\r\n" + cp1256 + "\r\n";
    site.site.serve("/arabic.zip", HttpAnswer::bytes(makeZip({{u"Film.Arabic.srt"_s, file}}).toStdString()));
    const auto result = resolve(subdlCandidate("/arabic.zip"));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->cues.size(), 1);
    EXPECT_EQ(result->cues[0].startMs, 1500);
    EXPECT_EQ(result->cues[0].endMs, 3000);
    // Arabic text comes back wrapped in the U+202B and U+202C marks.
    EXPECT_EQ(result->cues[0].text, QChar(0x202B) + u"مرحبا بكم"_s + QChar(0x202C));
    EXPECT_EQ(result->source, u"subdl"_s);
    EXPECT_EQ(result->language, u"ar"_s);
}

TEST_F(ResolutionFixture, SubdlDownloadsThatAreNoZip)
{
    // A 15-byte body is neither a usable zip nor a subtitle, so resolution fails.
    site.site.serve("/short", HttpAnswer::bytes(std::string(15, 'x')));
    site.site.serve("/plain.srt", HttpAnswer::bytes(srt(u"plain"_s).toStdString()));
    EXPECT_FALSE(resolve(subdlCandidate("/short")));
    const auto plain = resolve(subdlCandidate("/plain.srt"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->cues[0].text, u"plain"_s);
    // The source name is matched case-sensitively, so a SubDL source with a plain file is not
    // handled as subdl and fails.
    EXPECT_FALSE(resolve(subdlCandidate("/plain.srt", u"SubDL"_s)));
    // A zip bomb: one member that declares a small size and inflates far beyond it.
    QByteArray bomb = makeZip({{u"a.srt"_s, QByteArray(1024 * 1024, 'a'), true, 40}});
    // Rewrites the central directory's uncompressed size to 1000, so the member inflates far
    // beyond what it declares.
    put32(bomb, centralHeader(bomb, 0) + cdUncompressedSize, 1000);
    // The failed inflate must log on the vezl.subs.zip category, and ExpectedWarnings checks that
    // it does.
    ExpectedWarnings expected({u"vezl.subs.zip"_s});
    site.site.serve("/bomb.zip", HttpAnswer::bytes(bomb.toStdString()));
    EXPECT_FALSE(resolve(subdlCandidate("/bomb.zip")));
}

TEST_F(ResolutionFixture, DirectDownloadsAreCappedAtTwoMiB)
{
    const QByteArray body = srt(u"edge"_s);
    // max.srt is exactly maxSubtitleBytes long and passes; over.srt is one byte longer and fails.
    site.site.serve(
        "/max.srt",
        HttpAnswer::bytes((body + QByteArray(SubtitleResolver::maxSubtitleBytes - body.size(), '\n')).toStdString()));
    site.site.serve("/over.srt",
                    HttpAnswer::bytes(
                        (body + QByteArray(SubtitleResolver::maxSubtitleBytes - body.size() + 1, '\n')).toStdString()));
    site.site.serve("/empty.srt", HttpAnswer::bytes(""));
    EXPECT_TRUE(resolve(direct(u"wyzie"_s, "/max.srt")));
    EXPECT_FALSE(resolve(direct(u"wyzie"_s, "/over.srt")));
    EXPECT_FALSE(resolve(direct(u"tesk"_s, "/empty.srt")));
    SubtitleCandidate local = direct(u"tesk"_s, "/x");
    // A file: url is refused even on an otherwise valid tesk entry.
    local.teskEntry->file = u"file:///etc/passwd"_s;
    EXPECT_FALSE(resolve(local));
}

TEST_F(ResolutionFixture, OffsetsMoveCopiesOfTheCachedCues)
{
    site.site.serve("/two.srt",
                    HttpAnswer::bytes("1\n00:00:02,000 --> 00:00:04,000\nA\n\n2\n00:00:06,000 --> 00:00:08,000\nB\n"));
    const auto c = direct(u"tesk"_s, "/two.srt");
    // A −5000 offset moves A (2000–4000) below zero, where it clamps to 0–0. B (6000–8000) moves
    // to 1000–3000.
    const auto shifted = resolve(c, {}, {}, -5000);
    ASSERT_TRUE(shifted);
    ASSERT_EQ(shifted->cues.size(), 2);
    EXPECT_EQ(shifted->cues[0], (SubtitleCue{0, 0, u"A"_s}));
    EXPECT_EQ(shifted->cues[1], (SubtitleCue{1000, 3000, u"B"_s}));
    // The unshifted resolve still sees 2000–4000, so the offset changed a copy. The single request
    // shows that the second resolve came from the cache.
    const auto plain = resolve(c);
    EXPECT_EQ(plain->cues[0], (SubtitleCue{2000, 4000, u"A"_s}));
    EXPECT_EQ(site.site.requests("/two.srt").size(), 1u);
}

TEST_F(ResolutionFixture, TheCueCacheKeepsTheSixteenNewestStores)
{
    site.site.serve("/one.srt", HttpAnswer::bytes(srt(u"one"_s).toStdString()));
    // Seventeen distinct ids fetch once each. With room for sixteen, the oldest entry, c0, is
    // dropped.
    for (int i = 0; i < 17; ++i) ASSERT_TRUE(resolve(direct(u"tesk"_s, "/one.srt", u"c%1"_s.arg(i))));
    EXPECT_EQ(site.site.requests("/one.srt").size(), 17u);
    ASSERT_TRUE(resolve(direct(u"tesk"_s, "/one.srt", u"c16"_s)));
    // c16 and c1 are still cached, so the request count does not change.
    ASSERT_TRUE(resolve(direct(u"tesk"_s, "/one.srt", u"c1"_s)));
    EXPECT_EQ(site.site.requests("/one.srt").size(), 17u);
    // c0 was evicted, so it has to fetch again.
    ASSERT_TRUE(resolve(direct(u"tesk"_s, "/one.srt", u"c0"_s)));
    EXPECT_EQ(site.site.requests("/one.srt").size(), 18u);
}

TEST(SubtitleResolverFetch, TheAnimeSiteGetsItsRefererAndThreeTries)
{
    ResolverSite site;
    // Naming the test host as the anime domain gives its requests the Referer and the retries.
    site.animeDomain = u"127.0.0.1"_s;
    RecordingScheduler scheduler;
    auto resolver = site.resolver(scheduler);
    // Two 503 answers and then a success make three requests in all.
    site.site.enqueue("/a.vtt", HttpAnswer::status(503));
    site.site.enqueue("/a.vtt", HttpAnswer::status(503));
    site.site.serve("/a.vtt", HttpAnswer::bytes("WEBVTT\n\n00:01.000 --> 00:02.000\nhi\n"));
    SubtitleCandidate c;
    c.id = u"tesk-a"_s;
    c.source = u"tesk"_s;
    c.teskEntry = TeskSubtitleEntry{u"l"_s, qs(site.site.url("/a.vtt")), u"vtt"_s, u"kawaii"_s};
    ASSERT_TRUE(await(resolver->resolveCandidate(c, {}, 0)));
    const auto requests = site.site.requests("/a.vtt");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("Referer").value_or(""), "https://anime.example/");
    EXPECT_EQ(requests[0].header("Accept").value_or(""), "text/vtt, application/x-subrip, text/plain, */*");
    // The two waits before the retries are 350 ms and then 750 ms.
    EXPECT_EQ(scheduler.delays(), (std::vector<std::chrono::milliseconds>{350ms, 750ms}));
    // Another host, and one that only looks like the site, get one try and no Referer.
    TestHttpServer other(tlsServer("127.0.0.2"));
    other.serve("/a.vtt", HttpAnswer::status(503));
    c.id = u"tesk-b"_s;
    c.teskEntry->file = qs(other.url("/a.vtt"));
    EXPECT_FALSE(await(resolver->resolveCandidate(c, {}, 0)));
    ASSERT_EQ(other.requests("/a.vtt").size(), 1u);
    EXPECT_FALSE(other.requests("/a.vtt")[0].header("Referer"));
}

} // namespace

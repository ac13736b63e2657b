/*
 * Tests the resolver's candidate discovery, which asks several subtitle services for one title and
 * merges their rows into one list of candidates. ResolverSite answers for every service from one
 * loopback site under per-service paths, and a FakeScheduler stands in for time, so timeouts and
 * cache expiry are stepped with advance. The tests cover key and language normalization, merge
 * order, the English fallback, cache lifetime and size, per-service scoring and numbering, and
 * cancellation.
 */
#include "app/Data/Subs/SubtitleResolver.h"
#include "tests/app/Data/Subs/QtPrinters.h"
#include "tests/app/Data/Subs/Services/ResolverTestKit.h"

#include <gtest/gtest.h>

using namespace vezl;
using namespace vezl::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Sets only the ids, title and subtitle language; type, season and episode keep their defaults.
StreamRequest film(std::optional<std::int64_t> tmdbId, QString imdbId, QString title, QString subLang)
{
    StreamRequest r;
    r.tmdbId = tmdbId;
    r.imdbId = std::move(imdbId);
    r.title = std::move(title);
    r.subLang = std::move(subLang);
    return r;
}

QStringList field(const QList<SubtitleCandidate>& list, QString SubtitleCandidate::*member)
{
    QStringList out;
    // member is a pointer to a QString field, so one helper can list any string field of the
    // candidates.
    for (const auto& c : list) out.append(c.*member);
    return out;
}

QStringList titles(const QList<SubtitleCandidate>& list)
{
    QStringList out;
    // A missing title becomes "-" so it still takes a slot in the list.
    for (const auto& c : list) out.append(c.title.value_or(u"-"_s));
    return out;
}

std::string languageOf(const HttpRequestRecord& r)
{
    // 9 is the length of "language="; the two letters after it are taken, or an empty string when
    // the item is absent.
    const auto at = r.query.find("language=");
    return at == std::string::npos ? "" : r.query.substr(at + 9, 2);
}

struct DiscoveryFixture : ::testing::Test {
    ResolverSite site;
    plat::FakeScheduler scheduler;
    // Declared after site and scheduler, which must exist before the resolver is built from them.
    std::unique_ptr<SubtitleResolver> resolver = site.resolver(scheduler);

    // Wyzie answers one row titled after the language asked for, except for the languages in `silent`.
    void wyzieAnswers(std::vector<std::string> silent = {})
    {
        // The handler replaces any earlier one. The url uses the query's first six characters, and
        // the display names the language asked for.
        site.site.handle("/wyzie/search", [silent](const HttpRequestRecord& r) {
            const std::string lang = languageOf(r);
            if (std::find(silent.begin(), silent.end(), lang) != silent.end()) return HttpAnswer::bytes("[]");
            return HttpAnswer::bytes(R"([{"url":"https://w/)" + r.query.substr(0, 6) + R"(","display":"Wyzie )" + lang +
                                     R"("}])");
        });
    }
    std::size_t wyzieRequests(const std::string& lang)
    {
        std::size_t n = 0;
        // Adds the bool from each comparison, counting the requests made for lang.
        for (const auto& r : site.site.requests("/wyzie/search")) n += languageOf(r) == lang;
        return n;
    }
};

TEST(SubtitleResolver, DiscoveryLanguagesAndKeys)
{
    // Any form reduces to a lower-case two-letter code (ara gives ar), and an empty string stays
    // empty.
    EXPECT_EQ(SubtitleResolver::discoveryLanguage(u"pt-BR"_s), u"pt"_s);
    EXPECT_EQ(SubtitleResolver::discoveryLanguage(u"ara"_s), u"ar"_s);
    EXPECT_EQ(SubtitleResolver::discoveryLanguage(u"EN"_s), u"en"_s);
    EXPECT_EQ(SubtitleResolver::discoveryLanguage(QString()), QString());
    // The key is id:season:episode:language, with empty season and episode for a film. The TMDB id
    // is used when present and the IMDb id otherwise.
    EXPECT_EQ(SubtitleResolver::discoveryKey(film(603, u"tt1"_s, {}, {}), u"en"_s), u"603:::en"_s);
    EXPECT_EQ(SubtitleResolver::discoveryKey(film({}, u"tt0111161"_s, {}, {}), u"ar"_s), u"tt0111161:::ar"_s);
    auto episode = film(1399, u"tt1"_s, {}, {});
    episode.season = 1;
    episode.episode = 2;
    EXPECT_EQ(SubtitleResolver::discoveryKey(episode, u"ar"_s), u"1399:1:2:ar"_s);
}

TEST_F(DiscoveryFixture, ServicesMergeInFixedOrderWhateverOrderTheyFinishIn)
{
    // Each gate holds its answer's head back until it is opened.
    auto teskGate = std::make_shared<HttpGate>();
    auto catGate = std::make_shared<HttpGate>();
    site.site.serve("/tesk/api/subtitles/movie/603",
                    HttpAnswer::bytes(R"([{"label":"Arabic","file":")" + site.site.url("/t.vtt") + R"("}])")
                        .stallBeforeHead(teskGate));
    site.site.serve("/t.vtt", HttpAnswer::bytes("WEBVTT\n\n00:01.000 --> 00:02.000\nمرحبا\n"));
    site.site.serve("/os/search/imdbid-0133093/sublanguageid-ara",
                    HttpAnswer::bytes(R"([{"SubFileName":"os.srt","MovieReleaseName":"Matrix.1999.1080p",
                        "SubDownloadLink":"https://dl/1","SubDownloadsCnt":"5"}])"));
    site.site.serve("/wyzie/search", HttpAnswer::bytes(R"([{"url":"https://w/1","display":"matrix (1999) 1080p"},
                                                           {"url":"https://w/2","display":"Wyzie SDH"}])"));
    site.site.serve("/subdl/api/v1/subtitles",
                    HttpAnswer::bytes(R"({"subtitles":[{"url":"/s.zip","release_name":"SubDL release"}]})"));
    site.site.serve("/index.php", HttpAnswer::bytes("").stallBeforeHead(catGate)); // never answers in time
    auto out = start(resolver->discoverCandidates(film(603, u"tt0133093"_s, u"Matrix"_s, u"ara"_s)));
    // Everything but Tesk and SubtitleCat ends first; then Tesk; SubtitleCat never does.
    ASSERT_TRUE(waitUntil([&] { return scheduler.pendingCount() == 2; }));
    teskGate->open();
    ASSERT_TRUE(waitUntil([&] { return scheduler.pendingCount() == 1; }));
    EXPECT_FALSE(out->done);
    // Advancing the fake clock lets SubtitleCat's wait run out, so discovery ends without it.
    scheduler.advance(12000ms);
    ASSERT_TRUE(waitUntil([&] { return out->done; }));
    // The stalled answer is released only after discovery has finished, so it cannot affect the
    // list.
    catGate->open();
    const auto& list = *out->value;
    // Tesk comes first although it finished after the others: the merge follows a fixed service
    // order, not finishing order.
    EXPECT_EQ(field(list, &SubtitleCandidate::source),
              (QStringList{u"tesk"_s, u"opensubtitles"_s, u"wyzie"_s, u"subdl"_s}));
    EXPECT_EQ(titles(list),
              (QStringList{u"Vezl Arabic"_s, u"Matrix.1999.1080p"_s, u"Wyzie SDH"_s, u"SubDL release"_s}));
    EXPECT_TRUE(list[2].hi);
    // "ara" was asked for, yet every candidate carries the reduced "ar".
    EXPECT_EQ(field(list, &SubtitleCandidate::language), QStringList(4, u"ar"_s));
    EXPECT_TRUE(list[1].id.startsWith(u"opensubtitles-0-"_s));
    EXPECT_EQ(list[1].matchPercent, 48 + 5 + 3);
    // The cached list comes back without a request; the Tesk cues are already resolvable.
    site.site.clearRequests();
    // The request uses "ar" rather than "ara" and still hits the cache, since the key is built
    // from the reduced language.
    EXPECT_EQ(titles(await(resolver->discoverCandidates(film(603, u"tt0133093"_s, u"Matrix"_s, u"ar"_s)))),
              titles(list));
    EXPECT_TRUE(await(resolver->resolveCandidate(list[0], {}, 0)));
    EXPECT_TRUE(site.site.requests().empty());
}

TEST_F(DiscoveryFixture, EmptyResultsFallBackToEnglishAndAreNotCached)
{
    wyzieAnswers({"ar"});
    const auto request = film({}, u"tt7"_s, QString(), u"ar-EG"_s);
    // ar-EG reduces to ar; Wyzie has nothing for ar, so the search is repeated in English and its
    // row is returned.
    EXPECT_EQ(titles(await(resolver->discoverCandidates(request))), QStringList{u"Wyzie en"_s});
    EXPECT_EQ(wyzieRequests("ar"), 1u);
    EXPECT_EQ(wyzieRequests("en"), 1u);
    EXPECT_EQ(titles(await(resolver->discoverCandidates(request))), QStringList{u"Wyzie en"_s});
    EXPECT_EQ(wyzieRequests("ar"), 2u); // searched again: nothing was cached
    EXPECT_EQ(wyzieRequests("en"), 1u); // from the cache
    // No fallback with an explicit language, nor from English itself.
    wyzieAnswers({"ar", "en"});
    // With the language passed explicitly, the empty Arabic result stays empty and no English
    // search is made.
    EXPECT_TRUE(await(resolver->discoverCandidates(request, u"ar"_s)).isEmpty());
    EXPECT_EQ(wyzieRequests("en"), 1u);
    // A new title asked in English that finds nothing has no further fallback; the one en request
    // counted is its own search.
    EXPECT_TRUE(await(resolver->discoverCandidates(film({}, u"tt8"_s, {}, u"en"_s))).isEmpty());
    EXPECT_EQ(wyzieRequests("en"), 2u);
}

TEST_F(DiscoveryFixture, CachedListsLiveSixHoursAndThirtyTwoKeys)
{
    wyzieAnswers();
    const auto first = film({}, u"tt0"_s, {}, u"en"_s);
    await(resolver->discoverCandidates(first));
    // Exactly six hours later the entry still answers from the cache.
    scheduler.advance(21600s);
    await(resolver->discoverCandidates(first));
    EXPECT_EQ(site.site.requests("/wyzie/search").size(), 1u);
    // One second more and it has expired, so Wyzie is asked again.
    scheduler.advance(1s);
    await(resolver->discoverCandidates(first));
    EXPECT_EQ(site.site.requests("/wyzie/search").size(), 2u);
    // tt1 to tt31 fill the cache to 32 keys together with first, each costing one request.
    for (int i = 1; i < 32; ++i) await(resolver->discoverCandidates(film({}, u"tt%1"_s.arg(i), {}, u"en"_s)));
    await(resolver->discoverCandidates(first)); // a hit does not make it newer
    EXPECT_EQ(site.site.requests("/wyzie/search").size(), 33u);
    // tt32 makes a 33rd key, so the oldest entry is dropped: first, stored again at its refetch
    // before tt1 was added, even though it was just read. tt1 stays cached, so these two calls
    // cost one request.
    await(resolver->discoverCandidates(film({}, u"tt32"_s, {}, u"en"_s)));
    await(resolver->discoverCandidates(film({}, u"tt1"_s, {}, u"en"_s)));
    EXPECT_EQ(site.site.requests("/wyzie/search").size(), 34u);
    await(resolver->discoverCandidates(first));
    EXPECT_EQ(site.site.requests("/wyzie/search").size(), 35u);
}

TEST_F(DiscoveryFixture, OpenSubtitlesScoresEpisodeNamesAndKeepsEight)
{
    // The catalog gives episode 3 its own name and IMDb id.
    site.catalog->names[3] = u"The Show Returns"_s;
    site.catalog->imdbIds[3] = u"tt1480055"_s;
    std::string rows = "[";
    for (int i = 0; i < 10; ++i)
        rows += std::string(i ? "," : "") + R"({"SubFileName":"f)" + std::to_string(i) +
            R"(.srt","MovieReleaseName":")" +
            (i == 6 ? "The.Show.Returns.720p" : "The.Show.S01E03." + std::to_string(i)) +
            R"(","SubDownloadLink":"https://dl/)" + std::to_string(i) + R"(","SubDownloadsCnt":")" +
            std::to_string(100 - i) + R"("})";
    // The episode's own IMDb id is searched without its tt prefix, and en becomes eng.
    site.site.serve("/os/search/imdbid-1480055/sublanguageid-eng", HttpAnswer::bytes(rows + "]"));
    auto episode = film(1399, u"tt0944947"_s, u"The Show"_s, u"en"_s);
    episode.type = ContentType::tv;
    episode.season = 1;
    episode.episode = 3;
    const auto list = await(resolver->discoverCandidates(episode, u"en"_s));
    ASSERT_EQ(list.size(), 8);
    EXPECT_EQ(list[0].title, u"The.Show.Returns.720p"_s); // the only one naming the episode
    EXPECT_EQ(list[0].matchPercent, 76 + 2 + 3);          // title, 720p, 94 of 100 downloads
    EXPECT_EQ(list[1].title, u"The.Show.S01E03.0"_s);     // then by downloads
    // The id keeps the row's index in the service's answer, here 6, not its rank.
    EXPECT_TRUE(list[0].id.startsWith(u"opensubtitles-6-"_s));
    // Without the episode's own id the series is searched with its season and episode.
    site.catalog->imdbIds.clear();
    site.site.clearRequests();
    await(resolver->discoverCandidates(episode, u"fr"_s));
    // fr maps to fre; the path carries the episode, the series' IMDb id without tt, and the
    // season.
    EXPECT_EQ(site.site.requests("/os/search/episode-3/imdbid-0944947/season-1/sublanguageid-fre").size(), 1u);
}

TEST_F(DiscoveryFixture, SubdlCandidatesAreNumberedAmongTheRowsKept)
{
    // The two empty-url rows are dropped, leaving rows 3 to 10, eight in all.
    std::string rows = R"({"subtitles":[{"url":""},{"url":""})";
    for (int i = 3; i <= 10; ++i)
        rows += R"(,{"url":"/r)" + std::to_string(i) + R"(.zip","name":"Row )" + std::to_string(i) + R"(","hi":true})";
    site.site.serve("/subdl/api/v1/subtitles", HttpAnswer::bytes(rows + "]}"));
    const auto list = await(resolver->discoverCandidates(film(603, QString(), QString(), u"en"_s), u"en"_s));
    ASSERT_EQ(list.size(), 8);
    EXPECT_TRUE(list[0].id.startsWith(u"subdl-0-"_s));
    // Ids count 0 to 7 among the rows kept, not by their place in the answer.
    EXPECT_TRUE(list[7].id.startsWith(u"subdl-7-"_s));
    EXPECT_EQ(list[0].title, u"Row 3"_s);
    EXPECT_TRUE(list[0].hi);
    // Without a key the service is off.
    ResolverSite keyless;
    auto quiet = keyless.resolver(scheduler, QString(), QString());
    EXPECT_TRUE(await(quiet->discoverCandidates(film(603, QString(), QString(), u"en"_s), u"en"_s)).isEmpty());
    EXPECT_TRUE(keyless.site.requests("/subdl/api/v1/subtitles").empty());
    // Neither SubDL nor Wyzie is asked by this resolver.
    EXPECT_TRUE(keyless.site.requests("/wyzie/search").empty());
}

TEST_F(DiscoveryFixture, TeskKeepsLabelledFilesThatHoldCues)
{
    auto tv = film(42, QString(), QString(), u"ar"_s);
    tv.type = ContentType::tv;
    tv.season = 2;
    tv.episode = 5;
    // Season and episode together give the tv path; without an episode the movie path is used, and
    // without a TMDB id there is no endpoint at all.
    EXPECT_EQ(resolver->teskSubtitleEndpoint(tv), qs(site.site.url("/tesk/api/subtitles/tv/42/2/5")));
    tv.episode.reset();
    EXPECT_EQ(resolver->teskSubtitleEndpoint(tv), qs(site.site.url("/tesk/api/subtitles/movie/42")));
    EXPECT_FALSE(resolver->teskSubtitleEndpoint(film({}, u"tt1"_s, {}, {})));
    const std::string vtt = "WEBVTT\n\n00:01.000 --> 00:02.000\nنص\n";
    site.site.serve("/a.vtt", HttpAnswer::bytes(vtt));
    site.site.serve("/b.vtt", HttpAnswer::status(404));
    // This file finishes last, yet its entry stays first: candidates keep the order of the Tesk
    // list.
    site.site.serve("/c.vtt", HttpAnswer::bytes(vtt).stallBeforeHead(50ms)); // finishes last
    site.site.serve("/empty.vtt", HttpAnswer::bytes("WEBVTT\n"));
    const auto file = [&](const char* path) { return site.site.url(path); };
    site.site.serve("/tesk/api/subtitles/movie/42",
                    HttpAnswer::bytes(R"([{"label":"Arabic","file":")" + file("/c.vtt") + R"(","type":3},
            {"label":" arabic SDH\t","file":")" +
                                      file("/b.vtt") + R"("},
            {"label":"Arabic2","file":")" +
                                      file("/a.vtt") + R"(","source":"forced"},
            {"label":"عربي","file":")" +
                                      file("/a.vtt") + R"("},
            {"label":"Persian","file":")" +
                                      file("/a.vtt") + R"("},
            {"label":"Arabic","file":""},
            {"label":"arabic","file":")" +
                                      file("/empty.vtt") + R"("}])"));
    // Kept: the first Arabic entry and Arabic2. Dropped: the 404 file, the labels that don't read
    // as Arabic here, the empty file url, and the file with no cues.
    const auto list = await(resolver->discoverCandidates(film(42, QString(), QString(), u"ara"_s), u"ara"_s));
    ASSERT_EQ(list.size(), 2);
    EXPECT_TRUE(list[0].id.startsWith(u"tesk-0-"_s));
    // The id keeps the entry's index in the Tesk list, so the second candidate is numbered 2.
    EXPECT_TRUE(list[1].id.startsWith(u"tesk-2-"_s));
    EXPECT_EQ(titles(list), (QStringList{u"Vezl Arabic"_s, u"Vezl Arabic2"_s}));
    EXPECT_FALSE(list[0].teskEntry->type);
    EXPECT_TRUE(list[1].forced);
    EXPECT_EQ(list[0].author, u"Vezl"_s);
    // A list with a non-object element gives nothing.
    site.site.serve("/tesk/api/subtitles/movie/43", HttpAnswer::bytes(R"([{"label":"Arabic","file":"x"},"oops"])"));
    // A single non-object element discards the whole list.
    EXPECT_TRUE(await(resolver->discoverCandidates(film(43, QString(), QString(), u"ar"_s), u"ar"_s)).isEmpty());
}

TEST_F(DiscoveryFixture, ACancelledDiscoveryEndsAtOnceAndCachesNothing)
{
    auto gate = std::make_shared<HttpGate>();
    site.site.serve("/wyzie/search", HttpAnswer::bytes(R"([{"url":"https://w/1"}])").stallBeforeHead(gate));
    plat::CancelToken token;
    auto out = start(resolver->discoverCandidates(film({}, u"tt1"_s, {}, u"en"_s), u"en"_s, token));
    // Cancelling only once the request is in flight shows that discovery ends without waiting for
    // the answer.
    ASSERT_TRUE(site.site.waitForRequests("/wyzie/search", 1));
    token.cancel();
    ASSERT_TRUE(waitUntil([&] { return out->done; }));
    EXPECT_TRUE(out->value->isEmpty());
    // The held answer is released after discovery has already ended, so it cannot reach the cache.
    gate->open();
    site.site.clearRequests();
    site.site.serve("/wyzie/search", HttpAnswer::bytes(R"([{"url":"https://w/1"}])"));
    // A new search sends a fresh request, so the cancelled run stored nothing.
    EXPECT_EQ(await(resolver->discoverCandidates(film({}, u"tt1"_s, {}, u"en"_s), u"en"_s)).size(), 1);
    EXPECT_EQ(site.site.requests("/wyzie/search").size(), 1u);
}

} // namespace

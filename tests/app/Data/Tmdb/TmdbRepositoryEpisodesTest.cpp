/*
 * Tests the repository's episode remapping and per-episode lookups against a RepositoryHarness
 * that serves canned answers by path and counts requests. resolveProviderEpisode applies only to
 * season 1 of a series with one regular season. It fetches the series document, then its episode
 * groups, then the chosen group's detail, and maps the episode to a bucket and a position inside
 * it. A successful remap is remembered per episode; a failed one is not. episodeTraktIds depends
 * on that remap. episodeImdbId, episodeName and seasonEpisodes are single requests whose queries
 * and failure results are checked.
 */
#include "app/Data/Tmdb/TmdbHttpError.h"
#include "app/Data/Tmdb/TmdbRepository.h"
#include "tests/app/Data/Tmdb/RepositoryHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vezl;
using vezl::test::HttpAnswer;
using vezl::test::RepositoryHarness;
using Episode = TmdbRepository::EpisodeNumber;

namespace {

// A bucket of `count` episodes of season 1 from `first` on, at orders 0, 1, ...
std::string bucket(const std::string& order, int first, int count)
{
    // `order` is spliced in front of "episodes": either an order field with its trailing comma, or
    // empty to leave the bucket's order absent. For example, bucket("\"order\":2,", 13, 12) holds
    // episodes 13 to 24 at orders 0 to 11.
    std::string episodes;
    for (int i = 0; i < count; ++i) {
        if (i) episodes += ",";
        episodes += R"({"order":)" + std::to_string(i) + R"(,"season_number":1,"episode_number":)" +
            std::to_string(first + i) + "}";
    }
    return "{" + order + R"("episodes":[)" + episodes + "]}";
}

// Joins buckets into one group detail document with id "g".
std::string groupDetail(const std::vector<std::string>& buckets)
{
    std::string all;
    for (const auto& b : buckets) all += (all.empty() ? "" : ",") + b;
    return R"({"id":"g","groups":[)" + all + "]}";
}

// The 24-episode single-season series whose "seasons" group splits it in two.
void serveTwoSeasonGroup(RepositoryHarness& h)
{
    // The group list offers a one-bucket type-1 group and the two-bucket type-6 "seasons" group,
    // so only "seasons" can remap. Episode 13 lands at position 1 of the second bucket, giving
    // season 2, episode 1.
    h.serveJson("/tv/100", R"({"number_of_seasons":1,"number_of_episodes":24})");
    h.serveJson("/tv/100/episode_groups",
                R"({"results":[{"id":"aired","group_count":1,"episode_count":24,"type":1},
                               {"id":"seasons","group_count":2,"episode_count":24,"type":6}]})");
    h.serveJson("/tv/episode_group/seasons",
                groupDetail({bucket(R"("order":1,)", 1, 12), bucket(R"("order":2,)", 13, 12)}));
}

} // namespace

TEST(TmdbRepository, ProviderEpisodeThroughEpisodeGroups)
{
    // counts is the series document, groups the group list, groupPath and detail the group
    // document served, and requests the total request count expected after the first call.
    struct Case {
        const char* name;
        std::string counts;
        std::string groups;
        std::string groupPath;
        std::string detail;
        Episode asked;
        Episode expected;
        std::size_t requests;
    };
    // A single type-6 group with two buckets and id "g".
    const std::string seasonsGroup = R"({"results":[{"id":"g","group_count":2,"type":6}]})";
    // Bucket 1 holds episodes 1 to 12 and bucket 2 holds episodes 13 to 24.
    const std::string twoBuckets = groupDetail({bucket(R"("order":1,)", 1, 12), bucket(R"("order":2,)", 13, 12)});
    // Remapping needs exactly one regular season. The count is "number_of_seasons" when positive,
    // otherwise the season list without season 0; with several seasons the answer comes after one
    // request. Groups need two or more buckets and an id, otherwise two requests. A group whose
    // "episode_count" equals "number_of_episodes" wins, else type 6, else the first candidate.
    // Buckets, then episodes, are ordered by "order", absent counting as 0. An episode found in no
    // bucket is returned as asked.
    const std::vector<Case> cases = {
        {"episode 13 opens the second bucket",
         R"({"number_of_seasons":1,"number_of_episodes":24})",
         seasonsGroup,
         "/tv/episode_group/g",
         twoBuckets,
         {1, 13},
         {2, 1},
         3},
        {"episode 12 closes the first",
         R"({"number_of_seasons":1,"number_of_episodes":24})",
         seasonsGroup,
         "/tv/episode_group/g",
         twoBuckets,
         {1, 12},
         {1, 12},
         3},
        {"several seasons: one request, unchanged",
         R"({"number_of_seasons":3})",
         seasonsGroup,
         "/tv/episode_group/g",
         twoBuckets,
         {1, 5},
         {1, 5},
         1},
        {"season count from the season list, specials left out",
         R"({"seasons":[{"season_number":0},{"season_number":1}]})",
         seasonsGroup,
         "/tv/episode_group/g",
         twoBuckets,
         {1, 14},
         {2, 2},
         3},
        {"a zero season count reads the season list",
         R"({"number_of_seasons":0,"seasons":[{"season_number":1},{"season_number":2}]})",
         seasonsGroup,
         "/tv/episode_group/g",
         twoBuckets,
         {1, 14},
         {1, 14},
         1},
        {"type 6 wins over an earlier type 2",
         R"({"number_of_seasons":1})",
         R"({"results":[{"id":"t2","group_count":3,"type":2},{"id":"g","group_count":2,"type":6}]})",
         "/tv/episode_group/g",
         twoBuckets,
         {1, 13},
         {2, 1},
         3},
        {"of two type-6 groups, the one whose count matches",
         R"({"number_of_seasons":1,"number_of_episodes":24})",
         R"({"results":[{"id":"other","group_count":2,"episode_count":20,"type":6},
                        {"id":"g","group_count":2,"episode_count":24,"type":6}]})",
         "/tv/episode_group/g",
         twoBuckets,
         {1, 13},
         {2, 1},
         3},
        {"no count matches: the first candidate (type 6 sorted first)",
         R"({"number_of_seasons":1,"number_of_episodes":30})",
         R"({"results":[{"id":"x","group_count":2,"episode_count":20},{"id":"g","group_count":2,"type":6}]})",
         "/tv/episode_group/g",
         twoBuckets,
         {1, 13},
         {2, 1},
         3},
        {"a matching count beats the type-6 preference",
         R"({"number_of_seasons":1,"number_of_episodes":24})",
         R"({"results":[{"id":"other","group_count":2,"type":6},{"id":"g","group_count":2,"episode_count":24}]})",
         "/tv/episode_group/g",
         twoBuckets,
         {1, 13},
         {2, 1},
         3},
        {"only single-bucket groups: unchanged",
         R"({"number_of_seasons":1})",
         R"({"results":[{"id":"g","group_count":1,"type":6},{"id":"h","type":6}]})",
         "/tv/episode_group/g",
         twoBuckets,
         {1, 13},
         {1, 13},
         2},
        {"the chosen group has no id: unchanged",
         R"({"number_of_seasons":1})",
         R"({"results":[{"group_count":2,"type":6}]})",
         "/tv/episode_group/g",
         twoBuckets,
         {1, 13},
         {1, 13},
         2},
        {"buckets by order: 0, absent (0), 3",
         R"({"number_of_seasons":1})",
         seasonsGroup,
         "/tv/episode_group/g",
         groupDetail({bucket(R"("order":3,)", 1, 2), bucket(R"("order":0,)", 3, 2), bucket("", 5, 2)}),
         {1, 5},
         {2, 1},
         3},
        {"episodes by order within the bucket",
         R"({"number_of_seasons":1})",
         seasonsGroup,
         "/tv/episode_group/g",
         R"({"groups":[{"episodes":[{"order":2,"season_number":1,"episode_number":1},
                                     {"order":1,"season_number":1,"episode_number":2},
                                     {"season_number":1,"episode_number":3}]}]})",
         {1, 1},
         {1, 3},
         3},
        {"episode in no bucket: unchanged",
         R"({"number_of_seasons":1})",
         seasonsGroup,
         "/tv/episode_group/g",
         twoBuckets,
         {1, 40},
         {1, 40},
         3},
    };
    // A fresh harness per case keeps each case's remembered answers and request counts separate.
    for (const auto& c : cases) {
        RepositoryHarness h;
        h.serveJson("/tv/100", c.counts);
        h.serveJson("/tv/100/episode_groups", c.groups);
        h.serveJson(c.groupPath, c.detail);
        // In the "buckets by order" row, the sorted buckets are order 0 (episodes 3, 4), absent
        // (5, 6), order 3 (1, 2). Episode 5 therefore opens the second bucket, giving {2, 1}.
        EXPECT_EQ(h.value(h.repository->resolveProviderEpisode(100, c.asked.season, c.asked.episode)), c.expected)
            << c.name;
        EXPECT_EQ(h.total(), c.requests) << c.name;
        // Remembered: the same episode again costs nothing.
        EXPECT_EQ(h.value(h.repository->resolveProviderEpisode(100, c.asked.season, c.asked.episode)), c.expected)
            << c.name;
        // The repeated call must add no request to the total checked after the first call.
        EXPECT_EQ(h.total(), c.requests) << c.name;
    }
}

// Seasons other than 1, including specials (season 0), come back unchanged without any request.
TEST(TmdbRepository, ProviderEpisodeOnlyForSeasonOne)
{
    RepositoryHarness h;
    serveTwoSeasonGroup(h);
    EXPECT_EQ(h.value(h.repository->resolveProviderEpisode(100, 2, 13)), (Episode{2, 13}));
    EXPECT_EQ(h.total(), 0u);
    EXPECT_EQ(h.value(h.repository->resolveProviderEpisode(100, 0, 3)), (Episode{0, 3}));
    EXPECT_EQ(h.total(), 0u);
    // Other episodes of season 1 are computed (and asked for) one by one.
    EXPECT_EQ(h.value(h.repository->resolveProviderEpisode(100, 1, 13)), (Episode{2, 1}));
    EXPECT_EQ(h.value(h.repository->resolveProviderEpisode(100, 1, 2)), (Episode{1, 2}));
    // Each season-1 episode costs the full three requests: 3 for episode 13 plus 3 for episode 2
    // gives 6.
    EXPECT_EQ(h.total(), 6u);
}

// A failure is not remembered: after the service recovers, the right mapping comes back.
TEST(TmdbRepository, FailedRemapIsAskedAgain)
{
    // Each path fails in turn; the test expects the queued 404 to answer only the first request to
    // that path, with the served document answering afterwards.
    const char* failingPaths[] = {"/tv/100", "/tv/100/episode_groups", "/tv/episode_group/seasons"};
    for (const char* failing : failingPaths) {
        RepositoryHarness h;
        serveTwoSeasonGroup(h);
        h.enqueue(failing, HttpAnswer::status(404));
        // A failure at any step gives the asked numbering back rather than an error.
        EXPECT_EQ(h.value(h.repository->resolveProviderEpisode(100, 1, 13)), (Episode{1, 13})) << failing;
        EXPECT_EQ(h.value(h.repository->resolveProviderEpisode(100, 1, 13)), (Episode{2, 1})) << failing;
        // Once the remap succeeds it is remembered, so the third call must not add to this count.
        const auto before = h.total();
        EXPECT_EQ(h.value(h.repository->resolveProviderEpisode(100, 1, 13)), (Episode{2, 1})) << failing;
        EXPECT_EQ(h.total(), before) << failing;
    }
    // A null series document is no answer either.
    RepositoryHarness h;
    serveTwoSeasonGroup(h);
    // A body of JSON null for the series is treated like a failure: unchanged now, and retried on
    // the next call.
    h.enqueue("/tv/100", test::jsonAnswer("null"));
    EXPECT_EQ(h.value(h.repository->resolveProviderEpisode(100, 1, 13)), (Episode{1, 13}));
    EXPECT_EQ(h.value(h.repository->resolveProviderEpisode(100, 1, 13)), (Episode{2, 1}));
}

TEST(TmdbRepository, EpisodeTraktIds)
{
    // The id request uses the catalogue's own numbering (season 1, episode 13), not the remapped
    // {2, 1}.
    const std::string idsPath = "/tv/100/season/1/episode/13";
    // Unchanged numbering: nothing, and no id request.
    {
        RepositoryHarness h;
        serveTwoSeasonGroup(h);
        h.serveJson("/tv/100/season/1/episode/2", R"({"id":2})");
        // When the remap leaves the episode unchanged, there are no ids and no id request for it.
        EXPECT_EQ(h.value(h.repository->episodeTraktIds(100, 1, 2)), std::nullopt);
        EXPECT_EQ(h.count("/tv/100/season/1/episode/2"), 0u);
    }
    // Remapped: the catalogue numbering's ids, the IMDb id as it comes; asked once.
    {
        RepositoryHarness h;
        serveTwoSeasonGroup(h);
        h.serveJson(idsPath, R"({"id":9013,"name":"x","external_ids":{"imdb_id":"nm-not-checked"}})");
        const TmdbRepository::EpisodeTraktIds expected{9013, QStringLiteral("nm-not-checked")};
        EXPECT_EQ(h.value(h.repository->episodeTraktIds(100, 1, 13)), expected);
        // The ids and the external ids come from one request, through append_to_response.
        EXPECT_EQ(h.queryOf(idsPath), "append_to_response=external_ids");
        EXPECT_EQ(h.value(h.repository->episodeTraktIds(100, 1, 13)), expected);
        // Answered from the cache more than once: a cached answer handed out is not taken away.
        EXPECT_EQ(h.value(h.repository->episodeTraktIds(100, 1, 13)), expected);
        EXPECT_EQ(h.count(idsPath), 1u);
        // Four requests in all: three for the remap and one for the ids.
        EXPECT_EQ(h.total(), 4u);
    }
    // Partial documents: whatever is absent stays absent (and is remembered).
    struct Case {
        const char* body;
        TmdbRepository::EpisodeTraktIds expected;
    };
    // A null body or missing fields give absent ids, and the answer is still remembered: each row
    // expects one id request for two calls.
    const Case partial[] = {
        {"null", {}},
        {R"({"id":5})", {5, std::nullopt}},
        {R"({"external_ids":{"imdb_id":null}})", {}},
        {R"({"external_ids":{"imdb_id":"tt9"}})", {std::nullopt, QStringLiteral("tt9")}},
    };
    for (const auto& c : partial) {
        RepositoryHarness h;
        serveTwoSeasonGroup(h);
        h.serveJson(idsPath, c.body);
        EXPECT_EQ(h.value(h.repository->episodeTraktIds(100, 1, 13)), c.expected) << c.body;
        EXPECT_EQ(h.value(h.repository->episodeTraktIds(100, 1, 13)), c.expected) << c.body;
        EXPECT_EQ(h.count(idsPath), 1u) << c.body;
    }
    // A failed id request answers two absent ids and is asked again next time.
    {
        RepositoryHarness h;
        serveTwoSeasonGroup(h);
        h.enqueue(idsPath, HttpAnswer::status(404));
        h.serveJson(idsPath, R"({"id":9013,"external_ids":{"imdb_id":"tt13"}})");
        // A 404 yields an empty ids record rather than an error, and the next call asks again,
        // which makes two id requests.
        EXPECT_EQ(h.value(h.repository->episodeTraktIds(100, 1, 13)), TmdbRepository::EpisodeTraktIds{});
        const TmdbRepository::EpisodeTraktIds expected{9013, QStringLiteral("tt13")};
        EXPECT_EQ(h.value(h.repository->episodeTraktIds(100, 1, 13)), expected);
        EXPECT_EQ(h.count(idsPath), 2u);
    }
}

TEST(TmdbRepository, EpisodeImdbIdAndName)
{
    struct Case {
        const char* name;
        HttpAnswer answer;
        std::optional<QString> expected;
    };
    // Only a value in title-id form is accepted; an "nm" id, an empty string, null, a null body
    // and a 404 all give no id and no error. The query must be empty.
    const Case imdb[] = {
        {"a title id", test::jsonAnswer(R"({"imdb_id":"tt0944947","tvdb_id":1})"), QStringLiteral("tt0944947")},
        {"empty", test::jsonAnswer(R"({"imdb_id":""})"), std::nullopt},
        {"null", test::jsonAnswer(R"({"imdb_id":null})"), std::nullopt},
        {"not a title id", test::jsonAnswer(R"({"imdb_id":"nm0000206"})"), std::nullopt},
        {"null body", test::jsonAnswer("null"), std::nullopt},
        {"not found", HttpAnswer::status(404), std::nullopt},
    };
    for (const auto& c : imdb) {
        RepositoryHarness h;
        h.serve("/tv/1399/season/1/episode/2/external_ids", c.answer);
        EXPECT_EQ(h.value(h.repository->episodeImdbId(1399, 1, 2)), c.expected) << c.name;
        EXPECT_EQ(h.queryOf("/tv/1399/season/1/episode/2/external_ids"), "") << c.name;
    }
    // Names are asked for with language=en-US; an empty or missing name, a null body and a 500 all
    // give no name.
    const Case names[] = {
        {"a name", test::jsonAnswer(R"({"name":"The Kingsroad","episode_number":2})"), QStringLiteral("The Kingsroad")},
        {"empty", test::jsonAnswer(R"({"name":""})"), std::nullopt},
        {"absent", test::jsonAnswer(R"({})"), std::nullopt},
        {"null body", test::jsonAnswer("null"), std::nullopt},
        {"server error", HttpAnswer::status(500), std::nullopt},
    };
    for (const auto& c : names) {
        RepositoryHarness h;
        h.serve("/tv/1399/season/1/episode/2", c.answer);
        EXPECT_EQ(h.value(h.repository->episodeName(1399, 1, 2)), c.expected) << c.name;
        EXPECT_EQ(h.queryOf("/tv/1399/season/1/episode/2"), "language=en-US") << c.name;
    }
}

// Season 1 comes from a fixture, season 2 has null episodes, and season 3 is missing.
TEST(TmdbRepository, SeasonEpisodes)
{
    RepositoryHarness h;
    h.serveFixture("/tv/1399/season/1", "season.json");
    h.serveJson("/tv/1399/season/2", R"({"season_number":2,"episodes":null})");
    h.serve("/tv/1399/season/3", HttpAnswer::status(404));
    const auto episodes = h.value(h.repository->seasonEpisodes(1399, 1));
    ASSERT_FALSE(episodes.empty());
    EXPECT_EQ(episodes.front().episodeNumber, std::optional<std::int64_t>(1));
    // Season episodes are asked for in language=ar-SA, unlike the English episode name.
    EXPECT_EQ(h.queryOf("/tv/1399/season/1"), "language=ar-SA");
    EXPECT_TRUE(h.value(h.repository->seasonEpisodes(1399, 2)).empty());
    // Unlike the single-episode lookups, a 404 here surfaces as a thrown TmdbHttpError.
    EXPECT_TRUE(h.run(h.repository->seasonEpisodes(1399, 3))->threw<TmdbHttpError>());
}

/*
 * Tests the SubDL client from parsing up to live requests: lenient number and flag readers, row
 * parsing that drops only bad fields, the ranking of rows and unpacked files against a wanted
 * episode, and then search and download against a TLS loopback server. The fixture builds a fresh
 * client on each call, with both the search and download origins set to the same server, so every
 * request can be checked afterwards through server.requests. Coroutines are driven to their end
 * with await, and the last test swaps the Qt message handler for the span of one search.
 */
#include "app/Data/Subs/SubdlClient.h"
#include "app/Data/Subs/SubtitleHttp.h"
#include "tests/app/Data/Subs/QtPrinters.h"
#include "tests/app/Data/Subs/Services/ServiceTestKit.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace vezl;
using namespace vezl::test;
using namespace Qt::StringLiterals;

namespace {

// The text is parsed as JSON first, so each case below gives the exact JSON the reader receives,
// string quotes included.
FlexInt flexInt(const char* json) { return FlexInt::fromJson(nlohmann::json::parse(json)); }

FlexBool flexBool(const char* json) { return FlexBool::fromJson(nlohmann::json::parse(json)); }

TEST(SubdlFlex, ReadsNumbersAndFlagsInAnyForm)
{
    // Numbers and numeric strings are truncated toward zero (-2.9 gives -2, "4.5" gives 4). Padded
    // strings, non-numbers, arrays, null and values outside int64 give no value. The string
    // "-9223372036854775808" still reads because it is exactly INT64_MIN, while
    // "9223372036854775808", one past INT64_MAX, does not.
    const struct {
        const char* json;
        std::optional<std::int64_t> value;
    } ints[] = {
        {"3", 3},
        {"3.0", 3},
        {"-2.9", -2},
        {"\"+7\"", 7},
        {"\"12\"", 12},
        {"\"4.5\"", 4},
        {"\"\"", {}},
        {"\"abc\"", {}},
        {"true", {}},
        {"null", {}},
        {"[1]", {}},
        {"1e300", {}},
        {"\"1e300\"", {}},
        {"\" 5\"", {}},
        {"18446744073709551615", {}},
        {"\"-9223372036854775808\"", INT64_MIN},
        {"\"9223372036854775808\"", {}},
    };
    for (const auto& c : ints) EXPECT_EQ(flexInt(c.json).value, c.value) << c.json;
    // Flags accept JSON booleans, any integer (0 is false, 2 is true), and "yes", "no" or "1" in
    // any case; a padded string, a fraction, null and an object give no value.
    const struct {
        const char* json;
        std::optional<bool> value;
    } bools[] = {
        {"true", true},  {"0", false},     {"2", true}, {"\"Yes\"", true}, {"\"NO\"", false},
        {"\"1\"", true}, {"\" yes\"", {}}, {"1.5", {}}, {"null", {}},      {"{}", {}},
    };
    for (const auto& c : bools) EXPECT_EQ(flexBool(c.json).value, c.value) << c.json;
}

TEST(SubdlEntry, OneOddFieldNeverCostsTheRow)
{
    // "name" is a number and "hi" is a string, so neither is set, but the row is still kept.
    // Season and episode go through the lenient readers, and an unpack list holding one non-object
    // is emptied as a whole rather than keeping its good file.
    const auto row = SubdlEntry::fromJson(nlohmann::json::parse(R"({
        "url": "/a.zip", "name": 5, "hi": "true", "season": "1", "episode": 3.0,
        "unpack_files": [{"url": "/b.zip"}, "not an object"]})"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->url, u"/a.zip"_s);
    EXPECT_FALSE(row->name);
    EXPECT_FALSE(row->hi);
    EXPECT_EQ(row->seasonRaw->value, 1);
    EXPECT_EQ(row->episodeRaw->value, 3);
    EXPECT_TRUE(row->unpackFiles.isEmpty());
    EXPECT_FALSE(SubdlEntry::fromJson(nlohmann::json::parse(R"("row")")));
    // Deep nesting is cut off instead of recursing without end.
    std::string deep = R"({"url":"/x"})";
    // Each pass wraps the previous row inside unpack_files, 300 levels in all; only the outermost
    // row has to come back.
    for (int i = 0; i < 300; ++i) deep = R"({"url":"/x","unpack_files":[)" + deep + "]}";
    EXPECT_TRUE(SubdlEntry::fromJson(nlohmann::json::parse(deep)));
}

// Dereferences without a check, so it is only for JSON known to be a valid row object.
SubdlEntry row(const char* json) { return *SubdlEntry::fromJson(nlohmann::json::parse(json)); }

QStringList urls(const QList<SubdlEntry>& entries)
{
    QStringList out;
    for (const auto& e : entries) out.append(e.url);
    return out;
}

TEST(SubdlClient, RanksFileMatchesThenRowMatchesThenTheRest)
{
    // TMDB id, type, language, then season 1 and episode 5, in the order the search query sends
    // them.
    const SubdlSearchParams episode{42, u"tv"_s, u"ar"_s, 1, 5};
    const QList<SubdlEntry> rows{
        row(R"({"url":"/other-row","season":2,"episode":5})"),
        row(R"({"url":"/pack","season":1,"release_name":"Pack",
                "unpack_files":[{"url":"/e4","episode":4},{"url":"/e5","episode":5},{"url":""}]})"),
        row(R"({"url":"/range","episode_from":1,"episode_end":10})"),
        row(R"({"url":"/bad-range","episode_from":10,"episode_end":1})"),
        row(R"({"url":" /range ","episode":5})"),
        row(R"({"url":"/full","season":1,"full_season":"Yes"})"),
    };
    // The unpacked file for episode 5 comes first, then rows whose episode, range or full-season
    // flag covers S1E5, then unmatched files and unmatched rows, each group in input order. The
    // empty-url file is dropped, and " /range " is trimmed and counted once with /range, so nine
    // entries give seven urls. The reversed range from 10 to 1 matches nothing.
    EXPECT_EQ(urls(SubdlClient::rankEntries(rows, episode)),
              (QStringList{u"/e5"_s, u"/range"_s, u"/full"_s, u"/e4"_s, u"/other-row"_s, u"/pack"_s, u"/bad-range"_s}));
    const auto files = SubdlClient::rankEntries(rows, episode);
    EXPECT_EQ(files[0].releaseName, u"Pack"_s); // inherited from the parent row
    // The file had no season of its own; the 1 comes from the pack row.
    EXPECT_EQ(files[0].seasonRaw->value, 1);
    // For a film nothing matches: all unpacked files come before all rows.
    const SubdlSearchParams film{42, u"movie"_s, u"ar"_s, std::nullopt, std::nullopt};
    EXPECT_EQ(urls(SubdlClient::rankEntries(rows, film)),
              (QStringList{u"/e4"_s, u"/e5"_s, u"/other-row"_s, u"/pack"_s, u"/range"_s, u"/bad-range"_s, u"/full"_s}));
}

// client() builds a new client on each call, trusting the server's certificate, so a test can use
// a different key per call against the same server.
struct SubdlFixture : ::testing::Test {
    TestHttpServer server{tlsServer()};

    // The default key contains &, = and +, so escaping is visible in the recorded query.
    std::unique_ptr<SubdlClient> client(QString key = u"k&ey=1+2"_s)
    {
        SubdlClient::Environment env;
        env.searchOrigin = qs(server.origin());
        env.downloadOrigin = qs(server.origin());
        env.http = trustingOptions(server);
        return std::make_unique<SubdlClient>(key, env);
    }
};

TEST_F(SubdlFixture, SearchSendsItsQueryItemsInOrderWithTheKeyEscaped)
{
    server.serve("/api/v1/subtitles",
                 HttpAnswer::bytes(R"({"status":true,"subtitles":[{"url":"/a.zip"},{"url":""}]})", "application/json"));
    const auto film = await(client()->search({603, u"movie"_s, u"en-US"_s, 1, 2}));
    // The row with an empty url is dropped, leaving one.
    EXPECT_EQ(urls(film), QStringList{u"/a.zip"_s});
    await(client()->search({42, u"tv"_s, u"ar"_s, 1, 3}));
    await(client()->search({42, u"tv"_s, u"ar"_s, 1, std::nullopt}));
    const auto requests = server.requests("/api/v1/subtitles");
    ASSERT_EQ(requests.size(), 3u);
    // The film asks for en-US but sends languages=EN, only the upper-cased primary code. A movie
    // omits season and episode even when they are given. A tv search with both adds season_number,
    // episode_number and unpack=1, and one without an episode adds none of the three. The key's &
    // = + become %26 %3D %2B.
    EXPECT_EQ(requests[0].query,
              "api_key=k%26ey%3D1%2B2&tmdb_id=603&type=movie&languages=EN&subs_per_page=30&releases=1");
    EXPECT_EQ(requests[1].query,
              "api_key=k%26ey%3D1%2B2&tmdb_id=42&type=tv&languages=AR&subs_per_page=30&releases=1"
              "&season_number=1&episode_number=3&unpack=1");
    EXPECT_EQ(requests[2].query, "api_key=k%26ey%3D1%2B2&tmdb_id=42&type=tv&languages=AR&subs_per_page=30&releases=1");
    EXPECT_EQ(requests[0].header("User-Agent").value_or(""), SubtitleHttp::desktopUserAgent().toStdString());
}

TEST_F(SubdlFixture, UnreadableAnswersAndAnEmptyKeyGiveNothing)
{
    // Each of these bodies must give an empty list: a non-boolean status, a missing subtitles
    // list, a top-level array, non-JSON, a good row listed next to a bare number, and subtitles
    // given as an object.
    const char* bodies[] = {R"({"status":"ok","subtitles":[]})",  R"({"status":true})",           R"([1,2])", "<html>",
                            R"({"subtitles":[{"url":"/a"}, 7]})", R"({"subtitles":{"url":"/a"}})"};
    for (const char* body : bodies) {
        server.enqueue("/api/v1/subtitles", HttpAnswer::bytes(body));
        EXPECT_TRUE(await(client()->search({1, u"movie"_s, u"ar"_s, {}, {}})).isEmpty()) << body;
    }
    server.enqueue("/api/v1/subtitles", HttpAnswer::status(500));
    EXPECT_TRUE(await(client()->search({1, u"movie"_s, u"ar"_s, {}, {}})).isEmpty());
    // With an empty key the search returns empty without sending anything, shown by the total
    // request count staying at before.
    const auto before = server.requests().size();
    EXPECT_TRUE(await(client(QString())->search({1, u"movie"_s, u"ar"_s, {}, {}})).isEmpty());
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(SubdlFixture, DownloadsOnlyFromTheDownloadHostUpToTenMiB)
{
    const auto subdl = client();
    server.serve("/subtitle/x.zip", HttpAnswer::bytes("PK\x03\x04 zip bytes"));
    // The row's url is a path on the download origin. A copy with surrounding whitespace and no
    // leading slash is trimmed and reaches the same path.
    EXPECT_EQ(await(subdl->downloadZip(row(R"({"url":"/subtitle/x.zip"})"))), QByteArray("PK\x03\x04 zip bytes"));
    EXPECT_EQ(await(subdl->downloadZip(row(R"({"url":" subtitle/x.zip\t"})"))), QByteArray("PK\x03\x04 zip bytes"));
    EXPECT_EQ(server.requests("/subtitle/x.zip").size(), 2u);
    // Another scheme, another host (a second loopback origin) or nothing at all: no request.
    TestHttpServer other(tlsServer("127.0.0.2"));
    other.serve("/subtitle/x.zip", HttpAnswer::bytes("elsewhere"));
    // These are refused: a different loopback host, plain http on the same host, whitespace alone,
    // and a host that only contains the origin's name.
    const QString refused[] = {qs(other.url("/subtitle/x.zip")), u"http://127.0.0.1/subtitle/x.zip"_s, u"  "_s,
                               u"https://sub.127.0.0.1/x.zip"_s};
    for (const QString& url : refused) {
        SubdlEntry e;
        e.url = url;
        EXPECT_FALSE(await(subdl->downloadZip(e))) << url.toStdString();
    }
    EXPECT_TRUE(other.requests().empty());
    // A body of exactly maxDownloadBytes is accepted; one byte more gives nothing.
    server.serve("/big", HttpAnswer::bytes(std::string(SubdlClient::maxDownloadBytes, 'x')));
    server.serve("/bigger", HttpAnswer::bytes(std::string(SubdlClient::maxDownloadBytes + 1, 'x')));
    EXPECT_EQ(await(subdl->downloadZip(row(R"({"url":"/big"})")))->size(), SubdlClient::maxDownloadBytes);
    EXPECT_FALSE(await(subdl->downloadZip(row(R"({"url":"/bigger"})"))));
    server.serve("/empty", HttpAnswer::bytes(""));
    // An empty body still counts as a download: the result is an empty QByteArray, not nullopt.
    EXPECT_EQ(await(subdl->downloadZip(row(R"({"url":"/empty"})"))), QByteArray());
}

// The handler is a plain function, so it reaches the test's list through this global; while it is
// null, lines are dropped.
QStringList* capturedLines = nullptr;

void captureLine(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (capturedLines) capturedLines->append(message);
}

TEST_F(SubdlFixture, LogLinesNeverHoldTheKey)
{
    // A failing search makes the client log something, so the test can require at least one line
    // and check every line.
    server.serve("/api/v1/subtitles", HttpAnswer::status(500));
    QStringList lines;
    capturedLines = &lines;
    const auto previous = qInstallMessageHandler(captureLine);
    const auto rows = await(client(u"SECRET-KEY-42"_s)->search({603, u"movie"_s, u"en"_s, {}, {}}));
    // The previous handler is restored and the global cleared before the checks, so later output
    // stops going to the local list.
    qInstallMessageHandler(previous);
    capturedLines = nullptr;
    EXPECT_TRUE(rows.isEmpty());
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(u"SECRET"_s)) << line.toStdString();
        EXPECT_FALSE(line.contains(u"api_key"_s)) << line.toStdString();
    }
}

} // namespace

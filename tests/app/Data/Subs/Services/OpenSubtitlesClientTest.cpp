/*
 * Tests the OpenSubtitles REST client against a loopback TLS test server. It covers search paths
 * built from params, the parsing and ordering of search rows, and downloads. Downloads must be
 * https on the configured download host, are size-capped, and are gunzipped when compressed. The
 * fixture points restOrigin at the server and downloadHost at its loopback address, so a second
 * server on another address counts as a foreign host.
 */
#include "app/Data/Subs/OpenSubtitlesClient.h"
#include "tests/app/Data/Subs/QtPrinters.h"
#include "tests/app/Data/Subs/Services/ServiceTestKit.h"

#include <zlib.h>

#include <gtest/gtest.h>

using namespace vezl;
using namespace vezl::test;
using namespace Qt::StringLiterals;

namespace {

std::string gzip(const std::string& data)
{
    z_stream z{};
    // A windowBits of 15 + 16 makes zlib write a gzip wrapper instead of a zlib one. The buffer is
    // deflateBound plus slack, so the single Z_FINISH call below can end the stream.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    // total_out is the real compressed length, so the unused tail of the buffer is cut off.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct OpenSubtitlesFixture : ::testing::Test {
    TestHttpServer server{tlsServer()};
    // A lambda builds the Environment so it can read server, which is declared first and therefore
    // constructed before the client.
    OpenSubtitlesClient client{[this] {
        OpenSubtitlesClient::Environment env;
        env.restOrigin = qs(server.origin());
        env.downloadHost = u"127.0.0.1"_s;
        env.http = trustingOptions(server);
        return env;
    }()};

    // An entry with only its download link set, the one field the download tests fill in.
    OpenSubtitlesEntry entry(const std::string& link)
    {
        OpenSubtitlesEntry e;
        e.subDownloadLink = qs(link);
        return e;
    }
};

TEST_F(OpenSubtitlesFixture, SearchPathsNameTheSegmentsInKeyOrder)
{
    // tt0111161 loses its tt prefix, and language codes map to the service's ids (en-US to eng, ar
    // to ara, pt-BR to pt, FRA to fre). A tv search with an episode names episode, imdbid and
    // season in key order; without an episode it matches the movie path.
    const struct {
        OpenSubtitlesSearchParams params;
        const char* path;
    } cases[] = {
        {{u"tt0111161"_s, u"movie"_s, u"en-US"_s, 2, 5}, "/search/imdbid-0111161/sublanguageid-eng"},
        {{u"tt0111161"_s, u"tv"_s, u"ar"_s, 2, 5}, "/search/episode-5/imdbid-0111161/season-2/sublanguageid-ara"},
        {{u"tt0111161"_s, u"tv"_s, u"pt-BR"_s, 2, std::nullopt}, "/search/imdbid-0111161/sublanguageid-pt"},
        {{u"tt٠١2"_s, u"movie"_s, u"FRA"_s, {}, {}}, "/search/imdbid-٠١2/sublanguageid-fre"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OpenSubtitlesClient::searchPath(c.params), QString::fromUtf8(c.path)) << c.path;
    // An id with nothing after tt yields no path, and search then returns empty without sending
    // any request, as the empty request log shows.
    EXPECT_FALSE(OpenSubtitlesClient::searchPath({u"tt"_s, u"movie"_s, u"en"_s, {}, {}}));
    EXPECT_TRUE(await(client.search({u"tt"_s, u"movie"_s, u"en"_s, {}, {}})).isEmpty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(OpenSubtitlesFixture, SearchKeepsLinkedRowsMostDownloadedFirst)
{
    // c.srt has no link and is dropped. Counts are read from strings only, so +120 counts as 120,
    // while abc and the bare number 500 give no count.
    server.serve("/search/imdbid-1/sublanguageid-ara", HttpAnswer::bytes(R"([
        {"SubFileName":"a.srt","SubDownloadLink":"https://x/a","SubDownloadsCnt":"abc"},
        {"SubFileName":"b.srt","SubDownloadLink":"https://x/b","SubDownloadsCnt":"120"},
        {"SubFileName":"c.srt","SubDownloadsCnt":"999"},
        {"SubFileName":"d.srt","SubDownloadLink":"https://x/d","SubDownloadsCnt":500, "SubFormat": null},
        {"SubFileName":"e.srt","SubDownloadLink":"https://x/e","SubDownloadsCnt":"+120"}])"));
    const auto rows = await(client.search({u"tt1"_s, u"movie"_s, u"ar"_s, {}, {}}));
    QStringList names;
    for (const auto& r : rows) names.append(r.subFileName);
    // Rows with a count come first, highest first, with ties in input order (b then e). Rows
    // without a count follow in input order.
    EXPECT_EQ(names, (QStringList{u"b.srt"_s, u"e.srt"_s, u"a.srt"_s, u"d.srt"_s}));
    EXPECT_FALSE(rows[3].subDownloadsCnt);
    EXPECT_EQ(server.requests()[0].header("User-Agent").value_or(""), "VLSub 0.10.2");
    // An object body, an array of non-objects, invalid JSON, and an array holding one non-object
    // row all yield an empty list.
    for (const char* body : {R"({"a":1})", "[1]", "nonsense", R"([{"SubDownloadLink":"x"}, "row"])"}) {
        server.enqueue("/search/imdbid-1/sublanguageid-ara", HttpAnswer::bytes(body));
        EXPECT_TRUE(await(client.search({u"tt1"_s, u"movie"_s, u"ar"_s, {}, {}})).isEmpty()) << body;
    }
}

TEST_F(OpenSubtitlesFixture, DownloadsOnlyHttpsOnTheDownloadHostAndGunzips)
{
    const std::string srt = "1\n00:00:01,000 --> 00:00:02,000\nHello\n";
    server.serve("/gz", HttpAnswer::bytes(gzip(srt)));
    server.serve("/plain", HttpAnswer::bytes(srt));
    // Whitespace around the link is trimmed; a gzip body is unpacked, while a plain body passes
    // through as is.
    EXPECT_EQ(await(client.download(entry(" " + server.url("/gz") + "\t"))), QByteArray::fromStdString(srt));
    EXPECT_EQ(await(client.download(entry(server.url("/plain")))), QByteArray::fromStdString(srt));
    TestHttpServer other(tlsServer("127.0.0.2"));
    other.serve("/gz", HttpAnswer::bytes(gzip(srt)));
    // Refused links: another host, plain http on the right host and port, a blank link and a
    // relative path. None may reach a server, so only the two downloads above are logged.
    for (const std::string& link : {other.url("/gz"), "http://127.0.0.1:" + std::to_string(server.port()) + "/gz",
                                    std::string("   "), std::string("/gz")})
        EXPECT_FALSE(await(client.download(entry(link)))) << link;
    EXPECT_TRUE(other.requests().empty());
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(OpenSubtitlesFixture, DownloadCapsTheBodyAndItsContent)
{
    server.serve("/max", HttpAnswer::bytes(std::string(OpenSubtitlesClient::maxDownloadBytes, 'a')));
    server.serve("/over", HttpAnswer::bytes(std::string(OpenSubtitlesClient::maxDownloadBytes + 1, 'a')));
    server.serve("/bomb", HttpAnswer::bytes(gzip(std::string(OpenSubtitlesClient::maxUnpackedBytes, 'z'))));
    std::string varied;
    // Numbers stepping by 7919 modulo 10007 give varied text, so the compressed body is long
    // enough that its first half cuts off mid-stream.
    for (int i = 0; i < 5000; ++i) varied += std::to_string(i * 7919 % 10007) + ",";
    const std::string zipped = gzip(varied);
    server.serve("/broken", HttpAnswer::bytes(zipped.substr(0, zipped.size() / 2)));
    server.serve("/gone", HttpAnswer::status(404));
    // A body of exactly maxDownloadBytes is accepted. One byte more is refused, as are gzip data
    // unpacking to maxUnpackedBytes, a cut gzip stream and a 404.
    EXPECT_EQ(await(client.download(entry(server.url("/max"))))->size(), OpenSubtitlesClient::maxDownloadBytes);
    for (const char* path : {"/over", "/bomb", "/broken", "/gone"})
        EXPECT_FALSE(await(client.download(entry(server.url(path))))) << path;
}

} // namespace

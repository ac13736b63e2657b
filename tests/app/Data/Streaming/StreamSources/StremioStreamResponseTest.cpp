/*
 * Tests decoding a JSON stream-list answer. Known keys are read into optional fields, and unknown
 * keys are skipped however deep they nest. A known key holding the wrong JSON kind makes decode
 * return nothing for the whole body. A missing or null streams key still decodes, with streams
 * left empty. Bodies over maxBodyBytes, or nested past a depth limit, are refused.
 */
#include "app/Data/Streaming/StremioStreamResponse.h"

#include <gtest/gtest.h>

using namespace vezl;

TEST(StremioStreamResponse, DecodesTheReadFieldsAndIgnoresOthers)
{
    // The first stream carries an unread nested object under extra and a response header map, and
    // both must be skipped without failing. The second stream has only infoHash and fileIdx.
    const auto decoded = StremioStreamResponse::decode(R"({"streams":[
        {"name":"A","title":null,"url":"https://x/a.m3u8","extra":{"deep":[1,2]},
         "behaviorHints":{"bingeGroup":"g","proxyHeaders":{"request":{"User-Agent":"UA","referer":"https://r/"},
                          "response":{"x":1}}}},
        {"infoHash":"abc","fileIdx":3}
    ],"cacheMaxAge":60})");
    ASSERT_TRUE(decoded && decoded->streams);
    ASSERT_EQ(decoded->streams->size(), 2u);
    const auto& first = decoded->streams->at(0);
    EXPECT_EQ(first.name, QString("A"));
    // title is JSON null, which decodes to an empty optional rather than failing the answer.
    EXPECT_FALSE(first.title);
    EXPECT_EQ(first.requestHeader("User-Agent"), QString("UA"));
    EXPECT_EQ(first.requestHeader("referer"), QString("https://r/"));
    // Header names are matched exactly: the body has referer in lower case, so Referer finds
    // nothing.
    EXPECT_FALSE(first.requestHeader("Referer"));
    EXPECT_EQ(decoded->streams->at(1).infoHash, QString("abc"));
    EXPECT_FALSE(decoded->streams->at(1).url);
}

TEST(StremioStreamResponse, WrongKindsFailTheWholeAnswer)
{
    const char* bad[] = {
        "",
        "not json",
        "[]",
        "null",
        R"({"streams":{}})",
        R"({"streams":[1]})",
        R"({"streams":[null]})",
        R"({"streams":[{"url":42}]})",
        R"({"streams":[{"url":"https://x/a"},{"name":["x"]}]})",
        R"({"streams":[{"behaviorHints":"x"}]})",
        R"({"streams":[{"behaviorHints":{"proxyHeaders":[]}}]})",
        R"({"streams":[{"behaviorHints":{"proxyHeaders":{"request":{"User-Agent":5}}}}]})",
        R"({"streams":[{"behaviorHints":{"proxyHeaders":{"request":{"User-Agent":null}}}}]})",
        "{\"streams\":[{\"url\":\"https://x/\xff\"}]}",
        R"({"streams":[{"url":"https://x/a"})",
    };
    // Each body breaks one rule: not JSON, not an object, streams not an array, an entry or field
    // of the wrong kind, a null header value, invalid UTF-8 inside a string, or a cut-off body.
    for (const char* body : bad) EXPECT_FALSE(StremioStreamResponse::decode(body)) << body;
}

TEST(StremioStreamResponse, MissingOrNullStreamsDecodeWithoutStreams)
{
    for (const char* body : {"{}", R"({"streams":null})"}) {
        const auto decoded = StremioStreamResponse::decode(body);
        ASSERT_TRUE(decoded) << body;
        EXPECT_FALSE(decoded->streams);
    }
    const auto nullHints = StremioStreamResponse::decode(R"({"streams":[{"behaviorHints":null}]})");
    ASSERT_TRUE(nullHints);
    EXPECT_FALSE(nullHints->streams->at(0).requestHeader("User-Agent"));
}

TEST(StremioStreamResponse, RefusesBodiesOverTheCapOrNestedTooDeep)
{
    // The padding alone is one byte over maxBodyBytes, so the body is refused for its size even
    // though its first bytes form a valid answer.
    QByteArray huge(StremioStreamResponse::maxBodyBytes + 1, ' ');
    huge.prepend("{\"streams\":[]}");
    EXPECT_FALSE(StremioStreamResponse::decode(huge));

    // Nesting in a key nobody reads: a hundred levels pass, a hundred thousand are refused.
    for (const int depth : {100, 100000}) {
        SCOPED_TRACE(depth);
        QByteArray deep = "{\"streams\":[{\"x\":";
        deep += QByteArray(depth, '[');
        deep += QByteArray(depth, ']');
        deep += "}]}";
        const auto decoded = StremioStreamResponse::decode(deep);
        EXPECT_EQ(decoded.has_value(), depth == 100);
        if (decoded) {
            EXPECT_EQ(decoded->streams->size(), 1u);
        }
    }
}

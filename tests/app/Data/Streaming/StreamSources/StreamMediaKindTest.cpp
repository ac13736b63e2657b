#include "app/Data/Streaming/StreamMediaKind.h"

#include <gtest/gtest.h>

#include <optional>

using namespace vezl;

namespace {

struct KindCase {
    const char* url;
    std::optional<const char*> sourceKey;
    StreamMediaKind expected;
};

std::optional<QString> keyOf(const std::optional<const char*>& key)
{
    return key ? std::optional<QString>(QString::fromUtf8(*key)) : std::nullopt;
}

} // namespace

TEST(StreamMediaKind, InfersTheContainerFromTheAddressAndItsNestedAddresses)
{
    const KindCase cases[] = {
        {"https://cdn.example/a/index.m3u8?token=1", std::nullopt, StreamMediaKind::hls},
        {"https://cdn.example/list.m3u", std::nullopt, StreamMediaKind::hls},
        {"https://cdn.example/Film.MKV", std::nullopt, StreamMediaKind::matroska},
        {"https://cdn.example/film.mk3d", std::nullopt, StreamMediaKind::matroska},
        {"https://cdn.example/film.mp4#t=10", std::nullopt, StreamMediaKind::mp4},
        {"https://cdn.example/film.m4v", std::nullopt, StreamMediaKind::mp4},
        {"https://cdn.example/film.mov", std::nullopt, StreamMediaKind::mp4},
        {"https://cdn.example/film.webm", std::nullopt, StreamMediaKind::webm},
        // Recordings read whole: a TV recording, a Blu-ray clip, a camera's AVCHD clip.
        {"https://cdn.example/recording.ts", std::nullopt, StreamMediaKind::mpegts},
        {"file:///home/u/BDMV/STREAM/00001.M2TS", std::nullopt, StreamMediaKind::mpegts},
        {"https://cdn.example/clip.mts?x=1", std::nullopt, StreamMediaKind::mpegts},
        // The last dot written as %2E is decoded before the test.
        {"https://cdn.example/film%2Emp4", std::nullopt, StreamMediaKind::mp4},
        // A nested address decides before the outer one.
        {"https://proxy.example/play.mp4?url=https%3A%2F%2Fcdn.example%2Ffilm.mkv", std::nullopt,
         StreamMediaKind::matroska},
        {"https://proxy.example/p?URL=https://cdn.example/a.webm", std::nullopt, StreamMediaKind::webm},
        {"https://proxy.example/p?link=https://cdn.example/a.webm", std::nullopt, StreamMediaKind::unknown},
        {"https://proxy.example/p?url=&x=1", std::nullopt, StreamMediaKind::unknown},
        // "+" becomes a space before decoding, so the ending is still seen.
        {"https://proxy.example/p?url=https%3A%2F%2Fcdn.example%2Fmy+film.mkv", std::nullopt,
         StreamMediaKind::matroska},
        // A value that does not decode is used raw, "+" and all.
        {"https://proxy.example/p?url=https://cdn.example/100%25+%ZZ.m3u8", std::nullopt, StreamMediaKind::hls},
        // Two levels of nesting are read, a third is not.
        {"https://a.example/x?url=https%3A%2F%2Fb.example%2Fy%3Furl%3Dhttps%253A%252F%252Fc.example%252Fz.mkv",
         std::nullopt, StreamMediaKind::matroska},
        {"https://a.example/"
         "x?url=https%3A%2F%2Fb.example%2Fy%3Furl%3Dhttps%253A%252F%252Fc.example%252Fz%253Furl%253Dhttps%25253A%"
         "25252F%25252Fd.example%25252Fw.mkv",
         std::nullopt, StreamMediaKind::unknown},
        // Source keys decide only when no address does.
        {"https://cdn.example/play", "NoTorrent", StreamMediaKind::hls},
        {"https://cdn.example/play", "vidnest", StreamMediaKind::mp4},
        {"https://cdn.example/play", "addon:host:abc", StreamMediaKind::unknown},
        {"https://cdn.example/play", std::nullopt, StreamMediaKind::unknown},
        {"https://cdn.example/film.mkv", "notorrent", StreamMediaKind::matroska},
        {"", "notorrent", StreamMediaKind::hls},
        {"", std::nullopt, StreamMediaKind::unknown},
        // The anime site's video pages are MP4 whatever their ending.
        {"https://animeiat.xyz/video/episode-3", std::nullopt, StreamMediaKind::mp4},
        // Text that is no URL at all still has a query after its first "?".
        {"not a url.mkv?x=1", std::nullopt, StreamMediaKind::matroska},
        {"weird?url=https://cdn.example/a.m3u8#frag", std::nullopt, StreamMediaKind::hls},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inferStreamMediaKind(QString::fromUtf8(c.url), keyOf(c.sourceKey)), c.expected) << c.url;
}

TEST(StreamMediaKind, ASelfNestingAddressIsVisitedOnce)
{
    const QString self = "https://a.example/x?url=https://a.example/x";
    // The nested text differs from the outer one (no query), so both are visited once each.
    EXPECT_EQ(candidateUrls(self), (QStringList{"https://a.example/x", self}));
    const QString loop =
        "https://a.example/x?url=https%3A%2F%2Fa.example%2Fx%3Furl%3Dhttps%253A%252F%252Fa.example%252Fx";
    const QStringList visited = candidateUrls(loop);
    EXPECT_EQ(visited.last(), loop);
    EXPECT_EQ(visited.size(), 3);
    EXPECT_EQ(candidateUrls(""), QStringList{""});
}

TEST(StreamMediaKind, RawTextRoundTrips)
{
    for (auto kind : {StreamMediaKind::hls, StreamMediaKind::mp4, StreamMediaKind::webm, StreamMediaKind::matroska,
                      StreamMediaKind::mpegts, StreamMediaKind::unknown})
        EXPECT_EQ(streamMediaKindFromRaw(toRaw(kind)), kind);
    EXPECT_EQ(toRaw(StreamMediaKind::matroska), "matroska");
    EXPECT_FALSE(streamMediaKindFromRaw("MP4"));
}

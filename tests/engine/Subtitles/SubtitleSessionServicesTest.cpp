/*
 * Opens the multi-track MKV fixture with Demuxer and builds session subtitle services with no
 * argument. It decodes stream 4 through the services' decoder into text cues and checks the WebVTT
 * body and segment writers and the ASS plain-text helper on those cues.
 */
#include "engine/Demuxer/Demuxer.h"
#include "engine/Subtitles/SubtitleSessionServices.h"
#include "tests/support/MediaFixtures.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

using namespace brisen;

// A tapped stream decodes through the services into text cues, and the renditions' WebVTT keeps
// the text as text.
TEST(SubtitleSessionServices, TapDecoderAndWebVTTWriters)
{
    const auto services = makeSessionSubtitleServices(nullptr);
    Demuxer demuxer;
    demuxer.openLocal(vezl::test::mediaFixture("multi-audio-subs.mkv").string());
    const AVStream* srt = demuxer.stream(4);
    auto decoder = services.makeDecoder(srt, 320, 240, false);
    ASSERT_TRUE(decoder);
    // Stream 0 is not a subtitle stream, so no decoder is made.
    EXPECT_FALSE(services.makeDecoder(demuxer.stream(0), 320, 240, false)) << "not a subtitle stream";

    std::vector<SegmentProviderCueSource::Cue> cues;
    while (auto packet = demuxer.readPacket()) {
        // Only packets of stream 4 go to the decoder; the others would not decode as subtitles.
        if (packet->stream_index != 4) continue;
        if (auto event = decoder->decode(packet.get(), srt->time_base))
            cues.insert(cues.end(), event->cues.begin(), event->cues.end());
    }
    ASSERT_EQ(cues.size(), 3u);
    EXPECT_EQ(cues[0].text, "Hello, fixture.");

    // Adds a cue holding the characters WebVTT treats as markup, to check they come out escaped.
    cues.push_back({10, 11, "a <b> & c"});
    const auto body = services.vttBody(cues);
    EXPECT_EQ(body.rfind("WEBVTT\n\n", 0), 0u);
    EXPECT_NE(body.find("a &lt;b&gt; &amp; c"), std::string::npos);
    const auto segment = services.vttSegment({{10, 11, "x"}}, 8);
    EXPECT_NE(segment.find("00:00:10.000 --> 00:00:11.000\nx"), std::string::npos) << "times stay on the timeline";
    EXPECT_EQ(services.plainTextFromASS("3,0,Default,,0,0,0,,{\\i1}hi"), "hi");
}

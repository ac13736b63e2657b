#include "platform/Media/DecoderSeekGate.h"
#include "platform/Media/GstHandles.h"

#include <gtest/gtest.h>

#include <gst/gst.h>

#include <utility>
#include <vector>

namespace {

// One coded picture: presentation and decoding time (s), and whether it is a keyframe.
struct Picture {
    double pts;
    double dts;
    bool key;
};

// A sink standing for the decoder: the gate sits on its pad, and what passes is recorded.
class GatedSink {
public:
    GatedSink()
    {
        gst_init(nullptr, nullptr);
        m_sink = plat::gst::adoptFloating(gst_element_factory_make("fakesink", nullptr));
        g_object_set(m_sink.get(), "sync", FALSE, "async", FALSE, "signal-handoffs", TRUE, nullptr);
        g_signal_connect(m_sink.get(), "handoff", G_CALLBACK(&GatedSink::handoff), this);
        gst_element_set_state(m_sink.get(), GST_STATE_PLAYING);
        m_pad.reset(gst_element_get_static_pad(m_sink.get(), "sink"));
        plat::installDecoderSeekGate(m_pad.get());
        send(gst_event_new_stream_start("video"));
        send(gst_event_new_caps(plat::gst::CapsPtr(gst_caps_new_empty_simple("video/x-h265")).get()));
        segmentFrom(0);
    }
    ~GatedSink() { gst_element_set_state(m_sink.get(), GST_STATE_NULL); }

    void send(GstEvent* event) { gst_pad_send_event(m_pad.get(), event); }
    void segmentFrom(double start)
    {
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        segment.start = segment.time = segment.position = GstClockTime(start * GST_SECOND);
        send(gst_event_new_segment(&segment));
    }
    // A flushing seek's arrival at the decoder: the flush, then the segment from the target.
    void seekTo(double target)
    {
        send(gst_event_new_flush_start());
        send(gst_event_new_flush_stop(TRUE));
        segmentFrom(target);
    }
    void push(const std::vector<Picture>& pictures)
    {
        for (const Picture& p : pictures) {
            GstBuffer* b = gst_buffer_new();
            GST_BUFFER_PTS(b) = GstClockTime(p.pts * GST_SECOND);
            GST_BUFFER_DTS(b) = GstClockTime(p.dts * GST_SECOND);
            if (!p.key) GST_BUFFER_FLAG_SET(b, GST_BUFFER_FLAG_DELTA_UNIT);
            ASSERT_EQ(gst_pad_chain(m_pad.get(), b), GST_FLOW_OK);
        }
    }
    // Presentation times (ms) of what reached the sink since the last call.
    std::vector<int> passed() { return std::exchange(m_passed, {}); }

private:
    static void handoff(GstElement*, GstBuffer* b, GstPad*, gpointer self)
    {
        static_cast<GatedSink*>(self)->m_passed.push_back(int(GST_BUFFER_PTS(b) / GST_MSECOND));
    }

    plat::gst::ObjectPtr<GstElement> m_sink;
    plat::gst::ObjectPtr<GstPad> m_pad;
    std::vector<int> m_passed;
};

// A closed-GOP stream at 4 fps in decoding order, keyframes every `gop` pictures, no reordering.
std::vector<Picture> stream(int from, int count, int gop)
{
    std::vector<Picture> out;
    for (int i = from; i < from + count; ++i) out.push_back({i * 0.25, i * 0.25, i % gop == 0});
    return out;
}

std::vector<int> msOf(int from, int count)
{
    std::vector<int> out;
    for (int i = from; i < from + count; ++i) out.push_back(i * 250);
    return out;
}

} // namespace

// After a seek only the pictures from the last keyframe at or before the target reach the
// decoder; everything else (a first play, a target with no keyframe before it, the end of the
// stream while pictures are held) reaches it whole and in order.
TEST(DecoderSeekGate, LetsTheDecoderStartAtTheTargetsKeyframe)
{
    struct Case {
        const char* name;
        double target;
        int gop;
        std::vector<int> expected;
    };
    // The segment holds pictures 8..23 (2 s .. 6 s).
    const std::vector<Case> cases = {
        {"target in the second GOP", 4.6, 8, msOf(16, 8)},
        {"target on a keyframe", 4.0, 8, msOf(16, 8)},
        {"target just before a keyframe", 3.9, 8, msOf(8, 16)},
        {"target in the first GOP", 2.3, 8, msOf(8, 16)},
        {"every picture a keyframe", 4.6, 1, msOf(18, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GatedSink sink;
        sink.push(stream(0, 4, c.gop));
        EXPECT_EQ(sink.passed(), msOf(0, 4)) << "a play from the start is not gated";
        sink.seekTo(c.target);
        sink.push(stream(8, 16, c.gop));
        EXPECT_EQ(sink.passed(), c.expected);
    }
}

TEST(DecoderSeekGate, HeldPicturesGoOnWhenTheStreamSaysNoMore)
{
    {
        SCOPED_TRACE("no keyframe at or before the target");
        GatedSink sink;
        sink.seekTo(4.6);
        // A segment cut mid-GOP: no keyframe until after the target.
        sink.push(stream(9, 15, 100));
        EXPECT_EQ(sink.passed(), msOf(9, 15));
    }
    {
        SCOPED_TRACE("the stream ends before the target");
        GatedSink sink;
        sink.seekTo(9.0);
        sink.push(stream(16, 6, 8));
        EXPECT_TRUE(sink.passed().empty()) << "held while the target may still come";
        sink.send(gst_event_new_eos());
        EXPECT_EQ(sink.passed(), msOf(16, 6));
    }
    {
        SCOPED_TRACE("a running tag between pictures");
        GatedSink sink;
        sink.seekTo(4.6);
        sink.push(stream(8, 5, 8));
        sink.send(gst_event_new_tag(gst_tag_list_new(GST_TAG_BITRATE, 1000000u, nullptr)));
        sink.push(stream(13, 11, 8));
        EXPECT_EQ(sink.passed(), msOf(16, 8));
    }
    {
        SCOPED_TRACE("a second seek drops what the first held");
        GatedSink sink;
        sink.seekTo(4.6);
        sink.push(stream(8, 6, 8));
        sink.seekTo(2.1);
        sink.push(stream(8, 16, 8));
        EXPECT_EQ(sink.passed(), msOf(8, 16));
    }
}

// Reordered pictures (B-frames) that decode after a keyframe but show before it still reach the
// decoder, and nothing held is lost when the first picture past the target comes.
TEST(DecoderSeekGate, KeepsPicturesThatDecodeAfterTheKeyframe)
{
    GatedSink sink;
    sink.seekTo(2.6);
    // Decoding order: I(2.0) then B(1.75) shown before it; P(2.25) B(2.5) ... ; I(3.0) past the target.
    sink.push({{1.5, 1.25, true}, {1.75, 1.5, false}, {2.0, 1.75, true}, {1.75, 2.0, false},
               {2.25, 2.25, false}, {2.5, 2.5, false}, {2.75, 2.75, false}, {3.25, 3.0, true}});
    EXPECT_EQ(sink.passed(), (std::vector<int>{2000, 1750, 2250, 2500, 2750, 3250}));
}

#include "platform/Media/DecoderSeekGate.h"
#include "platform/Media/GstHandles.h"

#include <gtest/gtest.h>

#include <gst/gst.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// One coded picture: presentation and decoding time (s), whether it is a keyframe, and its
// bytes (none: an empty buffer).
struct Picture {
    double pts;
    double dts;
    bool key;
    std::vector<guint8> bytes = {};
};

// A sink standing for the decoder: the gate sits on its pad, and what passes is recorded.
class GatedSink {
public:
    explicit GatedSink(GstCaps* caps = nullptr)
    {
        gst_init(nullptr, nullptr);
        m_sink = plat::gst::adoptFloating(gst_element_factory_make("fakesink", nullptr));
        g_object_set(m_sink.get(), "sync", FALSE, "async", FALSE, "signal-handoffs", TRUE, nullptr);
        g_signal_connect(m_sink.get(), "handoff", G_CALLBACK(&GatedSink::handoff), this);
        gst_element_set_state(m_sink.get(), GST_STATE_PLAYING);
        m_pad.reset(gst_element_get_static_pad(m_sink.get(), "sink"));
        plat::installDecoderSeekGate(m_pad.get());
        send(gst_event_new_stream_start("video"));
        const plat::gst::CapsPtr owned(caps ? caps : gst_caps_new_empty_simple("video/x-h265"));
        send(gst_event_new_caps(owned.get()));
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
            GstBuffer* b = p.bytes.empty() ? gst_buffer_new() : gst_buffer_new_memdup(p.bytes.data(), p.bytes.size());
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

namespace {

// Caps of length-prefixed H.264 or HEVC (4-byte lengths) at 4 fps, with the codec data's header
// only; the HEVC one says how many temporal sub-layers the stream has.
GstCaps* lengthPrefixedCaps(const char* media, const char* format, int temporalLayers)
{
    std::vector<guint8> data;
    if (std::string(media) == "video/x-h264")
        data = {1, 0x64, 0, 0x28, 0xff, 0xe0, 0};
    else {
        data.assign(23, 0);
        data[0] = 1;
        data[21] = guint8((temporalLayers << 3) | 3);
    }
    GstBuffer* codecData = gst_buffer_new_memdup(data.data(), data.size());
    GstCaps* caps = gst_caps_new_simple(media, "stream-format", G_TYPE_STRING, format, "alignment", G_TYPE_STRING,
                                        "au", "framerate", GST_TYPE_FRACTION, 4, 1, "codec_data", GST_TYPE_BUFFER,
                                        codecData, nullptr);
    gst_buffer_unref(codecData);
    return caps;
}

// A picture's one slice NAL unit with its 4-byte length.
std::vector<guint8> hevcSlice(int type, int temporalId)
{
    return {0, 0, 0, 3, guint8(type << 1), guint8(temporalId + 1), 0xaf};
}
std::vector<guint8> h264Slice(int type, int refIdc) { return {0, 0, 0, 2, guint8((refIdc << 5) | type), 0x88}; }

} // namespace

// Once the target is known to come, the pictures from its keyframe on that end before it and
// that no picture refers to never reach the decoder; a picture the target falls in, a picture
// a higher temporal sub-layer may refer to, or one whose kind cannot be read still does.
TEST(DecoderSeekGate, DropsUnreferencedPicturesThatEndBeforeTheTarget)
{
    gst_init(nullptr, nullptr); // the table's caps are made before any sink
    struct Case {
        const char* name;
        GstCaps* caps;
        std::vector<guint8> key, referenced, unreferenced;
        double target;
        std::vector<int> expected;
    };
    // Decoding order: I(2.0), a leading picture shown before it (1.75), P(3.0), a referenced
    // B(2.5), unreferenced b(2.25) and b(2.75), then P(4.0) decoded past any target below. At
    // 2.8 s the target falls in b(2.75), and B(2.5) ends before it but is referred to.
    const auto pictures = [](const Case& c) {
        return std::vector<Picture>{{2.0, 1.25, true, c.key},          {1.75, 1.5, false, c.unreferenced},
                                    {3.0, 1.75, false, c.referenced},  {2.5, 2.0, false, c.referenced},
                                    {2.25, 2.25, false, c.unreferenced}, {2.75, 2.5, false, c.unreferenced},
                                    {4.0, 3.5, false, c.referenced}};
    };
    const std::vector<int> all = {2000, 1750, 3000, 2500, 2250, 2750, 4000};
    const std::vector<int> withoutEarlyUnreferenced = {2000, 3000, 2500, 2750, 4000};
    const Case cases[] = {
        {"HEVC", lengthPrefixedCaps("video/x-h265", "hvc1", 1), hevcSlice(19, 0), hevcSlice(1, 0), hevcSlice(0, 0),
         2.8, withoutEarlyUnreferenced},
        {"HEVC, the target in an unreferenced picture", lengthPrefixedCaps("video/x-h265", "hvc1", 1),
         hevcSlice(19, 0), hevcSlice(1, 0), hevcSlice(0, 0), 2.3, {2000, 3000, 2500, 2250, 2750, 4000}},
        {"HEVC, leading pictures that may be skipped (RASL_N)", lengthPrefixedCaps("video/x-h265", "hev1", 1),
         hevcSlice(21, 0), hevcSlice(1, 0), hevcSlice(8, 0), 2.8, withoutEarlyUnreferenced},
        {"HEVC, unreferenced in the top sub-layer", lengthPrefixedCaps("video/x-h265", "hvc1", 2), hevcSlice(19, 0),
         hevcSlice(1, 0), hevcSlice(0, 1), 2.8, withoutEarlyUnreferenced},
        {"HEVC, unreferenced below the top sub-layer", lengthPrefixedCaps("video/x-h265", "hvc1", 2),
         hevcSlice(19, 0), hevcSlice(1, 0), hevcSlice(0, 0), 2.8, all},
        {"HEVC, sub-layers not told", lengthPrefixedCaps("video/x-h265", "hvc1", 0), hevcSlice(19, 0),
         hevcSlice(1, 0), hevcSlice(0, 0), 2.8, all},
        {"H.264", lengthPrefixedCaps("video/x-h264", "avc", 0), h264Slice(5, 3), h264Slice(1, 2), h264Slice(1, 0),
         2.8, withoutEarlyUnreferenced},
        {"H.264 in a byte stream", gst_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, "byte-stream",
                                                       "framerate", GST_TYPE_FRACTION, 4, 1, nullptr),
         {0, 0, 0, 1, 0x65, 0x88}, {0, 0, 0, 1, 0x41, 0x88}, {0, 0, 0, 1, 0x01, 0x88}, 2.8, all},
        {"a picture cut short", lengthPrefixedCaps("video/x-h265", "hvc1", 1), hevcSlice(19, 0), hevcSlice(1, 0),
         {0, 0, 0, 9, 0, 1, 0xaf}, 2.8, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GatedSink sink(c.caps);
        sink.seekTo(c.target);
        sink.push(pictures(c));
        EXPECT_EQ(sink.passed(), c.expected);
    }
}

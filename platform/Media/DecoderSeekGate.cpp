#include "platform/Media/DecoderSeekGate.h"

#include "platform/Media/MediaLog.h"

#include <cstddef>
#include <vector>

namespace plat {

namespace {

// Far more coded pictures than a segment holds: a stream that never shows where its target
// lies is let through rather than held for ever.
constexpr std::size_t kMostHeld = 1000;

// Touched only by the pad's streaming thread (buffers and serialized events run under the
// pad's stream lock, and so does the end of a flush).
struct SeekGate {
    GstPad* pad = nullptr;
    // A flush ended: the next segment's start is the target to gate for.
    bool afterFlush = false;
    // Gating: the target is known and its last keyframe not yet passed.
    bool gating = false;
    GstClockTime target = GST_CLOCK_TIME_NONE;
    // Held since the last keyframe at or before the target (or since the flush, while no
    // keyframe has come yet).
    std::vector<GstBuffer*> held;
    std::size_t skipped = 0;
    // Set while the held pictures are handed on, so the probe lets them pass.
    bool releasing = false;

    ~SeekGate() { dropHeld(); }

    void dropHeld()
    {
        for (GstBuffer* b : held) gst_buffer_unref(b);
        skipped += held.size();
        held.clear();
    }

    // The held pictures go on, in their order, ahead of what comes now.
    GstFlowReturn release()
    {
        GstFlowReturn ret = GST_FLOW_OK;
        releasing = true;
        std::size_t i = 0;
        for (; i < held.size() && ret == GST_FLOW_OK; ++i) ret = gst_pad_chain(pad, held[i]);
        for (; i < held.size(); ++i) gst_buffer_unref(held[i]);
        releasing = false;
        held.clear();
        return ret;
    }

    void stopGating()
    {
        if (gating && skipped > 0)
            qCDebug(lcMedia) << "seek to" << double(target) / GST_SECOND << "s: the decoder skips" << skipped
                             << "coded pictures before the target's keyframe";
        gating = false;
        skipped = 0;
    }

    GstPadProbeReturn onBuffer(GstPadProbeInfo* info, GstBuffer* buffer)
    {
        const bool keyframe = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
        const GstClockTime pts = GST_BUFFER_PTS(buffer);
        const GstClockTime dts = GST_BUFFER_DTS_OR_PTS(buffer);
        bool pastTarget = false;
        if (!GST_CLOCK_TIME_IS_VALID(dts) && !GST_CLOCK_TIME_IS_VALID(pts))
            pastTarget = true; // nothing to place it by
        else if (keyframe && GST_CLOCK_TIME_IS_VALID(pts))
            pastTarget = pts > target;
        else
            // Nothing after a picture decoded past the target comes before it in decoding, and
            // a later keyframe shows no earlier than it decodes.
            pastTarget = GST_CLOCK_TIME_IS_VALID(dts) && dts > target;
        if (!pastTarget && keyframe) {
            // A keyframe at or before the target: nothing held before it is needed.
            dropHeld();
        }
        if (!pastTarget && held.size() < kMostHeld) {
            held.push_back(gst_buffer_ref(buffer));
            return GST_PAD_PROBE_DROP;
        }
        const GstFlowReturn ret = release();
        stopGating();
        if (ret == GST_FLOW_OK) return GST_PAD_PROBE_OK;
        gst_buffer_unref(buffer);
        GST_PAD_PROBE_INFO_FLOW_RETURN(info) = ret;
        return GST_PAD_PROBE_HANDLED;
    }

    GstPadProbeReturn onEvent(GstEvent* event)
    {
        switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_FLUSH_START: return GST_PAD_PROBE_OK;
        case GST_EVENT_FLUSH_STOP:
            // What was held is flushed away, not skipped.
            for (GstBuffer* b : held) gst_buffer_unref(b);
            held.clear();
            gating = false;
            skipped = 0;
            afterFlush = true;
            return GST_PAD_PROBE_OK;
        default: break;
        }
        if (!GST_EVENT_IS_SERIALIZED(event)) return GST_PAD_PROBE_OK;
        // The parser's running tags (bit rates) come between pictures and say nothing about
        // them; they may pass what is held. Any other event keeps its place behind it.
        if (GST_EVENT_TYPE(event) == GST_EVENT_TAG) return GST_PAD_PROBE_OK;
        if (!held.empty()) release();
        if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT) return GST_PAD_PROBE_OK;
        stopGating();
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(event, &segment);
        if (afterFlush && segment && segment->format == GST_FORMAT_TIME && segment->rate > 0 &&
            GST_CLOCK_TIME_IS_VALID(segment->start) && segment->start > 0) {
            target = segment->start;
            gating = true;
        }
        afterFlush = false;
        return GST_PAD_PROBE_OK;
    }
};

GstPadProbeReturn gateProbe(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* gate = static_cast<SeekGate*>(data);
    if (gate->releasing) return GST_PAD_PROBE_OK;
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_BOTH) return gate->onEvent(GST_PAD_PROBE_INFO_EVENT(info));
    if (!gate->gating) return GST_PAD_PROBE_OK;
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) return gate->onBuffer(info, GST_PAD_PROBE_INFO_BUFFER(info));
    // A list is not looked into: what is held goes on ahead of it and the gate stands aside.
    gate->release();
    gate->stopGating();
    return GST_PAD_PROBE_OK;
}

void destroyGate(gpointer data) { delete static_cast<SeekGate*>(data); }

} // namespace

void installDecoderSeekGate(GstPad* decoderSinkPad)
{
    if (!decoderSinkPad) return;
    auto* gate = new SeekGate;
    gate->pad = decoderSinkPad;
    gst_pad_add_probe(decoderSinkPad,
                      GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                      GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                      &gateProbe, gate, &destroyGate);
}

} // namespace plat

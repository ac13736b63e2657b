#include "platform/Media/DecoderSeekGate.h"

#include "platform/Media/GstHandles.h"
#include "platform/Media/MediaLog.h"

#include <cstddef>
#include <vector>

namespace plat {

namespace {

// Far more coded pictures than a segment holds: a stream that never shows where its target
// lies is let through rather than held for ever.
constexpr std::size_t kMostHeld = 1000;

// Whether a coded picture is one no other picture refers to, read from its NAL unit headers.
// Only length-prefixed H.264 (avc) and HEVC (hvc1, hev1) are read, whose prefix size the caps'
// codec data gives; anything else is taken for a reference.
class ReferenceReader {
public:
    void readCaps(const GstCaps* caps)
    {
        m_codec = Codec::unknown;
        m_frameDuration = GST_CLOCK_TIME_NONE;
        const GstStructure* s = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
        if (!s) return;
        gint num = 0, den = 0;
        if (gst_structure_get_fraction(s, "framerate", &num, &den) && num > 0 && den > 0)
            m_frameDuration = gst_util_uint64_scale_int(GST_SECOND, den, num);
        const GValue* value = gst_structure_get_value(s, "codec_data");
        GstBuffer* codecData = value && G_VALUE_HOLDS(value, GST_TYPE_BUFFER) ? gst_value_get_buffer(value) : nullptr;
        const gst::MappedBuffer map(codecData);
        if (!map) return;
        const guint8* d = map.data();
        const gsize size = map.size();
        if (gst_structure_has_name(s, "video/x-h264") && size >= 7 && d[0] == 1) {
            m_codec = Codec::h264;
            m_lengthSize = (d[4] & 3) + 1;
        } else if (gst_structure_has_name(s, "video/x-h265") && size >= 23 && d[0] == 1) {
            // A picture of a lower temporal sub-layer may be referred to from a higher one.
            const int temporalLayers = (d[21] >> 3) & 7;
            if (temporalLayers == 0) return; // not told
            m_codec = Codec::h265;
            m_lengthSize = (d[21] & 3) + 1;
            m_topTemporalId = temporalLayers - 1;
        }
        if (m_lengthSize == 3) m_codec = Codec::unknown;
    }

    // The picture's presentation end, or none when it cannot be told.
    GstClockTime endOf(GstBuffer* buffer) const
    {
        const GstClockTime pts = GST_BUFFER_PTS(buffer);
        const GstClockTime duration =
            GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : m_frameDuration;
        if (!GST_CLOCK_TIME_IS_VALID(pts) || !GST_CLOCK_TIME_IS_VALID(duration)) return GST_CLOCK_TIME_NONE;
        return pts + duration;
    }

    bool nonReference(GstBuffer* buffer) const
    {
        if (m_codec == Codec::unknown) return false;
        const gst::MappedBuffer map(buffer);
        if (!map) return false;
        const guint8* d = map.data();
        const gsize size = map.size();
        bool sawPicture = false;
        for (gsize at = 0; at < size;) {
            if (size - at < gsize(m_lengthSize) + 2) return false;
            gsize length = 0;
            for (int i = 0; i < m_lengthSize; ++i) length = (length << 8) | d[at + i];
            at += m_lengthSize;
            if (length < 2 || length > size - at) return false;
            const guint8* nal = d + at;
            at += length;
            if (m_codec == Codec::h264) {
                const int type = nal[0] & 0x1f;
                if (type < 1 || type > 5) continue;
                if ((nal[0] & 0x60) != 0) return false; // nal_ref_idc
            } else {
                const int type = (nal[0] >> 1) & 0x3f;
                if (type > 31) continue;
                // TRAIL_N, TSA_N, STSA_N, RADL_N, RASL_N and the reserved even types up to 14.
                if (type > 14 || type % 2 != 0) return false;
                if ((nal[1] & 7) - 1 < m_topTemporalId) return false;
            }
            sawPicture = true;
        }
        return sawPicture;
    }

private:
    enum class Codec { unknown, h264, h265 };
    Codec m_codec = Codec::unknown;
    int m_lengthSize = 4;
    int m_topTemporalId = 0;
    GstClockTime m_frameDuration = GST_CLOCK_TIME_NONE;
};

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
    // Pictures from the target's keyframe on that no other picture refers to and that end
    // before the target: the decoder would decode them only to drop them.
    std::size_t unreferenced = 0;
    ReferenceReader references;
    // Set while the held pictures are handed on, so the probe lets them pass.
    bool releasing = false;

    ~SeekGate() { dropHeld(); }

    void dropHeld()
    {
        for (GstBuffer* b : held) gst_buffer_unref(b);
        skipped += held.size();
        held.clear();
    }

    // The held pictures go on, in their order, ahead of what comes now; once the target is
    // known to come, without those that could neither be shown nor be referred to.
    GstFlowReturn release(bool targetComes = false)
    {
        GstFlowReturn ret = GST_FLOW_OK;
        releasing = true;
        std::size_t i = 0;
        for (; i < held.size() && ret == GST_FLOW_OK; ++i) {
            const GstClockTime end = targetComes ? references.endOf(held[i]) : GST_CLOCK_TIME_NONE;
            if (GST_CLOCK_TIME_IS_VALID(end) && end <= target && references.nonReference(held[i])) {
                gst_buffer_unref(held[i]);
                ++unreferenced;
                continue;
            }
            ret = gst_pad_chain(pad, held[i]);
        }
        for (; i < held.size(); ++i) gst_buffer_unref(held[i]);
        releasing = false;
        held.clear();
        return ret;
    }

    void stopGating()
    {
        if (gating && (skipped > 0 || unreferenced > 0))
            qCDebug(lcMedia) << "seek to" << double(target) / GST_SECOND << "s: the decoder skips" << skipped
                             << "coded pictures before the target's keyframe and" << unreferenced
                             << "unreferenced ones after it";
        gating = false;
        skipped = 0;
        unreferenced = 0;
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
        const GstFlowReturn ret = release(pastTarget);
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
            unreferenced = 0;
            afterFlush = true;
            return GST_PAD_PROBE_OK;
        case GST_EVENT_CAPS: {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            references.readCaps(caps);
            break;
        }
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

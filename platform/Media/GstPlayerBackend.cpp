#include "platform/Media/GstPlayerBackend.h"

#include "platform/Dispatch/QueuedCallGate.h"
#include "platform/Log/UrlRedaction.h"
#include "platform/Media/DecoderSeekGate.h"
#include "platform/Media/GstNames.h"
#include "platform/Media/MediaLog.h"
#include "platform/Media/VideoSurface.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/missing-plugins.h>
#include <gst/video/video.h>

#include <QMediaDevices>
#include <QAudioDevice>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <malloc.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <future>
#include <iterator>
#include <thread>
#include <utility>

namespace plat {

namespace names = gstnames;

namespace {

constexpr double kNs = 1e9;

void initGStreamer()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        // The plugins a play needs once its first segment arrives (demuxer, parsers, decoders,
        // converters) are loaded on first use, on the streaming thread, while the first picture
        // waits (the libav plugin alone takes about 0.2 s on a busy machine). They are loaded here
        // instead, on the side, while the source is still being opened and cut.
        std::thread([] {
            pthread_setname_np(pthread_self(), "gst-preload");
            for (const char* name : names::playbackPlugins) {
                if (GstPlugin* plugin = gst_plugin_load_by_name(name)) gst_object_unref(plugin);
            }
        }).detach();
    });
}

// How far before the end of an HLS stream the last target its client surely takes lies (see
// sendFlushingSeek). The client places each segment at the decode time of its first sample, not
// at the playlist's count: a stream with B-frames decodes a few frames before it shows, and its
// last segment ends that much before the playlist's duration (80 ms at 25 fps with two frames of
// reordering). A target in between is refused. Half a second holds the reordering of any
// common encoding (a few frames, at any usual frame rate).
constexpr gint64 kHlsEndMarginNs = GST_SECOND / 2;

bool safeHeaderText(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

std::optional<QVideoFrameFormat::PixelFormat> qtFormat(GstVideoFormat f)
{
    switch (f) {
    case GST_VIDEO_FORMAT_I420: return QVideoFrameFormat::Format_YUV420P;
    case GST_VIDEO_FORMAT_YV12: return QVideoFrameFormat::Format_YV12;
    case GST_VIDEO_FORMAT_NV12: return QVideoFrameFormat::Format_NV12;
    case GST_VIDEO_FORMAT_I420_10LE: return QVideoFrameFormat::Format_YUV420P10;
    case GST_VIDEO_FORMAT_P010_10LE: return QVideoFrameFormat::Format_P010;
    case GST_VIDEO_FORMAT_BGRA: return QVideoFrameFormat::Format_BGRA8888;
    case GST_VIDEO_FORMAT_RGBA: return QVideoFrameFormat::Format_RGBA8888;
    case GST_VIDEO_FORMAT_BGRx: return QVideoFrameFormat::Format_BGRX8888;
    case GST_VIDEO_FORMAT_RGBx: return QVideoFrameFormat::Format_RGBX8888;
    default: return std::nullopt;
    }
}

std::string hostOf(const std::string& uri) { return QUrl(QString::fromStdString(uri)).host().toStdString(); }

// Frame threads for a libav video decoder: one more than the cores this process may run on, the
// count FFmpeg itself aims at. Unbounded, the element counts every core of the machine, and each
// frame thread holds decoded pictures of its own (3 MiB each at 1080p): on 4 of 8 cores it ran 8
// threads, where 5 keep up with playback and seeks alike and hold about 50 MiB less.
void boundDecoderThreads(GstElement* decoder)
{
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(decoder), names::maxThreads)) return;
    gint threads = 0;
    g_object_get(decoder, names::maxThreads, &threads, nullptr);
    cpu_set_t set;
    CPU_ZERO(&set);
    if (threads != 0 || sched_getaffinity(0, sizeof set, &set) != 0) return;
    // FFmpeg runs at most 16 frame threads of its own choosing.
    g_object_set(decoder, names::maxThreads, std::min(CPU_COUNT(&set) + 1, 16), nullptr);
}

} // namespace

// What the streaming threads touch. Guarded by `mutex` where noted; the rest is atomic.
struct GstPlayerBackend::Shared {
    std::atomic<std::uint64_t> generation{0};
    std::atomic<bool> firstFrameSeen{false};
    std::atomic<bool> prerollFrameHeld{false};
    // Subtitles are off while the pipeline still decodes a text stream (see selectStreams).
    std::atomic<bool> textHidden{false};
    // Whether an HLS client joined the pipeline, and whether it has shown since that its
    // download thread runs (a finished download, or the preroll it fed); see tearDown.
    std::atomic<bool> hlsClientSeen{false};
    std::atomic<bool> downloadsSeen{false};
    // Whether the HLS client exposed a stream it found in the segments: they hold media, and
    // a pipeline slow to preroll on it is no sign of unplayable data (see checkPreroll).
    std::atomic<bool> hlsStreamsExposed{false};
    // The sequence number of the last flush that reached a sink: a flushing seek's flush carries
    // the seek's, and only a settling after it can be the seek's own.
    std::atomic<std::uint32_t> sinkFlushSeqnum{GST_SEQNUM_INVALID};

    std::mutex mutex;
    // Guarded by mutex. `owner` is cleared by the backend's destructor before it goes, so a
    // queued call is only ever posted to a live object (Qt drops it if the object dies later).
    GstPlayerBackend* owner = nullptr;
    HttpHeaderFields headers;
    double forwardBufferSeconds = 0;
    VideoSurface* surface = nullptr;
    gst::ObjectPtr<GstElement> hlsDemux;
};

struct GstPlayerBackendCallbacks {
    using Shared = GstPlayerBackend::Shared;
    using Weak = std::weak_ptr<Shared>;

    static void post(const std::shared_ptr<Shared>& shared, std::uint64_t generation,
                     std::function<void(GstPlayerBackend&)> fn)
    {
        std::lock_guard lock(shared->mutex);
        GstPlayerBackend* owner = shared->owner;
        if (!owner) return;
        Weak weak = shared;
        postQueued(owner, [weak, owner, generation, fn = std::move(fn)] {
            auto s = weak.lock();
            if (!s || s->generation.load() != generation) return;
            fn(*owner);
        });
    }

    // A preroll, or the figures of a finished segment download (the HLS client also reports
    // the playlist it was handed, which its download thread did not fetch).
    static bool showsDownloads(GstMessage* message)
    {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ASYNC_DONE) return true;
        const GstStructure* s = gst_message_get_structure(message);
        return GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT && s &&
            gst_structure_has_name(s, names::streamingStatistics) &&
            gst_structure_has_field(s, names::fragmentDownloadTime);
    }

    // A handler that drops a message owns it: a message left unreleased keeps its source
    // element alive, and with it the whole source bin of a retired pipeline (the HTTP
    // source's session thread, its sockets and its event descriptors).
    static GstBusSyncReply busMessage(GstBus*, GstMessage* message, gpointer data)
    {
        auto owned = std::make_shared<gst::MessagePtr>(message);
        auto shared = static_cast<Weak*>(data)->lock();
        if (!shared) return GST_BUS_DROP;
        if (showsDownloads(message)) shared->downloadsSeen = true;
        post(shared, shared->generation.load(), [owned](GstPlayerBackend& b) { b.handleMessage(owned->get()); });
        return GST_BUS_DROP;
    }

    static void sourceSetup(GstElement*, GstElement* source, gpointer data)
    {
        auto shared = static_cast<Weak*>(data)->lock();
        if (!shared) return;
        HttpHeaderFields headers;
        {
            std::lock_guard lock(shared->mutex);
            headers = shared->headers;
        }
        GObjectClass* klass = G_OBJECT_GET_CLASS(source);
        gst::StructurePtr extra(gst_structure_new_empty(names::extraHeaders));
        bool anyExtra = false;
        for (const auto& [name, value] : headers) {
            if (name.empty() || !safeHeaderText(name) || !safeHeaderText(value)) continue;
            if (g_ascii_strcasecmp(name.c_str(), "User-Agent") == 0) {
                if (g_object_class_find_property(klass, names::userAgent))
                    g_object_set(source, names::userAgent, value.c_str(), nullptr);
                continue;
            }
            gst_structure_set(extra.get(), name.c_str(), G_TYPE_STRING, value.c_str(), nullptr);
            anyExtra = true;
        }
        if (anyExtra && g_object_class_find_property(klass, names::extraHeaders))
            g_object_set(source, names::extraHeaders, extra.get(), nullptr);
    }

    // The decoder playbin3 plugged for the video, told to the owner as it is added.
    static bool reportsVideoDecoder(const std::shared_ptr<Shared>& shared, GstElementFactory* factory,
                                    const gchar* name)
    {
        const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
        if (!klass || !name || !std::strstr(klass, names::klassDecoder) || !std::strstr(klass, names::klassVideo))
            return false;
        const bool hardware = std::strstr(klass, names::klassHardware) != nullptr;
        post(shared, shared->generation.load(), [element = std::string(name), hardware](GstPlayerBackend& b) {
            if (b.m_events) b.m_events->backendVideoDecoder(element, hardware);
        });
        return true;
    }

    static void deepElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data)
    {
        auto shared = static_cast<Weak*>(data)->lock();
        if (!shared) return;
        GstElementFactory* factory = gst_element_get_factory(element);
        if (!factory) return;
        const gchar* name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory));
        if (reportsVideoDecoder(shared, factory, name)) {
            boundDecoderThreads(element);
            if (const gst::ObjectPtr<GstPad> sink(gst_element_get_static_pad(element, "sink")); sink)
                installDecoderSeekGate(sink.get());
            return;
        }
        if (g_strcmp0(name, names::hlsdemux2) != 0) return;
        shared->hlsClientSeen = true;
        g_signal_connect_data(element, names::padAdded, G_CALLBACK(&GstPlayerBackendCallbacks::hlsPadAdded),
                              new Weak(shared), &destroyWeakClosure, GConnectFlags(0));
        double forwardBufferSeconds = 0;
        {
            std::lock_guard lock(shared->mutex);
            forwardBufferSeconds = shared->forwardBufferSeconds;
            shared->hlsDemux = gst::addRef(element);
        }
        // Not under the lock: setting a property notifies its watchers on this thread.
        if (forwardBufferSeconds > 0) {
            const auto ns = guint64(forwardBufferSeconds * kNs);
            g_object_set(element, names::highWatermarkTime, ns, names::maxBufferingTime, ns, nullptr);
        }
    }

    static GstPadProbeReturn sinkFlushed(GstPad*, GstPadProbeInfo* info, gpointer data)
    {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (event && GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP)
            if (auto shared = static_cast<Weak*>(data)->lock()) shared->sinkFlushSeqnum = gst_event_get_seqnum(event);
        return GST_PAD_PROBE_OK;
    }

    static void watchFlushes(GstElement* sink, const std::shared_ptr<Shared>& shared)
    {
        const gst::ObjectPtr<GstPad> pad(gst_element_get_static_pad(sink, "sink"));
        if (pad)
            gst_pad_add_probe(pad.get(),
                              GstPadProbeType(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                              &sinkFlushed, new Weak(shared), &destroyWeak);
    }

    static void hlsPadAdded(GstElement*, GstPad*, gpointer data)
    {
        if (auto shared = static_cast<Weak*>(data)->lock()) shared->hlsStreamsExposed = true;
    }

    static void copyPlanes(GstVideoFrame& src, QVideoFrame& dst)
    {
        const int planes = std::min(dst.planeCount(), int(GST_VIDEO_FRAME_N_PLANES(&src)));
        for (int p = 0; p < planes; ++p) {
            const auto* from = static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&src, p));
            const int fromStride = GST_VIDEO_FRAME_PLANE_STRIDE(&src, p);
            uchar* to = dst.bits(p);
            const int toStride = dst.bytesPerLine(p);
            const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&src, p);
            if (fromStride == toStride) {
                std::memcpy(to, from, size_t(fromStride) * size_t(rows));
                continue;
            }
            const int rowBytes = std::min(fromStride, toStride);
            for (int r = 0; r < rows; ++r)
                std::memcpy(to + size_t(r) * toStride, from + size_t(r) * fromStride, size_t(rowBytes));
        }
    }

    // Three-plane 4:2:0 (I420, YV12, and the software decoders' 10-bit I420_10LE) copied as
    // NV12 or P010: the view then reads two textures for each pixel it draws instead of three,
    // and under software OpenGL that reading is most of what a picture costs to show. The
    // interleave is the copy the frame needs anyway. P010 keeps its 10 bits at the top of each
    // 16-bit word, so 10-bit samples move up by `Shift` on the way.
    template <typename Sample, int Shift>
    static void copyInterleavingChroma(GstVideoFrame& src, QVideoFrame& dst)
    {
        constexpr int size = int(sizeof(Sample));
        const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&src, GST_VIDEO_COMP_Y);
        const int width = std::min(GST_VIDEO_FRAME_COMP_WIDTH(&src, GST_VIDEO_COMP_Y), dst.bytesPerLine(0) / size);
        const auto* y = static_cast<const uchar*>(GST_VIDEO_FRAME_COMP_DATA(&src, GST_VIDEO_COMP_Y));
        const int yStride = GST_VIDEO_FRAME_COMP_STRIDE(&src, GST_VIDEO_COMP_Y);
        for (int r = 0; r < rows; ++r) {
            const uchar* from = y + size_t(r) * yStride;
            uchar* to = dst.bits(0) + size_t(r) * dst.bytesPerLine(0);
            if constexpr (Shift == 0) {
                std::memcpy(to, from, size_t(width) * size);
            } else {
                const auto* in = reinterpret_cast<const Sample*>(from);
                auto* out = reinterpret_cast<Sample*>(to);
                for (int c = 0; c < width; ++c) out[c] = Sample(in[c] << Shift);
            }
        }

        const int chromaRows = GST_VIDEO_FRAME_COMP_HEIGHT(&src, GST_VIDEO_COMP_U);
        const int chromaWidth =
            std::min(GST_VIDEO_FRAME_COMP_WIDTH(&src, GST_VIDEO_COMP_U), dst.bytesPerLine(1) / (2 * size));
        const auto* u = static_cast<const uchar*>(GST_VIDEO_FRAME_COMP_DATA(&src, GST_VIDEO_COMP_U));
        const auto* v = static_cast<const uchar*>(GST_VIDEO_FRAME_COMP_DATA(&src, GST_VIDEO_COMP_V));
        const int uStride = GST_VIDEO_FRAME_COMP_STRIDE(&src, GST_VIDEO_COMP_U);
        const int vStride = GST_VIDEO_FRAME_COMP_STRIDE(&src, GST_VIDEO_COMP_V);
        for (int r = 0; r < chromaRows; ++r) {
            const auto* uRow = reinterpret_cast<const Sample*>(u + size_t(r) * uStride);
            const auto* vRow = reinterpret_cast<const Sample*>(v + size_t(r) * vStride);
            auto* to = reinterpret_cast<Sample*>(dst.bits(1) + size_t(r) * dst.bytesPerLine(1));
            for (int c = 0; c < chromaWidth; ++c) {
                to[2 * c] = Sample(uRow[c] << Shift);
                to[2 * c + 1] = Sample(vRow[c] << Shift);
            }
        }
    }

    // The sample as a frame of our own (one copy); an invalid frame when it cannot be shown.
    static QVideoFrame copyFrame(GstSample* sample)
    {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstVideoInfo info;
        if (!buffer || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) return {};
        auto pixelFormat = qtFormat(GST_VIDEO_INFO_FORMAT(&info));
        if (!pixelFormat) return {};
        gst::MappedVideoFrame mapped(info, buffer);
        if (!mapped) return {};
        const bool threePlanes =
            *pixelFormat == QVideoFrameFormat::Format_YUV420P || *pixelFormat == QVideoFrameFormat::Format_YV12;
        const bool threePlanes10 = *pixelFormat == QVideoFrameFormat::Format_YUV420P10;
        const auto shown = threePlanes ? QVideoFrameFormat::Format_NV12
            : threePlanes10            ? QVideoFrameFormat::Format_P010
                                       : *pixelFormat;
        QVideoFrame frame(QVideoFrameFormat(QSize(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info)), shown));
        if (!frame.map(QVideoFrame::WriteOnly)) return {};
        if (threePlanes)
            copyInterleavingChroma<quint8, 0>(mapped.frame(), frame);
        else if (threePlanes10)
            copyInterleavingChroma<quint16, 6>(mapped.frame(), frame);
        else
            copyPlanes(mapped.frame(), frame);
        frame.unmap();
        if (GST_BUFFER_PTS_IS_VALID(buffer)) {
            frame.setStartTime(qint64(GST_BUFFER_PTS(buffer) / 1000));
            if (GST_BUFFER_DURATION_IS_VALID(buffer))
                frame.setEndTime(qint64((GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer)) / 1000));
        }
        return frame;
    }

    static bool hasSurface(Shared& shared)
    {
        std::lock_guard lock(shared.mutex);
        return shared.surface && shared.owner;
    }

    static void present(Shared& shared, const QVideoFrame& frame)
    {
        // Taken again, not carried over from hasSurface(): the surface may have been replaced
        // (and the old one destroyed) while the frame was copied.
        std::lock_guard lock(shared.mutex);
        if (shared.surface && shared.owner) shared.surface->present(frame);
    }

    static GstFlowReturn videoSample(GstAppSink* sink, gpointer data)
    {
        const gst::SamplePtr sample(gst_app_sink_pull_sample(sink));
        return showVideo(sample, data);
    }

    // The frame the pipeline prerolled on is shown at once: a paused player shows where it
    // stands (a seek while paused, its target) and a seek while playing shows its target as
    // soon as it is decoded, not once every sink has prerolled and the clock runs again. The
    // same frame then comes again as the first sample of the play.
    static GstFlowReturn videoPreroll(GstAppSink* sink, gpointer data)
    {
        if (auto shared = static_cast<Weak*>(data)->lock(); !shared || shared->prerollFrameHeld) return GST_FLOW_OK;
        // Not a blocking pull: a flush between the call and the pull takes the frame away,
        // and this thread would then wait for a preroll only it can bring.
        const gst::SamplePtr sample(gst_app_sink_try_pull_preroll(sink, 0));
        return showVideo(sample, data);
    }

    static GstFlowReturn showVideo(const gst::SamplePtr& sample, gpointer data)
    {
        if (!sample) return GST_FLOW_OK;
        auto shared = static_cast<Weak*>(data)->lock();
        if (!shared) return GST_FLOW_OK;
        if (!shared->firstFrameSeen.exchange(true)) {
            post(shared, shared->generation.load(), [](GstPlayerBackend& b) {
                if (b.m_events) b.m_events->backendFirstVideoFrame();
            });
        }
        if (!hasSurface(*shared)) return GST_FLOW_OK;
        const QVideoFrame frame = copyFrame(sample.get());
        if (frame.isValid()) present(*shared, frame);
        return GST_FLOW_OK;
    }

    struct CueTimes {
        double start = 0;
        double length = 0;
    };

    // A cue's times on the stream's own timeline: the buffer carries the demuxer's timestamps,
    // which may start anywhere (an HLS client places the first segment at its own base), and
    // a cue begun before a seek target is cut at the segment's start.
    static std::optional<CueTimes> cueTimes(GstSample* sample, GstBuffer* buffer)
    {
        if (!GST_BUFFER_PTS_IS_VALID(buffer)) return std::nullopt;
        const guint64 pts = GST_BUFFER_PTS(buffer);
        const guint64 end = GST_BUFFER_DURATION_IS_VALID(buffer) ? pts + GST_BUFFER_DURATION(buffer) : pts;
        const GstSegment* segment = gst_sample_get_segment(sample);
        if (!segment || segment->format != GST_FORMAT_TIME) return CueTimes{pts / kNs, (end - pts) / kNs};
        guint64 clipStart = 0, clipEnd = 0;
        if (!gst_segment_clip(segment, GST_FORMAT_TIME, pts, end, &clipStart, &clipEnd)) return std::nullopt;
        const guint64 start = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, clipStart);
        const guint64 stop = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, clipEnd);
        if (start == GST_CLOCK_TIME_NONE) return std::nullopt;
        return CueTimes{start / kNs, stop == GST_CLOCK_TIME_NONE || stop < start ? 0 : (stop - start) / kNs};
    }

    static GstFlowReturn textSample(GstAppSink* sink, gpointer data)
    {
        const gst::SamplePtr sample(gst_app_sink_pull_sample(sink));
        if (!sample) return GST_FLOW_OK;
        auto shared = static_cast<Weak*>(data)->lock();
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        if (!shared || !buffer || shared->textHidden) return GST_FLOW_OK;
        const auto times = cueTimes(sample.get(), buffer);
        if (!times) return GST_FLOW_OK;
        std::string text;
        {
            const gst::MappedBuffer map(buffer);
            if (!map) return GST_FLOW_OK;
            text.assign(reinterpret_cast<const char*>(map.data()), map.size());
        }
        while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
        post(shared, shared->generation.load(), [text, t = *times](GstPlayerBackend& b) {
            if (b.m_events && !b.m_shared->textHidden) b.m_events->backendTextCue(text, t.start, t.length);
        });
        return GST_FLOW_OK;
    }

    struct Teardown {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
    };

    // GStreamer 1.22's HLS client starts a download thread when it starts, and stopping the
    // client ends that thread's loop with g_main_loop_quit(): a quit that comes before the
    // thread has entered its loop is lost, and the stop then waits for the thread for ever.
    // On a loaded machine a new thread can wait long to be scheduled, so a load replaced or
    // closed just after its HLS client started hung the caller for good. The stop therefore
    // waits until the client has shown a download, or for the grace time.
    static void awaitDownloadThread(const Shared& shared, int graceMs)
    {
        if (!shared.hlsClientSeen) return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
        while (!shared.downloadsSeen && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Runs on a thread of its own: should the stop still hang, only this thread waits.
    static void tearDown(gst::ObjectPtr<GstElement> pipeline, std::shared_ptr<Shared> shared, int graceMs,
                         std::shared_ptr<Teardown> teardown)
    {
        pthread_setname_np(pthread_self(), "gst-teardown");
        awaitDownloadThread(*shared, graceMs);
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        const gst::ObjectPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
        pipeline.reset();
        {
            std::lock_guard lock(teardown->mutex);
            teardown->done = true;
            teardown->finished.notify_all();
        }
        // The pipeline's decoded frames, queues and downloads are free now; the allocator would
        // keep the pages for good. Given back here, off the caller's thread, once it was let go.
        malloc_trim(0);
    }

    // Runs on a thread of its own (see sendWaitingSelection), after the selection sent before it.
    static void sendSelection(gst::ObjectPtr<GstElement> pipeline, gst::StringListPtr ids,
                              std::shared_future<void> before, std::shared_ptr<std::promise<void>> sent)
    {
        pthread_setname_np(pthread_self(), "gst-select");
        if (before.valid()) before.wait();
        // The event copies the list.
        gst_element_send_event(pipeline.get(), gst_event_new_select_streams(ids.get()));
        sent->set_value();
    }

    static void destroyWeak(gpointer data) { delete static_cast<Weak*>(data); }
    static void destroyWeakClosure(gpointer data, GClosure*) { delete static_cast<Weak*>(data); }
};

GstPlayerBackend::GstPlayerBackend(AudioSinkChoice audio, QObject* parent)
    : GstPlayerBackend(audio, Timings{}, parent)
{
}

GstPlayerBackend::GstPlayerBackend(AudioSinkChoice audio, Timings timings, QObject* parent)
    : QObject(parent)
    , m_timings(timings)
    , m_audioChoice(audio)
    , m_watchdog(new QTimer(this))
    , m_shared(std::make_shared<Shared>())
    , m_selectionSettle(new QTimer(this))
    , m_seekSettleFallback(new QTimer(this))
    , m_seekGatePoll(new QTimer(this))
{
    initGStreamer();
    m_selectionSettle->setSingleShot(true);
    connect(m_selectionSettle, &QTimer::timeout, this, &GstPlayerBackend::sendWaitingSelection);
    m_seekSettleFallback->setSingleShot(true);
    connect(m_seekSettleFallback, &QTimer::timeout, this, [this] {
        qCDebug(lcMedia) << "seek taken as settled: its own settling was not seen";
        seekSettled();
    });
    m_clockWatch = new QTimer(this);
    m_clockWatch->setInterval(m_timings.clockWatchMs);
    connect(m_clockWatch, &QTimer::timeout, this, &GstPlayerBackend::watchClock);
    m_seekGatePoll->setInterval(10);
    connect(m_seekGatePoll, &QTimer::timeout, this, &GstPlayerBackend::seekGatePolled);
    m_shared->owner = this;
    buildPipeline(audio);
    m_watchdog->setInterval(m_timings.watchdogPollMs);
    connect(m_watchdog, &QTimer::timeout, this, &GstPlayerBackend::checkPreroll);
}

void GstPlayerBackend::checkPreroll()
{
    if (!m_loaded || m_prerolled) {
        m_watchdog->stop();
        return;
    }
    // Segments the HLS client found streams in hold media: the pipeline prerolls on them (a
    // loaded machine takes its time) or reports its own error, such as a segment that fails.
    if (m_shared->hlsStreamsExposed) {
        m_watchdog->stop();
        return;
    }
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->hlsDemux) return;
    }
    m_dataWithoutPrerollMs += m_timings.watchdogPollMs;
    if (m_dataWithoutPrerollMs < m_timings.unplayableDataMs) return;
    m_watchdog->stop();
    qCInfo(lcMedia) << "no playable media" << m_dataWithoutPrerollMs << "ms after the playlist was read";
    if (m_events)
        m_events->backendError({"stream",
                                GST_STREAM_ERROR_DEMUX,
                                "decode error: the downloaded segments hold no media that can be played",
                                {}});
}

GstPlayerBackend::~GstPlayerBackend()
{
    retirePipeline();
    retireHeldPipeline();
    m_collection.reset();
    std::lock_guard lock(m_shared->mutex);
    m_shared->owner = nullptr;
    m_shared->hlsDemux.reset();
    m_shared->surface = nullptr;
}

bool GstPlayerBackend::hasAudioDevice() { return !QMediaDevices::defaultAudioOutput().isNull(); }

void GstPlayerBackend::buildPipeline(AudioSinkChoice audio)
{
    using CB = GstPlayerBackendCallbacks;
    m_pipeline = gst::adoptFloating(gst_element_factory_make(names::playbin3, nullptr));
    if (!m_pipeline) {
        qCWarning(lcMedia) << "GStreamer has no" << names::playbin3 << "element; nothing can be played";
        return;
    }
    GstElement* pipeline = m_pipeline.get();

    // The sinks are made floating and handed to playbin3, which sinks them.
    GstElement* videoSink = gst_element_factory_make(names::appsink, names::videoSinkName);
    const gst::CapsPtr caps(gst_caps_from_string(names::videoSinkCaps));
    g_object_set(videoSink, names::caps, caps.get(), names::sync, TRUE, names::maxBuffers, 2u, names::drop, FALSE,
                 names::enableLastSample, FALSE, names::qos, TRUE, nullptr);
    GstAppSinkCallbacks videoCallbacks{};
    videoCallbacks.new_sample = &CB::videoSample;
    videoCallbacks.new_preroll = &CB::videoPreroll;
    gst_app_sink_set_callbacks(GST_APP_SINK(videoSink), &videoCallbacks, new CB::Weak(m_shared), &CB::destroyWeak);

    // Synchronised: a cue is handed over when it is due, as an overlay would show it, not when
    // the parser has read the whole subtitle segment ahead. Not asynchronous: a text stream
    // with no cue yet must not hold up the preroll.
    GstElement* textSink = gst_element_factory_make(names::appsink, names::textSinkName);
    g_object_set(textSink, names::sync, TRUE, names::async, FALSE, names::enableLastSample, FALSE, nullptr);
    GstAppSinkCallbacks textCallbacks{};
    textCallbacks.new_sample = &CB::textSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(textSink), &textCallbacks, new CB::Weak(m_shared), &CB::destroyWeak);

    const bool device = audio == AudioSinkChoice::automatic && hasAudioDevice();
    GstElement* audioSink =
        gst_element_factory_make(device ? names::autoaudiosink : names::fakeaudiosink, names::audioSinkName);
    if (!device) g_object_set(audioSink, names::sync, TRUE, nullptr);
    GstElement* tempo = gst_element_factory_make(names::scaletempo, nullptr);

    CB::watchFlushes(videoSink, m_shared);
    CB::watchFlushes(audioSink, m_shared);
    g_object_set(pipeline, names::videoSink, videoSink, names::audioSink, audioSink, names::textSink, textSink,
                 nullptr);
    if (tempo) g_object_set(pipeline, names::audioFilter, tempo, nullptr);

    g_signal_connect_data(pipeline, names::sourceSetup, G_CALLBACK(&CB::sourceSetup), new CB::Weak(m_shared),
                          &CB::destroyWeakClosure, GConnectFlags(0));
    g_signal_connect_data(pipeline, names::deepElementAdded, G_CALLBACK(&CB::deepElementAdded), new CB::Weak(m_shared),
                          &CB::destroyWeakClosure, GConnectFlags(0));

    const gst::ObjectPtr<GstBus> bus(gst_element_get_bus(pipeline));
    gst_bus_set_sync_handler(bus.get(), &CB::busMessage, new CB::Weak(m_shared), &CB::destroyWeak);
    g_object_set(pipeline, names::volume, m_volume, names::mute, gboolean(m_muted), nullptr);
    qCDebug(lcMedia) << "pipeline built; audio to" << (device ? names::autoaudiosink : names::fakeaudiosink);
}

// Fresh shared state with the surface of the pipeline it replaces; the next load builds the
// pipeline itself, with that one's volume and mute. Its state is shared with its own streaming
// threads only, so the retired pipeline reaches nothing here.
void GstPlayerBackend::replacePipeline(bool holdOld)
{
    if (m_pipeline) {
        gdouble volume = m_volume;
        gboolean muted = m_muted;
        g_object_get(m_pipeline.get(), names::volume, &volume, names::mute, &muted, nullptr);
        m_volume = volume;
        m_muted = muted;
    }
    VideoSurface* surface = nullptr;
    {
        std::lock_guard lock(m_shared->mutex);
        surface = m_shared->surface;
    }
    if (holdOld && m_pipeline) {
        // Cut off as a retired one is, and paused: its stream stays open on the sound server
        // but plays nothing over the fresh pipeline.
        retireHeldPipeline();
        m_selectionSent = {};
        detach(*m_shared);
        gst_element_set_state(m_pipeline.get(), GST_STATE_PAUSED);
        m_heldPipeline = std::move(m_pipeline);
        m_heldShared = m_shared;
    } else {
        retirePipeline();
    }
    auto fresh = std::make_shared<Shared>();
    fresh->owner = this;
    fresh->surface = surface;
    m_shared = std::move(fresh);
}

// The pipeline stops on a thread of its own (see GstPlayerBackendCallbacks::tearDown); the
// caller waits for it only so long, so a stop GStreamer never finishes costs a thread, not the
// player. Nothing of the pipeline reaches this backend any more.
void GstPlayerBackend::retirePipeline()
{
    if (!m_pipeline) return;
    // A selection still held by the old pipeline does not hold up the next pipeline's.
    m_selectionSent = {};
    tearDown(std::move(m_pipeline), m_shared);
}

void GstPlayerBackend::retireHeldPipeline()
{
    if (!m_heldPipeline) return;
    tearDown(std::move(m_heldPipeline), std::exchange(m_heldShared, nullptr));
}

void GstPlayerBackend::detach(Shared& shared)
{
    shared.generation.fetch_add(1);
    std::lock_guard lock(shared.mutex);
    shared.owner = nullptr;
    shared.surface = nullptr;
}

void GstPlayerBackend::tearDown(gst::ObjectPtr<GstElement> pipeline, const std::shared_ptr<Shared>& shared)
{
    detach(*shared);
    using CB = GstPlayerBackendCallbacks;
    auto teardown = std::make_shared<CB::Teardown>();
    std::thread(&CB::tearDown, std::move(pipeline), shared, m_timings.downloadThreadGraceMs, teardown).detach();
    std::unique_lock lock(teardown->mutex);
    if (!teardown->finished.wait_for(lock, std::chrono::milliseconds(m_timings.teardownWaitMs),
                                     [&] { return teardown->done; }))
        qCInfo(lcMedia) << "a retired pipeline has not stopped after" << m_timings.teardownWaitMs
                        << "ms; playback goes on without it";
}

void GstPlayerBackend::setVideoSurface(VideoSurface* surface)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->surface = surface;
}

void GstPlayerBackend::failLoad(const PlayerError& error)
{
    retireHeldPipeline();
    qCInfo(lcMedia).noquote() << "load refused:" << QString::fromStdString(error.description);
    // Reported on the next turn, as a pipeline would, so the caller finishes its load first.
    const auto generation = m_shared->generation.load();
    GstPlayerBackendCallbacks::post(m_shared, generation, [error](GstPlayerBackend& b) {
        if (b.m_events) b.m_events->backendError(error);
    });
}

void GstPlayerBackend::load(const LoadRequest& request)
{
    dropLoad(request.inPlace);
    m_shared->generation.fetch_add(1);
    m_shared->prerollFrameHeld = false;
    m_loaded = true;
    m_request = request;
    m_request.inPlace = false; // a restart of this load (see restartAfterEarlyPlaylistEnd) holds nothing
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->headers = request.headerFields;
        m_shared->forwardBufferSeconds = request.forwardBufferSeconds;
    }
    // Built for the load that needs it, not when the one before goes: a stop (the player
    // closing, the program quitting) leaves no pipeline behind.
    if (!m_pipeline) buildPipeline(m_audioChoice);
    if (!m_pipeline) {
        failLoad({"missing-plugin", PlayerError::missingPlugin, "missing plugin: playbin3 is not installed", {}});
        return;
    }
    const QUrl url(QString::fromStdString(request.url));
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https" && scheme != "file")) {
        failLoad({"resource",
                  GST_RESOURCE_ERROR_NOT_FOUND,
                  "unsupported URL: only http, https and file URLs can be played",
                  {}});
        return;
    }
    qCDebug(lcMedia).noquote() << "load" << QString::fromStdString(redactUrl(request.url)) << "forward buffer"
                               << request.forwardBufferSeconds << "s";
    g_object_set(m_pipeline.get(), names::uri, request.url.c_str(), nullptr);
    gst_element_set_state(m_pipeline.get(), GST_STATE_PAUSED);
    m_dataWithoutPrerollMs = 0;
    m_earlyPlaylistEndRestarts = 0;
    m_watchdog->start();
}

void GstPlayerBackend::unload() { dropLoad(false); }

void GstPlayerBackend::dropLoad(bool holdOutput)
{
    if (!holdOutput) retireHeldPipeline();
    m_shared->generation.fetch_add(1);
    m_shared->firstFrameSeen = false;
    // Every load after the first plays on a fresh pipeline: the HLS client may hang the stop
    // of one that just started (see tearDown), and playbin3 fails an assertion when a failed
    // run's pipeline loads again.
    if (m_pipeline && m_loaded) replacePipeline(holdOutput);
    m_loaded = false;
    m_prerolled = false;
    m_watchdog->stop();
    m_seekInFlight.reset();
    m_seekWaiting.reset();
    m_seekSettleFallback->stop();
    m_clockWatch->stop();
    m_lastClockReading.reset();
    m_gateHeldSince.reset();
    m_seekGatePoll->stop();
    m_collection.reset();
    m_selectedIds.clear();
    m_shared->textHidden = false;
    m_selectionSettle->stop();
    m_selectionInFlight = false;
    m_selectionWaiting.reset();
    std::lock_guard lock(m_shared->mutex);
    m_shared->hlsDemux.reset();
}

void GstPlayerBackend::setPlaying(bool playing)
{
    if (!m_pipeline || !m_loaded) return;
    gst_element_set_state(m_pipeline.get(), playing ? GST_STATE_PLAYING : GST_STATE_PAUSED);
}

void GstPlayerBackend::seek(double seconds, SeekTolerance tolerance, double rate)
{
    if (!m_pipeline || !m_loaded) return;
    int flags = GST_SEEK_FLAG_FLUSH;
    switch (tolerance) {
    case SeekTolerance::exact: flags |= GST_SEEK_FLAG_ACCURATE; break;
    case SeekTolerance::keyframe: flags |= GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_NEAREST; break;
    case SeekTolerance::keyframeAfter: flags |= GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_AFTER; break;
    }
    requestFlushingSeek({true, std::max(0.0, seconds), flags, rate > 0 ? rate : 1.0});
}

void GstPlayerBackend::holdPrerollFrame(bool hold) { m_shared->prerollFrameHeld = hold; }

void GstPlayerBackend::setRate(double rate)
{
    if (!m_pipeline || !m_loaded || !(rate > 0)) return;
    // A seek that waits carries the new rate itself.
    if (m_seekWaiting && m_seekWaiting->user) {
        m_seekWaiting->rate = rate;
        return;
    }
    requestFlushingSeek({false, std::nullopt, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE, rate});
}

void GstPlayerBackend::requestFlushingSeek(const FlushingSeek& seek)
{
    if (m_seekInFlight || seekGateHolds())
        m_seekWaiting = seek;
    else
        sendFlushingSeek(seek);
}

void GstPlayerBackend::setSeekGate(std::function<bool()> ready, int maxHoldMs)
{
    m_seekGate = std::move(ready);
    m_seekGateMaxHoldMs = maxHoldMs;
}

bool GstPlayerBackend::seekGateHolds()
{
    const auto now = std::chrono::steady_clock::now();
    if (m_seekGate && !m_seekGate()) {
        if (!m_gateHeldSince) m_gateHeldSince = now;
        if (now - *m_gateHeldSince < std::chrono::milliseconds(m_seekGateMaxHoldMs)) {
            m_seekGatePoll->start();
            return true;
        }
        qCDebug(lcMedia) << "seek sent after the gate held it for" << m_seekGateMaxHoldMs << "ms";
    }
    m_gateHeldSince.reset();
    m_seekGatePoll->stop();
    return false;
}

void GstPlayerBackend::seekGatePolled()
{
    if (m_seekInFlight || !m_seekWaiting) {
        m_gateHeldSince.reset();
        m_seekGatePoll->stop();
        return;
    }
    requestFlushingSeek(*std::exchange(m_seekWaiting, std::nullopt));
}

void GstPlayerBackend::sendFlushingSeek(const FlushingSeek& seek)
{
    gint64 pos = 0;
    if (seek.seconds)
        pos = gint64(*seek.seconds * kNs);
    else if (!gst_element_query_position(m_pipeline.get(), GST_FORMAT_TIME, &pos) || pos < 0)
        pos = 0;
    // GStreamer 1.22's HLS client refuses a target that no segment holds (the end of the
    // playlist, or beyond), but only after it has flushed and stopped its downloads; it then
    // restarts them where it was, and that restart leaves two downloads running for one stream:
    // the process aborts (a download request still in use, or a completion with a download
    // already scheduled), or its HTTP source crashes. SystemPlayer ends the item on a target that
    // close to the end instead of seeking (see seekableEndMargin); any other that would come so
    // close is aimed inside the last segment, which plays out from there and ends.
    gint64 end = 0;
    if (m_shared->hlsClientSeen && gst_element_query_duration(m_pipeline.get(), GST_FORMAT_TIME, &end) &&
        end > kHlsEndMarginNs)
        pos = std::min(pos, end - kHlsEndMarginNs);
    // gst_element_send_event() takes the event's reference.
    GstEvent* event = gst_event_new_seek(seek.rate, GST_FORMAT_TIME, GstSeekFlags(seek.flags), GST_SEEK_TYPE_SET, pos,
                                         GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
    m_seekInFlight = seek;
    m_seekSeqnum = gst_event_get_seqnum(event);
    m_seekSettleFallback->stop();
    if (gst_element_send_event(m_pipeline.get(), event)) return;
    // Refused (nothing in the pipeline could seek): nothing will settle, so say so now.
    qCDebug(lcMedia) << "seek to" << pos / kNs << "s refused by the pipeline";
    m_seekInFlight.reset();
    if (seek.user && m_events) m_events->backendSeekFailed();
}

void GstPlayerBackend::setVolume(double linear)
{
    m_volume = std::clamp(linear, 0.0, 1.0);
    if (m_pipeline) g_object_set(m_pipeline.get(), names::volume, m_volume, nullptr);
}

void GstPlayerBackend::setMuted(bool muted)
{
    m_muted = muted;
    if (m_pipeline) g_object_set(m_pipeline.get(), names::mute, gboolean(muted), nullptr);
}

std::optional<double> GstPlayerBackend::position() const
{
    gint64 pos = 0;
    if (!m_pipeline || !m_loaded || !gst_element_query_position(m_pipeline.get(), GST_FORMAT_TIME, &pos) || pos < 0)
        return std::nullopt;
    return pos / kNs;
}

double GstPlayerBackend::seekableEndMargin() const
{
    return m_loaded && m_shared->hlsClientSeen ? double(kHlsEndMarginNs) / kNs : 0.0;
}

std::optional<double> GstPlayerBackend::duration() const
{
    gint64 dur = 0;
    if (!m_pipeline || !m_loaded || !gst_element_query_duration(m_pipeline.get(), GST_FORMAT_TIME, &dur) || dur <= 0)
        return std::nullopt;
    return dur / kNs;
}

std::vector<TimeRange> GstPlayerBackend::seekableRanges() const
{
    if (!m_pipeline || !m_loaded) return {};
    const gst::QueryPtr query(gst_query_new_seeking(GST_FORMAT_TIME));
    if (!gst_element_query(m_pipeline.get(), query.get())) return {};
    gboolean seekable = FALSE;
    gint64 start = 0, end = 0;
    gst_query_parse_seeking(query.get(), nullptr, &seekable, &start, &end);
    if (!seekable || start < 0 || end <= start) return {};
    return {TimeRange{start / kNs, (end - start) / kNs}};
}

std::vector<TimeRange> GstPlayerBackend::loadedRanges() const
{
    if (!m_pipeline || !m_loaded) return {};
    std::vector<TimeRange> out;
    const gst::QueryPtr query(gst_query_new_buffering(GST_FORMAT_TIME));
    if (gst_element_query(m_pipeline.get(), query.get())) {
        GstFormat format = GST_FORMAT_UNDEFINED;
        gst_query_parse_buffering_range(query.get(), &format, nullptr, nullptr, nullptr);
        if (format == GST_FORMAT_TIME) {
            const guint n = gst_query_get_n_buffering_ranges(query.get());
            for (guint i = 0; i < n; ++i) {
                gint64 start = 0, stop = 0;
                if (gst_query_parse_nth_buffering_range(query.get(), i, &start, &stop) && start >= 0 && stop > start)
                    out.push_back({start / kNs, (stop - start) / kNs});
            }
        }
    }
    if (!out.empty()) return out;
    const auto pos = position();
    if (!pos) return {};
    gst::ObjectPtr<GstElement> demux;
    {
        // Not held while GStreamer is called: its threads take this lock to post messages.
        std::lock_guard lock(m_shared->mutex);
        demux = gst::addRef(m_shared->hlsDemux.get());
    }
    guint64 level = 0;
    if (demux) {
        guint64 video = 0, audio = 0;
        g_object_get(demux.get(), names::currentLevelTimeVideo, &video, names::currentLevelTimeAudio, &audio, nullptr);
        level = video > 0 ? video : audio;
    }
    return {TimeRange{*pos, level / kNs}};
}

static MediaStreamInfo::Kind kindOf(GstStreamType type);

MediaStreamInfo::Kind GstPlayerBackend::streamKind(const std::string& streamId) const
{
    if (!m_collection) return MediaStreamInfo::Kind::other;
    const guint n = gst_stream_collection_get_size(m_collection.get());
    for (guint i = 0; i < n; ++i) {
        GstStream* stream = gst_stream_collection_get_stream(m_collection.get(), i); // borrowed
        const gchar* id = stream ? gst_stream_get_stream_id(stream) : nullptr;
        if (id && streamId == id) return kindOf(gst_stream_get_stream_type(stream));
    }
    return MediaStreamInfo::Kind::other;
}

bool GstPlayerBackend::isTextStream(const std::string& streamId) const
{
    return streamKind(streamId) == MediaStreamInfo::Kind::text;
}

// Once playbin3 has dropped its text output, GStreamer 1.22 does not link the decoder's text pad
// again when a text stream is chosen later: the new text input never gets data and the sinks
// hold every stream at the switch, the picture and sound included. So subtitles are never
// switched off in the pipeline: the stream shown last stays selected, its cues are dropped here
// and it is reported unselected.
void GstPlayerBackend::selectStreams(const std::vector<std::string>& streamIds)
{
    if (!m_pipeline || !m_loaded) return;
    std::vector<std::string> ids = streamIds;
    const bool textChosen = std::any_of(ids.begin(), ids.end(), [&](const auto& id) { return isTextStream(id); });
    const auto shownText =
        std::find_if(m_selectedIds.begin(), m_selectedIds.end(), [&](const auto& id) { return isTextStream(id); });
    const bool hide = !textChosen && shownText != m_selectedIds.end();
    if (hide) ids.push_back(*shownText);
    if (m_shared->textHidden.exchange(hide) != hide) publishStreams();
    std::vector<std::string> sorted = ids, current = m_selectedIds;
    std::sort(sorted.begin(), sorted.end());
    std::sort(current.begin(), current.end());
    if (sorted == current && !m_selectionInFlight) return;
    m_selectionWaiting = std::move(ids);
    if (!m_selectionInFlight) sendWaitingSelection();
}

// GStreamer 1.22 deadlocks when a selection reaches the HLS client while it still reports the
// one before (its output task posts the report holding its lock, and playbin3 handles the
// report under the lock it holds while passing the new selection down). So one selection is in
// flight at a time: a newer one waits for the report, or for the settle time when none comes.
//
// Nor does a selection go before the pipeline has prerolled: decodebin3 exposes its pads then,
// holding the lock a selection needs while it waits for one playbin3 holds during the selection,
// and the two wait on each other for good (a local file's streams are reported, and the
// automatic audio choice answers them, just before). It waits for the preroll instead.
void GstPlayerBackend::sendWaitingSelection()
{
    m_selectionInFlight = false;
    if (!m_selectionWaiting || !m_pipeline || !m_loaded || !m_prerolled) return;
    std::vector<std::string> ids = std::move(*m_selectionWaiting);
    m_selectionWaiting.reset();
    // A choice made before the pipeline reported its own selection names only the kind chosen;
    // the picture and the sound it leaves out stay as the pipeline chose them (sent as it was,
    // it switched the picture off).
    for (const auto kind : {MediaStreamInfo::Kind::video, MediaStreamInfo::Kind::audio}) {
        const auto named = [&](const std::string& id) { return streamKind(id) == kind; };
        if (std::any_of(ids.begin(), ids.end(), named)) continue;
        std::copy_if(m_selectedIds.begin(), m_selectedIds.end(), std::back_inserter(ids), named);
    }
    std::vector<std::string> sorted = ids, current = m_selectedIds;
    std::sort(sorted.begin(), sorted.end());
    std::sort(current.begin(), current.end());
    if (sorted == current) return;
    m_selectionInFlight = true;
    m_selectionSettle->start(m_timings.selectionSettleMs);
    gst::StringListPtr list;
    for (const auto& id : ids) list.reset(g_list_append(list.release(), g_strdup(id.c_str())));
    // playbin3 holds the sender of a selection until its streaming threads let go of the locks
    // the switch needs, so a thread of its own sends it, in order after any sent before: the
    // window never waits on the pipeline.
    auto sent = std::make_shared<std::promise<void>>();
    std::shared_future<void> before = std::exchange(m_selectionSent, sent->get_future().share());
    std::thread(&GstPlayerBackendCallbacks::sendSelection, gst::addRef(m_pipeline.get()), std::move(list),
                std::move(before), std::move(sent))
        .detach();
}

static PlayerError toPlayerError(const GError* error, const gchar* debug)
{
    PlayerError out;
    out.code = error ? error->code : 0;
    out.debug = debug ? debug : "";
    const std::string message = error && error->message ? error->message : "unknown error";
    const std::string debugText = out.debug;
    if (error && error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN) {
        out.domain = "missing-plugin";
        out.code = PlayerError::missingPlugin;
        out.description = "missing plugin: " + message;
    } else if (error && error->domain == GST_STREAM_ERROR &&
               (error->code == GST_STREAM_ERROR_CODEC_NOT_FOUND || error->code == GST_STREAM_ERROR_TYPE_NOT_FOUND)) {
        out.domain = "stream";
        out.code = PlayerError::missingDecoder;
        out.description = "decode error: no decoder for this media: " + message;
    } else if (debugText.find(names::notNegotiated) != std::string::npos) {
        out.domain = "stream";
        out.code = PlayerError::notNegotiated;
        out.description = "decode error: the media format cannot be shown (not negotiated): " + message;
    } else if (error && error->domain == GST_RESOURCE_ERROR) {
        out.domain = "resource";
        out.description = "network error: " + message;
    } else if (error && error->domain == GST_STREAM_ERROR) {
        out.domain = "stream";
        if (message.find("download") != std::string::npos || debugText.find("download") != std::string::npos)
            out.description = "network error: " + message;
        else
            out.description = "decode error: " + message;
    } else {
        out.domain = error && error->domain == GST_CORE_ERROR ? "core"
            : error && error->domain == GST_LIBRARY_ERROR     ? "library"
                                                              : "other";
        out.description = message;
    }
    return out;
}

static int statusCodeIn(const std::string& text)
{
    for (int code : {400, 401, 403, 404, 410, 429, 500, 502, 503, 504}) {
        if (text.find(std::to_string(code)) != std::string::npos) return code;
    }
    return -1;
}

void GstPlayerBackend::handleMessage(GstMessage* message)
{
    if (!m_loaded) return;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ASYNC_DONE: handleAsyncDone(message); break;
    case GST_MESSAGE_ERROR: handleError(message); break;
    case GST_MESSAGE_WARNING: handleWarning(message); break;
    case GST_MESSAGE_EOS:
        if (m_events) m_events->backendEndOfStream();
        break;
    case GST_MESSAGE_BUFFERING: {
        gint percent = 100;
        gst_message_parse_buffering(message, &percent);
        if (m_events) m_events->backendBuffering(percent);
        break;
    }
    case GST_MESSAGE_DURATION_CHANGED:
        if (m_events) m_events->backendDurationChanged();
        break;
    case GST_MESSAGE_STREAM_COLLECTION: {
        GstStreamCollection* collection = nullptr;
        gst_message_parse_stream_collection(message, &collection);
        if (collection) handleStreamCollection(collection);
        break;
    }
    case GST_MESSAGE_STREAMS_SELECTED: handleSelectedStreams(message); break;
    case GST_MESSAGE_ELEMENT: handleElementMessage(message); break;
    default: break;
    }
}

void GstPlayerBackend::handleAsyncDone(GstMessage* message)
{
    if (GST_MESSAGE_SRC(message) != GST_OBJECT(m_pipeline.get())) return;
    if (!m_prerolled) {
        m_prerolled = true;
        // The fresh pipeline's audio output is open now.
        retireHeldPipeline();
        m_lastClockReading.reset();
        m_clockWatch->start();
        if (m_events) m_events->backendPrerolled();
        if (m_selectionWaiting && !m_selectionInFlight) sendWaitingSelection();
        return;
    }
    if (!m_seekInFlight) return;
    if (gst_util_seqnum_compare(gst_message_get_seqnum(message), m_seekSeqnum) < 0) return; // settled before it
    // A pause that settles after the seek was sent, but before its flush reached the sinks, is
    // not the seek's settling: the position still reads where playback stood. Its report may
    // come after the flush has passed, while the pipeline still prerolls for the seek. Should
    // the seek's own settling never be seen, the seek still ends after a while.
    GstState current = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(m_pipeline.get(), &current, &pending, 0);
    if (m_shared->sinkFlushSeqnum.load() != m_seekSeqnum || pending == GST_STATE_PAUSED) {
        if (!m_seekSettleFallback->isActive()) m_seekSettleFallback->start(m_timings.seekFlushUnseenMs);
        return;
    }
    seekSettled();
}

void GstPlayerBackend::watchClock()
{
    // Read whatever the pipeline's state: a leap comes with a flush, while a seek settles, and
    // a reading taken only while playing would start from the leapt time.
    const gst::ObjectPtr<GstClock> clock(m_pipeline ? gst_element_get_clock(m_pipeline.get()) : nullptr);
    if (!clock) {
        m_lastClockReading.reset();
        return;
    }
    const ClockReading now{clock.get(), gst_clock_get_time(clock.get()), std::chrono::steady_clock::now()};
    const auto last = std::exchange(m_lastClockReading, now);
    if (!last || last->source != now.source || !GST_CLOCK_TIME_IS_VALID(now.clock) ||
        !GST_CLOCK_TIME_IS_VALID(last->clock) || now.clock <= last->clock)
        return;
    const double clockRan = double(now.clock - last->clock) / kNs;
    const double systemRan = std::chrono::duration<double>(now.system - last->system).count();
    if (clockRan - systemRan <= m_timings.clockLeapSeconds) return;
    qCInfo(lcMedia) << "the pipeline's clock" << GST_OBJECT_NAME(clock.get()) << "leapt" << clockRan - systemRan
                    << "s ahead of the system's";
    m_clockWatch->stop();
    m_lastClockReading.reset();
    if (m_events) m_events->backendOutputClockLeapt(clockRan - systemRan);
}

void GstPlayerBackend::seekSettled()
{
    m_seekSettleFallback->stop();
    if (!m_seekInFlight) return;
    const bool settledUserSeek = m_seekInFlight->user;
    m_seekInFlight.reset();
    const auto next = std::exchange(m_seekWaiting, std::nullopt);
    // A user seek that waited supersedes the one that settled, which then reports nothing.
    if (settledUserSeek && !(next && next->user) && m_events) m_events->backendSeekDone();
    // The report may have started a seek of its own, sent or held back; a newer request wins.
    if (next && !m_seekWaiting) {
        if (!m_seekInFlight)
            requestFlushingSeek(*next);
        else
            m_seekWaiting = next;
    }
}

void GstPlayerBackend::handleError(GstMessage* message)
{
    GError* rawError = nullptr;
    gchar* rawDebug = nullptr;
    gst_message_parse_error(message, &rawError, &rawDebug);
    const gst::ErrorPtr error(rawError);
    const gst::CharPtr debug(rawDebug);
    if (restartAfterEarlyPlaylistEnd(message)) return;
    retireHeldPipeline();
    const PlayerError e = toPlayerError(error.get(), debug.get());
    qCInfo(lcMedia).noquote() << "pipeline error from" << GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) << ":"
                              << QString::fromStdString(redactUrlsIn(e.description)) << "code" << e.code;
    if (m_events) m_events->backendError(e);
}

// GStreamer 1.22's HLS client exposes its outputs from a thread of its own once the first
// segment shows what the stream holds. When its download thread reaches the end of the
// playlist first (a playlist of one short segment, on a loaded machine), it gives up with
// "Couldn't download fragments" although every download succeeded: the error's status is 2xx.
// Nothing has played yet, so the load starts again, with the same target state.
bool GstPlayerBackend::restartAfterEarlyPlaylistEnd(GstMessage* message)
{
    if (m_prerolled || m_seekInFlight || m_seekWaiting ||
        m_earlyPlaylistEndRestarts >= m_timings.earlyPlaylistEndRestarts)
        return false;
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->hlsDemux || GST_MESSAGE_SRC(message) != GST_OBJECT(m_shared->hlsDemux.get())) return false;
    }
    const GstStructure* details = nullptr;
    gst_message_parse_error_details(message, &details);
    guint status = 0;
    if (!details || !gst_structure_get_uint(details, names::httpStatusCode, &status) || status / 100 != 2) return false;
    qCInfo(lcMedia) << "the HLS client ended the playlist before showing it; loading again";
    const bool playing = GST_STATE_TARGET(m_pipeline.get()) == GST_STATE_PLAYING;
    const int restarts = m_earlyPlaylistEndRestarts + 1;
    // The unload retires the pipeline and the load builds a fresh one: playbin3 fails an
    // assertion when the failed run's pipeline loads again.
    unload();
    const LoadRequest request = m_request;
    load(request);
    m_earlyPlaylistEndRestarts = restarts;
    if (playing) setPlaying(true);
    return true;
}

void GstPlayerBackend::handleWarning(GstMessage* message)
{
    GError* rawError = nullptr;
    gchar* rawDebug = nullptr;
    gst_message_parse_warning(message, &rawError, &rawDebug);
    const gst::ErrorPtr error(rawError);
    const gst::CharPtr debug(rawDebug);
    ErrorLogEvent entry;
    entry.domain = error ? g_quark_to_string(error->domain) : "";
    entry.comment = error && error->message ? error->message : "";
    const std::string detail = debug ? debug.get() : "";
    entry.statusCode = statusCodeIn(entry.comment + " " + detail);
    // The element that warned has no URL of its own to report.
    entry.uri = "";
    qCDebug(lcMedia).noquote() << "pipeline warning:" << QString::fromStdString(redactUrlsIn(entry.comment)) << "status"
                               << entry.statusCode;
    if (m_events) m_events->backendWarning(entry);
}

void GstPlayerBackend::handleElementMessage(GstMessage* message)
{
    if (gst_is_missing_plugin_message(message)) {
        const gst::CharPtr text(gst_missing_plugin_message_get_description(message));
        PlayerError e{"missing-plugin",
                      PlayerError::missingDecoder,
                      std::string("decode error: no decoder for this media: ") + (text ? text.get() : "unknown"),
                      {}};
        qCInfo(lcMedia).noquote() << "missing plugin:" << (text ? text.get() : "unknown");
        if (!m_prerolled && m_events) m_events->backendError(e);
        return;
    }
    const GstStructure* s = gst_message_get_structure(message);
    if (!s || !gst_structure_has_name(s, names::streamingStatistics)) return;
    AccessLogEvent entry;
    if (const gchar* uri = gst_structure_get_string(s, names::statisticsUri)) entry.uri = uri;
    entry.serverAddress = hostOf(entry.uri);
    guint64 size = 0, time = 0;
    if (gst_structure_get_uint64(s, names::fragmentSize, &size)) {
        entry.bytesTransferred = std::int64_t(size);
        entry.mediaRequests = 1;
    }
    if (gst_structure_get_uint64(s, names::fragmentDownloadTime, &time)) entry.downloadSeconds = time / kNs;
    if (m_events) m_events->backendDownloaded(entry);
}

void GstPlayerBackend::handleStreamCollection(GstStreamCollection* collection)
{
    m_collection.reset(collection); // the parse gave us a reference
    publishStreams();
}

void GstPlayerBackend::handleSelectedStreams(GstMessage* message)
{
    m_selectedIds.clear();
    const guint n = gst_message_streams_selected_get_size(message);
    for (guint i = 0; i < n; ++i) {
        const gst::ObjectPtr<GstStream> stream(gst_message_streams_selected_get_stream(message, i));
        if (!stream) continue;
        if (const gchar* id = gst_stream_get_stream_id(stream.get())) m_selectedIds.emplace_back(id);
    }
    publishStreams();
    if (m_selectionInFlight) {
        m_selectionSettle->stop();
        sendWaitingSelection();
    }
}

static MediaStreamInfo::Kind kindOf(GstStreamType type)
{
    if (type & GST_STREAM_TYPE_VIDEO) return MediaStreamInfo::Kind::video;
    if (type & GST_STREAM_TYPE_AUDIO) return MediaStreamInfo::Kind::audio;
    if (type & GST_STREAM_TYPE_TEXT) return MediaStreamInfo::Kind::text;
    return MediaStreamInfo::Kind::other;
}

static std::string tagString(const GstTagList* tags, const char* tag)
{
    gchar* raw = nullptr;
    if (!gst_tag_list_get_string(tags, tag, &raw)) return {};
    const gst::CharPtr value(raw);
    return value ? value.get() : "";
}

static void readCaps(const GstCaps* caps, MediaStreamInfo& info)
{
    const gst::CharPtr text(gst_caps_to_string(caps));
    info.caps = text ? text.get() : "";
    if (gst_caps_get_size(caps) == 0) return;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    gst_structure_get_int(s, names::capsWidth, &info.width);
    gst_structure_get_int(s, names::capsHeight, &info.height);
    gst_structure_get_int(s, names::capsChannels, &info.channels);
    gst_structure_get_int(s, names::capsRate, &info.sampleRate);
}

void GstPlayerBackend::publishStreams()
{
    if (!m_collection) return;
    std::vector<MediaStreamInfo> streams;
    const guint n = gst_stream_collection_get_size(m_collection.get());
    for (guint i = 0; i < n; ++i) {
        GstStream* stream = gst_stream_collection_get_stream(m_collection.get(), i); // borrowed
        if (!stream) continue;
        MediaStreamInfo info;
        info.kind = kindOf(gst_stream_get_stream_type(stream));
        if (const gchar* id = gst_stream_get_stream_id(stream)) info.streamId = id;
        if (const gst::TagListPtr tags{gst_stream_get_tags(stream)}) {
            info.languageCode = tagString(tags.get(), GST_TAG_LANGUAGE_CODE);
            info.title = tagString(tags.get(), GST_TAG_TITLE);
        }
        if (const gst::CapsPtr caps{gst_stream_get_caps(stream)}) readCaps(caps.get(), info);
        info.selected = std::find(m_selectedIds.begin(), m_selectedIds.end(), info.streamId) != m_selectedIds.end();
        if (info.kind == MediaStreamInfo::Kind::text && m_shared->textHidden) info.selected = false;
        streams.push_back(std::move(info));
    }
    if (m_events) m_events->backendStreamsChanged(streams);
}

} // namespace plat

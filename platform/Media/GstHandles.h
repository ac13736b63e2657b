#pragma once
// Owners for the GStreamer and GLib objects the player's pipeline code holds: each releases
// its object with the matching unref or free call, so no code path releases by hand.
//
//   GstObjectPtr<GstElement> element(gst_element_factory_make(...)); // owns one reference
//   GstObjectPtr<GstElement>::adoptFloating(...)                      // sinks a floating ref
#include <gst/gst.h>
#include <gst/video/video.h>

#include <memory>

namespace plat::gst {

struct ObjectUnref {
    void operator()(gpointer object) const
    {
        if (object) gst_object_unref(object);
    }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

// Takes ownership of a freshly made element: sinks its floating reference, so the pointer
// holds a full one whatever a bin does with the element later.
template <class T>
ObjectPtr<T> adoptFloating(T* object)
{
    if (object) gst_object_ref_sink(object);
    return ObjectPtr<T>(object);
}

// A new reference to `object`.
template <class T>
ObjectPtr<T> addRef(T* object)
{
    if (object) gst_object_ref(object);
    return ObjectPtr<T>(object);
}

struct MiniObjectUnref {
    void operator()(gpointer object) const
    {
        if (object) gst_mini_object_unref(GST_MINI_OBJECT_CAST(object));
    }
};
using MessagePtr = std::unique_ptr<GstMessage, MiniObjectUnref>;
using QueryPtr = std::unique_ptr<GstQuery, MiniObjectUnref>;
using CapsPtr = std::unique_ptr<GstCaps, MiniObjectUnref>;
using SamplePtr = std::unique_ptr<GstSample, MiniObjectUnref>;
using TagListPtr = std::unique_ptr<GstTagList, MiniObjectUnref>;

struct StructureFree {
    void operator()(GstStructure* s) const
    {
        if (s) gst_structure_free(s);
    }
};
using StructurePtr = std::unique_ptr<GstStructure, StructureFree>;

struct ErrorFree {
    void operator()(GError* e) const
    {
        if (e) g_error_free(e);
    }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};
using CharPtr = std::unique_ptr<gchar, GFree>;

// A list of g_malloc'd strings.
struct StringListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_free); }
};
using StringListPtr = std::unique_ptr<GList, StringListFree>;

// A buffer mapped for reading while alive.
class MappedBuffer {
public:
    explicit MappedBuffer(GstBuffer* buffer)
        : m_buffer(buffer)
        , m_mapped(buffer && gst_buffer_map(buffer, &m_info, GST_MAP_READ))
    {
    }
    ~MappedBuffer()
    {
        if (m_mapped) gst_buffer_unmap(m_buffer, &m_info);
    }
    MappedBuffer(const MappedBuffer&) = delete;
    MappedBuffer& operator=(const MappedBuffer&) = delete;

    explicit operator bool() const { return m_mapped; }
    const guint8* data() const { return m_info.data; }
    gsize size() const { return m_info.size; }

private:
    GstBuffer* m_buffer;
    GstMapInfo m_info{};
    bool m_mapped;
};

// A video frame mapped for reading while alive.
class MappedVideoFrame {
public:
    MappedVideoFrame(const GstVideoInfo& info, GstBuffer* buffer)
        : m_mapped(buffer && gst_video_frame_map(&m_frame, &info, buffer, GST_MAP_READ))
    {
    }
    ~MappedVideoFrame()
    {
        if (m_mapped) gst_video_frame_unmap(&m_frame);
    }
    MappedVideoFrame(const MappedVideoFrame&) = delete;
    MappedVideoFrame& operator=(const MappedVideoFrame&) = delete;

    explicit operator bool() const { return m_mapped; }
    GstVideoFrame& frame() { return m_frame; }

private:
    GstVideoFrame m_frame{};
    bool m_mapped;
};

} // namespace plat::gst

#include "platform/Media/VideoSurface.h"

#include <QVideoSink>

namespace plat {

VideoSurface::VideoSurface(QObject* parent)
    : QObject(parent)
{
}

VideoSurface::~VideoSurface() = default;

void VideoSurface::setGravity(Gravity gravity)
{
    if (gravity == m_gravity) return;
    m_gravity = gravity;
    Q_EMIT gravityChanged();
}

void VideoSurface::present(const QVideoFrame& frame)
{
    ++m_presented;
    bool schedule = false;
    {
        std::lock_guard lock(m_mutex);
        m_pending = frame;
        schedule = !m_deliveryScheduled;
        m_deliveryScheduled = true;
    }
    if (schedule) QMetaObject::invokeMethod(this, &VideoSurface::deliver, Qt::QueuedConnection);
}

void VideoSurface::clear() { present(QVideoFrame()); }

void VideoSurface::deliver()
{
    {
        std::lock_guard lock(m_mutex);
        m_current = m_pending;
        m_pending = QVideoFrame();
        m_deliveryScheduled = false;
    }
    if (m_sink) m_sink->setVideoFrame(m_current);
    Q_EMIT frameChanged();
}

void VideoSurface::attach(QVideoSink* sink)
{
    if (m_sink == sink) return;
    m_sink = sink;
    if (m_sink) m_sink->setVideoFrame(m_current);
}

void VideoSurface::detach(QVideoSink* sink)
{
    if (m_sink == sink) m_sink = nullptr;
}

} // namespace plat

/*
 * Carries frames from any thread through one mutex-guarded pending slot to the attached QVideoSink
 * on the main thread. present() overwrites the slot and posts a deliver() only when none is
 * queued, so frames arriving before it runs replace each other. deliver() moves the slot into
 * m_current unless withdrawPending() flagged it.
 */
#include "platform/Media/VideoSurface.h"

#include "platform/Dispatch/QueuedCallGate.h"

#include <QVideoSink>

#include <utility>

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
        // A new frame cancels an earlier withdrawal, so only the frame pending when
        // withdrawPending() ran is dropped.
        m_withdrawn = false;
        schedule = !m_deliveryScheduled;
        m_deliveryScheduled = true;
    }
    if (!schedule) return;
    postQueued(this, [this] { deliver(); });
}

void VideoSurface::clear() { present(QVideoFrame()); }

void VideoSurface::withdrawPending()
{
    std::lock_guard lock(m_mutex);
    // A pending empty frame from clear() is never withdrawn, so a queued clear still blanks the
    // sink.
    if (m_deliveryScheduled && m_pending.isValid()) m_withdrawn = true;
}

void VideoSurface::deliver()
{
    {
        std::lock_guard lock(m_mutex);
        m_deliveryScheduled = false;
        const bool withdrawn = std::exchange(m_withdrawn, false);
        QVideoFrame frame = std::exchange(m_pending, QVideoFrame());
        if (withdrawn) return;
        m_current = std::move(frame);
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

/*
 * Tallies the valid frames its inner sink receives, keeping the newest one's size and start time.
 */
#include "platform/Media/RecordingVideoSink.h"

#include <QVideoFrame>

namespace plat {

RecordingVideoSink::RecordingVideoSink(QObject* parent)
    : QObject(parent)
{
    connect(&m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        // An invalid frame sets only the empty flag; the count, size and start time stay.
        m_lastEmpty = !frame.isValid();
        if (m_lastEmpty) return;
        ++m_frames;
        m_lastSize = frame.size();
        m_lastStart = frame.startTime();
    });
}

void RecordingVideoSink::reset()
{
    m_frames = 0;
    m_lastSize = {};
    m_lastStart = -1;
}

} // namespace plat

#pragma once
// RecordingVideoSink: a video sink for headless tests and benchmarks. Attach its sink to a
// VideoSurface; it counts the frames it is shown and keeps the newest one's size and time.
#include <QObject>
#include <QSize>
#include <QVideoSink>

#include <cstdint>
#include <vector>

namespace plat {

class RecordingVideoSink : public QObject {
    Q_OBJECT
public:
    explicit RecordingVideoSink(QObject* parent = nullptr);

    QVideoSink* videoSink() { return &m_sink; }

    std::uint64_t frameCount() const { return m_frames; }
    QSize lastSize() const { return m_lastSize; }
    // Start time of the newest valid frame in microseconds, -1 before any.
    qint64 lastStartTime() const { return m_lastStart; }
    // Whether the newest frame was an empty one (the surface was cleared).
    bool lastWasEmpty() const { return m_lastEmpty; }
    void reset();

private:
    QVideoSink m_sink;
    std::uint64_t m_frames = 0;
    QSize m_lastSize;
    qint64 m_lastStart = -1;
    bool m_lastEmpty = true;
};

} // namespace plat

#pragma once
// VideoSurface: the one frame hub through which video reaches the screen. Every source feeds
// it (the system player's video output, the engine's own renderer); the QVideoSink attached
// last (a QML VideoOutput's, or a RecordingVideoSink's in tests) shows the newest frame.
//
// present() may be called from any thread. Frames reach the sink on the main thread; when
// frames come faster than the main thread takes them, the older ones are skipped. Attach and
// detach on the main thread.
#include <QObject>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace plat {

class VideoSurface : public QObject {
    Q_OBJECT
public:
    // How the picture fills the view that shows it.
    enum class Gravity {
        resizeAspect,     // whole picture, letterboxed
        resizeAspectFill, // fills the view, cropped
        resize,           // stretched to the view
    };

    explicit VideoSurface(QObject* parent = nullptr);
    ~VideoSurface() override;

    Gravity gravity() const { return m_gravity; }
    void setGravity(Gravity gravity);

    void present(const QVideoFrame& frame);
    // Shows nothing (an empty frame) until the next present().
    void clear();
    // Takes back a frame given to present() that the main thread has not shown yet (a flushed
    // queue's); the frame on show stays.
    void withdrawPending();

    // Makes `sink` the one that shows frames; it gets the current frame at once. The sink
    // attached before keeps its last frame and gets no more.
    void attach(QVideoSink* sink);
    // Detaches `sink` when it is the attached one.
    void detach(QVideoSink* sink);
    QVideoSink* attachedSink() const { return m_sink; }

    QVideoFrame currentFrame() const { return m_current; }
    // Frames handed to present() since creation.
    std::uint64_t framesPresented() const { return m_presented.load(); }

Q_SIGNALS:
    void frameChanged();
    void gravityChanged();

private:
    void deliver();

    std::mutex m_mutex;
    QVideoFrame m_pending;
    bool m_deliveryScheduled = false;
    bool m_withdrawn = false;
    std::atomic<std::uint64_t> m_presented{0};
    // Main thread only.
    QPointer<QVideoSink> m_sink;
    QVideoFrame m_current;
    Gravity m_gravity = Gravity::resizeAspect;
};

} // namespace plat

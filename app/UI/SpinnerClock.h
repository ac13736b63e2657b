#pragma once
// SpinnerClock: the step of a busy spinner (Spinner.qml), advanced by a main-thread timer a few
// times a second while `running`. Every running clock steps on the same tick, so any number of
// spinners on screen ask for one frame per step between them.
//
// The style's busy indicator animates on the render thread and asks for the next frame as soon
// as one is drawn: without vertical sync (software OpenGL, a virtual display) that is hundreds of
// whole-window frames a second for as long as a spinner shows.
// Main thread.
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vezl {

class SpinnerClock : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    // Counts up by one each tick while running; keeps its value while stopped.
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
public:
    static constexpr int kIntervalMs = 100;

    explicit SpinnerClock(QObject* parent = nullptr);
    ~SpinnerClock() override;

    bool running() const { return m_running; }
    void setRunning(bool running);
    int step() const { return m_step; }

Q_SIGNALS:
    void runningChanged();
    void stepChanged();

private:
    friend class SpinnerTicker;
    void advance();

    bool m_running = false;
    int m_step = 0;
};

} // namespace vezl

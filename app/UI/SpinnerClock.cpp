#include "app/UI/SpinnerClock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace vezl {

// The one timer every running clock steps on; it runs only while a clock runs.
class SpinnerTicker : public QObject {
public:
    static SpinnerTicker& instance()
    {
        if (!slot()) slot() = new SpinnerTicker(QCoreApplication::instance());
        return *slot();
    }
    // None once the application has gone (it owns the ticker).
    static SpinnerTicker* existing() { return slot(); }

    void add(SpinnerClock* clock)
    {
        m_clocks.push_back(clock);
        if (!m_timer.isActive()) m_timer.start();
    }

    void remove(SpinnerClock* clock)
    {
        m_clocks.erase(std::remove(m_clocks.begin(), m_clocks.end(), clock), m_clocks.end());
        if (m_clocks.empty()) m_timer.stop();
    }

private:
    static QPointer<SpinnerTicker>& slot()
    {
        static QPointer<SpinnerTicker> ticker;
        return ticker;
    }

    explicit SpinnerTicker(QObject* parent)
        : QObject(parent)
    {
        m_timer.setInterval(SpinnerClock::kIntervalMs);
        connect(&m_timer, &QTimer::timeout, this, &SpinnerTicker::tick);
    }

    void tick()
    {
        // A step may stop or destroy clocks (a handler in QML); those still running advance.
        std::vector<QPointer<SpinnerClock>> clocks(m_clocks.begin(), m_clocks.end());
        for (const auto& clock : clocks) {
            if (clock && clock->m_running) clock->advance();
        }
    }

    QTimer m_timer;
    std::vector<SpinnerClock*> m_clocks;
};

SpinnerClock::SpinnerClock(QObject* parent)
    : QObject(parent)
{
}

SpinnerClock::~SpinnerClock()
{
    if (SpinnerTicker* ticker = SpinnerTicker::existing(); ticker && m_running) ticker->remove(this);
}

void SpinnerClock::setRunning(bool running)
{
    if (running == m_running) return;
    m_running = running;
    if (running)
        SpinnerTicker::instance().add(this);
    else if (SpinnerTicker* ticker = SpinnerTicker::existing())
        ticker->remove(this);
    Q_EMIT runningChanged();
}

void SpinnerClock::advance()
{
    ++m_step;
    Q_EMIT stepChanged();
}

} // namespace vezl

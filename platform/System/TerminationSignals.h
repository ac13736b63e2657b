#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace plat {

// Turns SIGTERM, SIGINT and SIGHUP (a session logging out, `kill`, Ctrl-C in a terminal) into a
// call on the main thread, so the application quits through its normal path and saves what it
// saves on quitting. The handler only writes a byte to a socket pair; the rest runs on the main
// thread's event loop. One instance at a time; the previous dispositions come back when it goes.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Whether the handlers are in place (false when another instance holds them or the socket
    // pair could not be made).
    bool isInstalled() const { return m_installed; }

private:
    void drain();

    std::function<void(int)> m_onSignal;
    QSocketNotifier* m_notifier = nullptr;
    bool m_installed = false;
};

} // namespace plat

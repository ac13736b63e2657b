/*
 * Installs one handler for SIGTERM, SIGINT and SIGHUP that writes the signal number as a byte into
 * a nonblocking socket pair. A QSocketNotifier on the read end wakes the event loop, and drain
 * calls the callback once per byte read. The file-level state holds both ends and the saved
 * dispositions, so one installed instance at a time can use them.
 */
#include "platform/System/TerminationSignals.h"

#include "platform/System/SystemLog.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plat {

namespace {
constexpr std::array kSignals{SIGTERM, SIGINT, SIGHUP};

// Written by the handler, so plain ints: -1 while no instance is installed.
std::atomic<int> g_writeEnd{-1};
int g_readEnd = -1;
std::array<struct sigaction, kSignals.size()> g_previous{};

void onSignal(int signal)
{
    // errno is saved and restored, since write may change it under the interrupted code.
    const int saved = errno;
    const int fd = g_writeEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        // The signals handled here have numbers below 256, so one byte carries them.
        const auto byte = static_cast<unsigned char>(signal);
        // On a full buffer the nonblocking write fails instead of blocking the handler, and that
        // byte is lost.
        [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
    }
    errno = saved;
}
} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal_, QObject* parent)
    : QObject(parent)
    , m_onSignal(std::move(onSignal_))
{
    // While another instance is installed this one does nothing and reports not installed.
    if (g_writeEnd.load() >= 0) {
        qCWarning(lcSystem) << "termination signals are already handled elsewhere";
        return;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
        qCWarning(lcSystem) << "no socket pair for termination signals:" << strerror(errno);
        return;
    }
    g_readEnd = pair[0];
    // Both ends are set before the handlers are installed, so a signal never finds a half-made
    // pair.
    g_writeEnd.store(pair[1]);
    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &action, &g_previous[i]);
    m_notifier = new QSocketNotifier(g_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::drain);
    m_installed = true;
}

TerminationSignals::~TerminationSignals()
{
    if (!m_installed) return;
    // Dispositions are restored before the write end is withdrawn; the notifier is deleted before
    // its descriptor is closed.
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    const int writeEnd = g_writeEnd.exchange(-1);
    delete m_notifier;
    ::close(writeEnd);
    ::close(g_readEnd);
    g_readEnd = -1;
}

void TerminationSignals::drain()
{
    unsigned char byte = 0;
    // Reads until the nonblocking socket is empty, so several signals arriving together each reach
    // the callback.
    while (::read(g_readEnd, &byte, 1) == 1) {
        qCInfo(lcSystem) << "signal" << byte << "received: quitting";
        if (m_onSignal) m_onSignal(byte);
    }
}

} // namespace plat

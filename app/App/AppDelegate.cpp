#include "app/App/AppDelegate.h"

#include "platform/System/TerminationSignals.h"

#include <QGuiApplication>
#include <QQuickGraphicsConfiguration>
#include <QQuickWindow>
#include <QWindow>

namespace vezl {

AppDelegate::AppDelegate(plat::Defaults& defaults, plat::NotificationCenter& center, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_center(center)
{
}

void AppDelegate::applicationDidFinishLaunching()
{
    QGuiApplication::setQuitOnLastWindowClosed(true);
    // A session logging out or `kill` ends the application the way closing it does, so the
    // window's frame and the player's position are saved on the way down.
    if (!m_signals) m_signals = new plat::TerminationSignals([](int) { QCoreApplication::quit(); }, this);
    connect(
        qGuiApp, &QCoreApplication::aboutToQuit, this,
        [this] {
            saveFrame();
            applicationWillTerminate();
        },
        Qt::DirectConnection);
}

void AppDelegate::applicationWillTerminate() { m_center.post(kWillTerminate); }

void AppDelegate::setUpWindow(QWindow* window)
{
    if (!window) return;
    m_window = window;
    window->setTitle(QStringLiteral("vezl"));
    if (const auto stored = m_defaults.string(QString::fromLatin1(kFrameAutosaveName))) {
        if (const auto frame = frameFromText(*stored)) {
            window->setGeometry(QRect(frame->topLeft(), frame->size().expandedTo(window->minimumSize())));
        }
    }
    if (window->visibility() == QWindow::FullScreen) window->showNormal();
    // The interface is flat, so the scene graph needs no depth buffer to order what it draws,
    // and without one it neither clears nor tests a depth value for each pixel of each frame:
    // under software OpenGL that is a tenth of what a frame of video costs to draw. Taken when
    // the scene graph starts, which is after the window's first turn of the event loop.
    if (auto* quick = qobject_cast<QQuickWindow*>(window)) {
        QQuickGraphicsConfiguration config = quick->graphicsConfiguration();
        config.setDepthBufferFor2D(false);
        quick->setGraphicsConfiguration(config);
    }
    connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible) saveFrame();
    });
}

void AppDelegate::saveFrame()
{
    if (!m_window || m_window->visibility() == QWindow::FullScreen) return;
    m_defaults.setString(QString::fromLatin1(kFrameAutosaveName), frameToText(m_window->geometry()));
}

std::optional<QRect> AppDelegate::frameFromText(const QString& text)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 4) return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok) return std::nullopt;
    }
    if (v[2] <= 0 || v[3] <= 0) return std::nullopt;
    return QRect(v[0], v[1], v[2], v[3]);
}

QString AppDelegate::frameToText(const QRect& frame)
{
    return QStringLiteral("%1,%2,%3,%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

} // namespace vezl

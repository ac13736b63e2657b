/*
 * Builds, places and tears down the floating picture-in-picture window around the shared PiPModel.
 * present() wires the model's tap and close actions and creates the window from the handed-in QML
 * component, passing the model and the engine's view. It then sets the window's flags, minimum
 * size and geometry, shows it, and raises active. hide() reverses this and defers deletion of the
 * window. m_window is the only record of an open panel, so both calls check it first.
 */
#include "app/Player/PiPController.h"

#include "app/Player/PlayerLog.h"
#include "engine/View/BrisenPlayerView.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QScreen>

namespace vezl {

PiPController::PiPController(QQmlComponent* window, QObject* parent)
    : QObject(parent)
    , m_windowComponent(window)
    , m_model(new PiPModel(this))
{
}

PiPController::~PiPController()
{
    // An open window is deleted at once here, unlike hide(), which defers it to the event loop.
    if (m_window) delete m_window.data();
}

PiPController& PiPController::shared()
{
    // Created on the first call and never destroyed; it has no component until setWindow() hands
    // one in.
    static PiPController* controller = new PiPController();
    return *controller;
}

void PiPController::setWindow(QQmlComponent* window) { m_windowComponent = window; }

QRect PiPController::initialGeometry(const QRect& available)
{
    // Qt's y axis grows downwards: the bottom edge sits 40 px above the available bottom.
    const int x = available.x() + available.width() - kRightInset - kWidth;
    // With an available area of (0, 0, 1920, 1040): x = 1920 - 20 - 480 = 1420 and y = 1040 - 40 -
    // 270 = 730.
    const int y = available.y() + available.height() - kBottomInset - kHeight;
    return {x, y, kWidth, kHeight};
}

void PiPController::present(brisen::BrisenPlayerView* view, std::function<void()> onTap, std::function<void()> onClose)
{
    if (m_window) return;
    if (!m_windowComponent) {
        qCWarning(lcPlayer) << "picture in picture: no window was handed in for the panel";
        return;
    }
    // A missing tap action becomes a no-op, so the model's tap() always has something to call.
    m_model->onTap = onTap ? std::move(onTap) : [] {};
    QPointer<PiPController> self(this);
    // Closing hides the panel first and then runs the caller's action; the QPointer skips hide()
    // if the controller is already gone.
    m_model->onClose = [self, onClose = std::move(onClose)] {
        if (self) self->hide();
        if (onClose) onClose();
    };
    QQmlComponent& component = *m_windowComponent;
    // A component that is still loading or has errors creates nothing, which ends in the failure
    // branch below with its error text.
    QObject* created = component.isReady()
        ? component.createWithInitialProperties({{QStringLiteral("pipModel"), QVariant::fromValue(m_model)},
                                                 {QStringLiteral("playerView"), QVariant::fromValue<QObject*>(view)}})
        : nullptr;
    auto* window = qobject_cast<QQuickWindow*>(created);
    if (!window) {
        // Removes an object of the wrong type; when nothing was created this deletes null.
        delete created;
        qCWarning(lcPlayer) << "picture in picture: the panel could not be made:" << component.errorString();
        return;
    }
    window->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    window->setMinimumSize(QSize(kMinWidth, kMinHeight));
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the panel opens at the origin at its default size.
    window->setGeometry(screen ? initialGeometry(screen->availableGeometry()) : QRect(0, 0, kWidth, kHeight));
    window->show();
    m_window = window;
    m_active = true;
    Q_EMIT activeChanged();
}

void PiPController::hide()
{
    if (!m_window) return;
    QQuickWindow* window = m_window;
    m_window.clear();
    window->hide();
    // The panel's video output lets go of the view before the window is deleted.
    window->deleteLater();
    // active follows m_window: false here, true only after a successful present().
    m_active = false;
    Q_EMIT activeChanged();
}

} // namespace vezl

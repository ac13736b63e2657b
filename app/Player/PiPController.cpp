#include "app/Player/PiPController.h"

#include "app/App/VezlApp.h"
#include "app/Player/PlayerLog.h"
#include "engine/View/BrisenPlayerView.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

namespace vezl {

namespace {
const QUrl kWindowUrl(QStringLiteral("qrc:/qt/qml/Vezl/Player/PiPWindow.qml"));
}

PiPController::PiPController(QQmlEngine* engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_model(new PiPModel(this))
{
}

PiPController::~PiPController()
{
    if (m_window) delete m_window.data();
}

PiPController& PiPController::shared()
{
    static PiPController* controller = new PiPController();
    return *controller;
}

void PiPController::setEngine(QQmlEngine* engine)
{
    if (!m_engine) m_engine = engine;
}

QQmlEngine& PiPController::engine()
{
    if (m_engine) return *m_engine;
    if (!m_ownEngine) {
        m_ownEngine = std::make_unique<QQmlEngine>();
        VezlApp::prepareEngine(*m_ownEngine, QStringLiteral(":/icons"));
    }
    return *m_ownEngine;
}

QRect PiPController::initialGeometry(const QRect& available)
{
    // Qt's y axis grows downwards: the bottom edge sits 40 px above the available bottom.
    const int x = available.x() + available.width() - kRightInset - kWidth;
    const int y = available.y() + available.height() - kBottomInset - kHeight;
    return {x, y, kWidth, kHeight};
}

void PiPController::present(brisen::BrisenPlayerView* view, std::function<void()> onTap, std::function<void()> onClose)
{
    if (m_window) return;
    m_model->onTap = onTap ? std::move(onTap) : [] {};
    QPointer<PiPController> self(this);
    m_model->onClose = [self, onClose = std::move(onClose)] {
        if (self) self->hide();
        if (onClose) onClose();
    };
    QQmlComponent component(&engine(), kWindowUrl);
    QObject* created = component.isReady()
        ? component.createWithInitialProperties({{QStringLiteral("pipModel"), QVariant::fromValue(m_model)},
                                                 {QStringLiteral("playerView"), QVariant::fromValue<QObject*>(view)}})
        : nullptr;
    auto* window = qobject_cast<QQuickWindow*>(created);
    if (!window) {
        delete created;
        qCWarning(lcPlayer) << "picture in picture: the panel could not be made:" << component.errorString();
        return;
    }
    window->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    window->setMinimumSize(QSize(kMinWidth, kMinHeight));
    const QScreen* screen = QGuiApplication::primaryScreen();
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
    m_active = false;
    Q_EMIT activeChanged();
}

} // namespace vezl

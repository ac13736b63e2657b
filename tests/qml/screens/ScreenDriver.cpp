#include "tests/qml/screens/ScreenDriver.h"
#include "tests/qml/QuickItems.h"

#include "app/App/VezlApp.h"
#include "platform/System/FontRegistry.h"
#include "platform/UI/ImageLoader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include <cstdio>

namespace vezl::test {

namespace {
QRectF sceneRect(const QQuickItem* i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); }

// The area the wheel scrolls to bring an item into view: the nearest enclosing one that
// scrolls up and down (a row of cards that only scrolls sideways sits inside a page that does).
QQuickItem* pageScrollerOf(QQuickItem* i)
{
    for (QQuickItem* p = scrollerOf(i); p; p = scrollerOf(p)) {
        if (p->property("flickableDirection").toInt() != 1 /* HorizontalFlick */) return p;
    }
    return nullptr;
}
} // namespace

QString ScreenDriver::prepareApplication()
{
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    QQuickStyle::setStyle("Basic");
    const QString family = plat::FontRegistry::registerDirectory(":/fonts");
    if (!family.isEmpty()) QGuiApplication::setFont(QFont(family));
    return family;
}

ScreenDriver::ScreenDriver(QString outDir)
    : m_outDir(std::move(outDir))
{
}

bool ScreenDriver::openWindow(QQmlApplicationEngine& engine, vezl::VezlApp& app)
{
    vezl::VezlApp::prepareEngine(engine, ":/icons");
    engine.setInitialProperties({{"app", QVariant::fromValue(&app)}});
    engine.load(QUrl("qrc:/qt/qml/Vezl/Main.qml"));
    return shown(engine);
}

bool ScreenDriver::openWindow(QQmlApplicationEngine& engine, const QByteArray& qml, const QVariantMap& properties)
{
    vezl::VezlApp::prepareEngine(engine, ":/icons");
    engine.setInitialProperties(properties);
    engine.loadData(qml, QUrl("qrc:/screens/Window.qml"));
    return shown(engine);
}

bool ScreenDriver::shown(QQmlApplicationEngine& engine)
{
    if (engine.rootObjects().isEmpty()) return false;
    m_window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (!m_window) return false;
    m_window->requestActivate();
    check(QTest::qWaitForWindowExposed(m_window), "window exposed");
    // On a loaded machine the first frames and the focus take a while; keys wait for both.
    (void)QTest::qWaitForWindowActive(m_window, 5000); // without a window manager it may never be "active"
    QTest::qWait(500);
    return true;
}

void ScreenDriver::attachImages(QQmlApplicationEngine& engine, const QList<QSslCertificate>& extraCa)
{
    plat::ImageLoader::Options images;
    images.cacheDirectory = m_imageCache.path();
    images.extraCaCertificates = extraCa;
    plat::ImageLoader::attach(engine, images);
}

bool ScreenDriver::pickFirstProfile(const vezl::VezlApp& app)
{
    key(Qt::Key_Tab);
    key(Qt::Key_Return);
    const bool inShell = app.rootState() == vezl::VezlApp::RootState::shell;
    check(inShell, "Return on the first profile opens the shell");
    return inShell;
}

void ScreenDriver::check(bool ok, const char* what)
{
    if (ok) return;
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++m_failures;
}

bool ScreenDriver::waitFor(const std::function<bool()>& done, int ms) { return QTest::qWaitFor(done, ms); }

QQuickItem* ScreenDriver::item(const QString& name) const
{
    QQuickItem* found = findItem(m_window->contentItem(), name);
    if (!found) found = m_window->findChild<QQuickItem*>(name);
    return found && found->isVisible() ? found : nullptr;
}

bool ScreenDriver::shows(const QString& name) const
{
    if (item(name)) return true;
    QObject* popup = m_window->findChild<QObject*>(name);
    return popup && popup->property("visible").toBool();
}

bool ScreenDriver::await(const QString& name)
{
    return waitFor([&] { return shows(name); });
}

bool ScreenDriver::hasFocus(const QString& name) const
{
    return m_window->activeFocusItem() && m_window->activeFocusItem()->objectName() == name;
}

void ScreenDriver::key(Qt::Key k, Qt::KeyboardModifiers mods)
{
    QTest::keyClick(m_window, k, mods);
    QTest::qWait(150);
}

void ScreenDriver::type(const QString& text)
{
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, m_window, Qt::Key(0), QString(c), Qt::NoModifier);
        QTest::qWait(30);
    }
    QTest::qWait(120);
}

void ScreenDriver::click(const QString& name)
{
    QQuickItem* i = await(name) ? item(name) : nullptr;
    if (!i) {
        std::fprintf(stderr, "FAILED: no %s to click\n", qPrintable(name));
        ++m_failures;
        return;
    }
    scrollIntoView(i);
    const QPoint centre = i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
    QTest::mouseMove(m_window, centre);
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre);
    QTest::qWait(120);
}

bool ScreenDriver::scrollIntoView(QQuickItem* i)
{
    // A flick started by the wheel glides on for a while and may carry the item past the
    // view: this waits until it has stopped, inside the scroll area.
    QQuickItem* scroller = pageScrollerOf(i);
    for (int round = 0; round < 6; ++round) {
        wheelIntoView(i);
        QRectF before = sceneRect(i);
        for (int n = 0; n < 40; ++n) {
            QTest::qWait(50);
            const QRectF now = sceneRect(i);
            if (now == before) break;
            before = now;
        }
        if (!scroller || sceneRect(scroller).contains(sceneRect(i))) break;
    }
    return !scroller || sceneRect(scroller).contains(sceneRect(i));
}

// Turns the mouse wheel over the item's scroll area, a notch at a time, until the item is inside
// it, as a user reaching a control further down a page would. Each notch waits for the glide it
// starts to end, so the page does not overshoot the item and come back past it.
void ScreenDriver::wheelIntoView(QQuickItem* i)
{
    QQuickItem* scroller = pageScrollerOf(i);
    if (!scroller) return;
    static QElapsedTimer since;
    if (!since.isValid()) since.start();
    for (int n = 0; n < 60; ++n) {
        const QRectF area = sceneRect(scroller);
        const QRectF r = sceneRect(i);
        if (area.contains(r)) return;
        // Over the margin beside the content, where no control takes the wheel.
        const QPointF at(area.left() + 8, area.center().y());
        const int step = r.bottom() > area.bottom() ? -120 : 120;
        QWheelEvent wheel(at, m_window->mapToGlobal(at), QPoint(), QPoint(0, step), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // Scroll areas judge wheel speed by the events' times, which must move forwards.
        wheel.setTimestamp(ulong(since.elapsed() + 100000));
        QGuiApplication::sendEvent(m_window, &wheel);
        QTest::qWait(60);
        (void)QTest::qWaitFor([scroller] { return !scroller->property("moving").toBool(); }, 3000);
    }
}

void ScreenDriver::record(const QString& name, const QString& key)
{
    QQuickItem* i = item(name);
    if (!i) return;
    const QRectF r = sceneRect(i);
    m_geometry.insert(key, QJsonObject{{"x", r.x()}, {"y", r.y()}, {"w", r.width()}, {"h", r.height()}});
}

void ScreenDriver::shoot(const char* file, int settleMs)
{
    QTest::qWait(settleMs); // animations settle
    const QImage image = m_window->grabWindow();
    check(!image.isNull() && image.save(m_outDir + "/" + file), file);
}

int ScreenDriver::finish()
{
    QFile out(m_outDir + "/geometry.json");
    check(out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(m_geometry).toJson()) > 0, "geometry written");
    return m_failures == 0 ? 0 : 1;
}

} // namespace vezl::test

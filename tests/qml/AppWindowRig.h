#pragma once
// The program's main window over a real VezlApp made of test parts, on the offscreen platform,
// with the few ways a test looks into it and drives it. Screen tests derive from it and add
// their own ways of reaching a control (a wheel turned, a column scrolled).
#include "tests/app/App/TestAppParts.h"
#include "tests/qml/QuickItems.h"
#include "tests/support/EventLoop.h"
#include "tests/support/QmlHarness.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <chrono>
#include <memory>

namespace vezl::test {

struct AppWindowRig {
    TestAppParts parts;
    std::unique_ptr<VezlApp> app = parts.makeApp();
    QmlHarness harness;
    QQuickWindow* window = nullptr;

    // Builds the window; `window` stays null when the QML does not load (the harness says why).
    void open()
    {
        VezlApp::prepareEngine(harness.engine(), QStringLiteral(":/icons"));
        window = qobject_cast<QQuickWindow*>(
            harness.load("qrc:/qt/qml/Vezl/Main.qml", {{"app", QVariant::fromValue(app.get())}}));
        if (!window) return;
        window->requestActivate();
        (void)QTest::qWaitForWindowExposed(window);
        settle();
    }
    void settle() const
    {
        spinFor(std::chrono::milliseconds(30));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QQuickItem* item(const QString& name) const { return window ? findItem(window->contentItem(), name) : nullptr; }
    // An item, or a sheet (a popup, which is no item) by its name.
    bool shows(const QString& name) const
    {
        if (QQuickItem* i = item(name)) return i->isVisible();
        QObject* popup = window ? window->findChild<QObject*>(name) : nullptr;
        return popup && popup->property("visible").toBool();
    }
    // Waits for an item or a sheet to show (sheets open through loaders).
    bool await(const QString& name) const
    {
        return waitUntil([&] { return shows(name); }, std::chrono::seconds(20));
    }
    bool awaitGone(const QString& name) const
    {
        return waitUntil([&] { return !shows(name); }, std::chrono::seconds(20));
    }
    void clickCentre(QQuickItem* i) const
    {
        const QPointF centre = i->mapToScene(QPointF(i->width() / 2, i->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        settle();
    }
    void type(const QString& text) const
    {
        for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, window, Qt::Key(0), QString(c), Qt::NoModifier);
        settle();
    }
    void key(Qt::Key k) const
    {
        QTest::keyClick(window, k);
        settle();
    }
    QString text(const QString& name) const
    {
        QQuickItem* i = item(name);
        return i ? i->property("text").toString() : QString();
    }
    QString warnings() const { return harness.warnings().join('\n'); }
};

} // namespace vezl::test

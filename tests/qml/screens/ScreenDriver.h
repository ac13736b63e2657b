#pragma once
// What the screen programs share: the application set up as the program sets it up, the real
// window opened on Main.qml, and user input sent to it the way a user sends it (keys, typed
// text, clicks, the mouse wheel). A failed step is counted and printed ("FAILED: ..."); the
// on-screen rectangles of the items a test checks go to "geometry.json" beside the screenshots.
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <functional>
#include <memory>

class QGuiApplication;
class QQmlApplicationEngine;
class QQuickItem;
class QQuickWindow;

namespace vezl {
class VezlApp;
}

namespace vezl::test {

class ScreenDriver {
public:
    // Right to left, the Basic style and the bundled fonts, as the program has them.
    static QString prepareApplication();

    explicit ScreenDriver(QString outDir);

    // Loads Main.qml with `app` and waits until the window is on screen; false when it is not.
    bool openWindow(QQmlApplicationEngine& engine, vezl::VezlApp& app);
    // Loads a window from QML text (its imports resolved as the program's are) with these
    // initial properties and waits until it is on screen.
    bool openWindow(QQmlApplicationEngine& engine, const QByteArray& qml, const QVariantMap& properties);
    QQuickWindow* window() const { return m_window; }
    // Posters and backdrops through the program's image loader, cached in a folder that goes
    // with the driver; `extraCa` is the test server's own authority when it serves https.
    void attachImages(QQmlApplicationEngine& engine, const QList<QSslCertificate>& extraCa = {});
    // The gate as a user passes it: Tab reaches the first profile, Return picks it.
    bool pickFirstProfile(const vezl::VezlApp& app);

    void check(bool ok, const char* what);
    bool waitFor(const std::function<bool()>& done, int ms = 20000);

    // A visible item found through the visual tree (Repeater items have no QObject parent) or
    // the window's overlay (popups' items).
    QQuickItem* item(const QString& name) const;
    // An item, or a sheet (a popup, which is no item), shown by that name.
    bool shows(const QString& name) const;
    bool await(const QString& name);
    bool hasFocus(const QString& name) const;

    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier);
    // Each character as the key press a keyboard layout would send (Arabic letters and digits too).
    void type(const QString& text);
    // Waits for the item, turns the wheel until it is in view, and clicks its centre.
    void click(const QString& name);
    // Turns the wheel until the item lies inside the page that scrolls it, and waits until the
    // page stops; false when it could not be brought there.
    bool scrollIntoView(QQuickItem* item);

    void record(const QString& name, const QString& key);
    void shoot(const char* file, int settleMs = 400);
    // Writes geometry.json; the program's exit code: 0 when no step failed.
    int finish();

private:
    bool shown(QQmlApplicationEngine& engine);
    void wheelIntoView(QQuickItem* item);

    QString m_outDir;
    QTemporaryDir m_imageCache;
    QJsonObject m_geometry;
    int m_failures = 0;
    QQuickWindow* m_window = nullptr;
};

} // namespace vezl::test

// Runs the program's window under a real X server (the test starts it under Xvfb), drives it
// with key events the way a user would, and saves screenshots of the shell, the paste-a-link
// sheet and the player's layer into the folder given as the first argument, with the on-screen
// rectangles of the items the test checks ("geometry.json"). Exits non-zero on a failed step.
#include "tests/app/App/TestAppParts.h"
#include "platform/System/FontRegistry.h"

#include <QFont>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <cstdio>
#include "VezlQmlPlugins.h"

namespace {
QString outDir;
QJsonObject geometry;
int failures = 0;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

// Items made by a Repeater have no QObject parent, so items are found through the visual tree.
QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
}

QQuickItem* item(QQuickWindow* window, const char* name)
{
    if (QQuickItem* found = findItem(window->contentItem(), name)) return found;
    // Popups' items live in the window's overlay.
    return window->findChild<QQuickItem*>(name);
}

void record(QQuickWindow* window, const char* name, const char* key)
{
    QQuickItem* i = item(window, name);
    if (!i) return;
    const QRectF r = i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
    geometry.insert(key, QJsonObject{{"x", r.x()}, {"y", r.y()}, {"w", r.width()}, {"h", r.height()}});
}

void shoot(QQuickWindow* window, const char* file)
{
    QTest::qWait(400); // animations settle
    const QImage image = window->grabWindow();
    check(!image.isNull() && image.save(outDir + "/" + file), file);
}

void key(QQuickWindow* window, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::keyClick(window, k, mods);
    QTest::qWait(150);
}

void type(QQuickWindow* window, const char* text)
{
    for (const char* c = text; *c; ++c) QTest::keyClick(window, *c);
    QTest::qWait(60);
}
} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) return 2;
    outDir = QString::fromLocal8Bit(argv[1]);
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    QQuickStyle::setStyle("Basic");
    const QString family = plat::FontRegistry::registerDirectory(":/fonts");
    if (!family.isEmpty()) QGuiApplication::setFont(QFont(family));

    vezl::test::TestAppParts parts;
    auto vezlApp = parts.makeApp();
    QQmlApplicationEngine engine;
    vezl::VezlApp::prepareEngine(engine, ":/icons");
    engine.setInitialProperties({{"app", QVariant::fromValue(vezlApp.get())}});
    engine.load(QUrl("qrc:/qt/qml/Vezl/Main.qml"));
    if (engine.rootObjects().isEmpty()) return 3;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    window->requestActivate();
    check(QTest::qWaitForWindowExposed(window), "window exposed");
    // On a loaded machine the first frames and the focus take a while; keys wait for both.
    (void)QTest::qWaitForWindowActive(window, 5000); // without a window manager it may never be "active"
    QTest::qWait(500);
    check(family == "IBM Plex Sans Arabic", "IBM Plex Sans Arabic registered");

    // The gate: Tab reaches the first profile, Return picks it.
    key(window, Qt::Key_Tab);
    key(window, Qt::Key_Return);
    check(vezlApp->rootState() == vezl::VezlApp::RootState::shell, "Return on the first profile opens the shell");

    // Tab through the top bar to the search tab and press it with Return.
    auto focused = [window](const char* name) {
        return window->activeFocusItem() && window->activeFocusItem()->objectName() == name;
    };
    for (int i = 0; i < 4 && !focused("tab_search"); ++i) key(window, Qt::Key_Tab);
    check(focused("tab_search"), "Tab reaches the search tab");
    key(window, Qt::Key_Return);
    check(vezlApp->nav()->section() == vezl::Navigator::Section::search, "Return on a tab selects it");
    QTest::qWait(600); // the underline's glide settles
    record(window, "activeUnderline", "underlineSearch");
    record(window, "tab_search", "tabSearch");
    key(window, Qt::Key_1, Qt::ControlModifier);
    check(vezlApp->nav()->section() == vezl::Navigator::Section::home, "Ctrl+1 goes home");
    vezlApp->nav()->push(vezl::AppRoute::movieDetail(603));
    QTest::qWait(600); // the back button's slot opens and the tabs and underline move over
    record(window, "activeUnderline", "underlineHome");
    record(window, "tab_home", "tabHome");
    record(window, "tab_settings", "tabSettings");
    record(window, "profileChip", "profileChip");
    record(window, "backButton", "backButton");
    shoot(window, "shell.png");

    // Ctrl+O opens the sheet with the field focused; a refused scheme shows its message.
    key(window, Qt::Key_O, Qt::ControlModifier);
    check(window->findChild<QObject*>("resolveSheet") != nullptr, "Ctrl+O opens the paste sheet");
    type(window, "ftp://example.org/a.mkv");
    QQuickItem* message = item(window, "linkMessage");
    check(message && message->isVisible(), "a refused link shows a message");
    key(window, Qt::Key_Return);
    check(!vezlApp->playback(), "Return on a refused link does nothing");
    key(window, Qt::Key_A, Qt::ControlModifier);
    type(window, "https://cdn.example.org/film.mkv");
    record(window, "resolveSheet", "sheet");
    record(window, "linkField", "field");
    record(window, "cancelButton", "cancel");
    record(window, "playButton", "play");
    shoot(window, "paste-sheet.png");
    key(window, Qt::Key_Return);
    check(vezlApp->playback() && vezlApp->playback()->url()
              && *vezlApp->playback()->url() == QUrl("https://cdn.example.org/film.mkv"),
          "Return plays the pasted link");
    shoot(window, "player.png");
    key(window, Qt::Key_Escape);
    check(!vezlApp->playback(), "Escape closes the player");
    check(vezlApp->nav()->depth() == 1, "the catalogue path is unchanged");

    QFile out(outDir + "/geometry.json");
    check(out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(geometry).toJson()) > 0, "geometry written");
    out.close();
    return failures == 0 ? 0 : 1;
}

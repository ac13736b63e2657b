// Runs the program's window under a real X server (the test starts it under Xvfb) with an
// application code set, and drives the profile screens with key and mouse events the way a
// user would: the lock screen, the gate, the editor with its code sheet, a locked profile's code
// sheet, deletion, and adding profiles up to the limit. Saves screenshots of each screen into
// the folder given as the first argument, with the on-screen rectangles of the items the test
// checks ("geometry.json"). Exits non-zero on a failed step.
#include "app/Data/Persistence/CodeHash.h"
#include "tests/app/App/TestAppParts.h"
#include "platform/System/FontRegistry.h"

#include <QFont>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QElapsedTimer>
#include <QWheelEvent>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <cstdio>
#include <functional>
#include "VezlQmlPlugins.h"

namespace {
QString outDir;
QJsonObject geometry;
int failures = 0;
QQuickWindow* window = nullptr;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
}

QQuickItem* item(const QString& name)
{
    QQuickItem* found = findItem(window->contentItem(), name);
    return found && found->isVisible() ? found : nullptr;
}

bool waitFor(const std::function<bool()>& done, int ms = 20000)
{
    return QTest::qWaitFor(done, ms);
}

// An item, or a sheet (a popup, which is no item), shown by that name.
bool shows(const QString& name)
{
    if (item(name)) return true;
    QObject* popup = window->findChild<QObject*>(name);
    return popup && popup->property("visible").toBool();
}

bool await(const QString& name)
{
    return waitFor([&] { return shows(name); });
}

// The Flickable an item scrolls in, if any.
QQuickItem* scrollerOf(QQuickItem* i)
{
    for (QQuickItem* p = i ? i->parentItem() : nullptr; p; p = p->parentItem()) {
        if (p->inherits("QQuickFlickable")) return p;
    }
    return nullptr;
}

// Turns the mouse wheel over the item's scroll area until the item is inside it, as a user
// reaching a control further down a sheet would.
void wheelIntoView(QQuickWindow* window, QQuickItem* i)
{
    QQuickItem* scroller = scrollerOf(i);
    if (!scroller) return;
    for (int n = 0; n < 40; ++n) {
        const QRectF area = scroller->mapRectToScene(QRectF(0, 0, scroller->width(), scroller->height()));
        const QRectF r = i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
        if (area.contains(r)) return;
        // Over the margin beside the content, where no control takes the wheel.
        const QPointF at(area.left() + 8, area.center().y());
        const int step = r.bottom() > area.bottom() ? -120 : 120;
        QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, step), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // Scroll areas judge wheel speed by the events' times, which must move forwards.
        static QElapsedTimer since;
        if (!since.isValid()) since.start();
        wheel.setTimestamp(ulong(since.elapsed() + 100000));
        QGuiApplication::sendEvent(window, &wheel);
        QTest::qWait(60);
    }
}

void record(const QString& name, const QString& key)
{
    QQuickItem* i = item(name);
    if (!i) return;
    const QRectF r = i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
    geometry.insert(key, QJsonObject{{"x", r.x()}, {"y", r.y()}, {"w", r.width()}, {"h", r.height()}});
}

void shoot(const char* file)
{
    QTest::qWait(700); // entrance and hover animations settle
    const QImage image = window->grabWindow();
    check(!image.isNull() && image.save(outDir + "/" + file), file);
}

void click(const QString& name)
{
    QQuickItem* i = await(name) ? item(name) : nullptr;
    if (!i) {
        std::fprintf(stderr, "FAILED: no %s to click\n", qPrintable(name));
        ++failures;
        return;
    }
    wheelIntoView(window, i);
    const QPointF centre = i->mapToScene(QPointF(i->width() / 2, i->height() / 2));
    QTest::mouseMove(window, centre.toPoint());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    QTest::qWait(120);
}

// Each character as the key press a keyboard layout would send (Arabic letters and digits too).
void type(const QString& text)
{
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, window, Qt::Key(0), QString(c), Qt::NoModifier);
        QTest::qWait(30);
    }
    QTest::qWait(120);
}

void key(Qt::Key k)
{
    QTest::keyClick(window, k);
    QTest::qWait(150);
}

void unlockApplication()
{
    check(await("lockView"), "the window opens on the lock screen");
    type("1111");
    check(item("pinMessage") != nullptr, "a wrong application code shows a message");
    type("24");
    for (const char* name : {"pinKey1", "pinKey2", "pinKey3", "pinKey0", "pinKeyDelete", "pinDot0", "pinDot3",
                             "pinMessage", "headingTitle"}) {
        record(name, QString("lock.") + name);
    }
    shoot("lock.png");
    click("pinKey6");
    click("pinKey8");
    check(await("profilePicker"), "the right code opens the gate");
}

QString addProfile(const QString& name)
{
    click("addProfileTile");
    check(await("profileEditorSheet"), "the add tile opens the editor");
    click("nameField");
    type(name);
    click("editorSave");
    waitFor([] { return !shows("profileEditorSheet"); });
    return name;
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
    vezl::ProfileStore& store = vezlApp->env()->profiles();
    vezlApp->env()->prefs().setPinCode(QString("2468"));
    const QString sara = store.create("سارة", "star.fill", 0x8E44AD, false, QString("0420")).id;

    QQmlApplicationEngine engine;
    vezl::VezlApp::prepareEngine(engine, ":/icons");
    engine.setInitialProperties({{"app", QVariant::fromValue(vezlApp.get())}});
    engine.load(QUrl("qrc:/qt/qml/Vezl/Main.qml"));
    if (engine.rootObjects().isEmpty()) return 3;
    window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    window->requestActivate();
    check(QTest::qWaitForWindowExposed(window), "window exposed");
    (void)QTest::qWaitForWindowActive(window, 5000); // without a window manager it may never be "active"
    QTest::qWait(500);

    unlockApplication();

    // The gate, then a new profile made in manage mode with a name, an avatar and a code.
    record("profile_you", "gate.you");
    record("profile_kids", "gate.kids");
    record("addProfileTile", "gate.add");
    record("gateTitle", "gate.title");
    shoot("gate.png");
    click("manageButton");
    click("addProfileTile");
    check(await("profileEditorSheet"), "the add tile opens the editor");
    click("nameField");
    type("نور الهدى");
    click("symbol_moon.stars.fill");
    click("colorSwatch2");
    record("editorCancel", "editor.cancel");
    record("editorSave", "editor.save");
    record("nameField", "editor.name");
    shoot("editor.png");
    click("lockSwitch");
    check(await("profilePinSetSheet"), "the lock switch opens the code sheet");
    type("13");
    record("pinKey1", "sheet.key1");
    record("pinKey3", "sheet.key3");
    record("pinDot0", "sheet.dot0");
    record("pinDot1", "sheet.dot1");
    record("pinDot2", "sheet.dot2");
    shoot("code-sheet.png");
    type("57");
    type(QString::fromUtf8("١٣٥٧")); // the confirmation on an Arabic layout
    check(waitFor([] { return !shows("profilePinSetSheet"); }), "two equal codes close the code sheet");
    check(await("changePinButton"), "the change-code button shows once a code is set");
    click("editorSave");
    check(waitFor([] { return !shows("profileEditorSheet"); }), "save closes the editor");
    const vezl::ProfileRecord noor = store.profiles().back();
    check(noor.name == "نور الهدى" && noor.avatarSymbol == "moon.stars.fill", "the new profile is stored");
    check(noor.pin && vezl::CodeHash::verify("1357", *noor.pin), "its code is stored as a hash");
    check(await("profile_" + noor.id), "its tile shows");

    // Its code sheet from the gate: a wrong code, then the right one opens its shell.
    click("profile_" + noor.id);
    check(await("profileUnlockSheet"), "a locked profile asks for its code");
    type("9999");
    record("profileUnlockSheet", "unlock.sheet");
    record("pinMessage", "unlock.message");
    shoot("unlock-sheet.png");
    type("1357");
    check(waitFor([&] { return vezlApp->profile() && vezlApp->profile()->id == noor.id; }),
          "the right code picks the profile");
    check(await("shell"), "the shell shows");

    // Back to the gate: edit the name in manage mode (after the code), then delete a profile.
    vezlApp->switchProfile();
    check(await("profilePicker"), "leaving the profile shows the gate");
    click("manageButton");
    click("profile_" + noor.id);
    check(await("profileUnlockSheet"), "managing a locked profile asks for its code first");
    type("1357");
    check(await("profileEditorSheet"), "the right code opens its editor");
    click("nameField");
    key(Qt::Key_End);
    type(" ع");
    click("editorSave");
    check(waitFor([&] { return store.profile(noor.id) && store.profile(noor.id)->name == "نور الهدى ع"; }),
          "the edited name is stored");
    click("manageButton");
    click("profile_" + sara);
    check(await("profileUnlockSheet"), "managing Sara asks for her code");
    type("0420");
    click("deleteProfileButton");
    check(await("deleteProfileDialog"), "delete asks first");
    shoot("delete-dialog.png");
    click("confirmDelete");
    check(waitFor([&] { return !store.profile(sara); }), "the profile is deleted");

    // Profiles up to the limit: the add tile goes away at six.
    for (int i = 1; store.profiles().size() < 6 && i < 8; ++i) addProfile(QString("ملف %1").arg(i));
    check(store.profiles().size() == 6, "six profiles were added through the editor");
    check(waitFor([] { return !item("addProfileTile"); }), "no add tile with six profiles");
    shoot("gate-full.png");

    QFile out(outDir + "/geometry.json");
    check(out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(geometry).toJson()) > 0, "geometry written");
    out.close();
    return failures == 0 ? 0 : 1;
}

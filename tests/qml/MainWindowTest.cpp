/*
 * Loads the real Main.qml into a test engine, with a test-built app passed in as its "app"
 * property, and drives the window only through that app: profiles, navigation sections and routes,
 * playback, the resolve sheet, popups and the PIN preference. The Window fixture builds everything
 * in member order and offers settle(), item() and shows(), which every test uses after each step.
 * Screens are found by objectName from the window's content item, and popups through findChild on
 * the window. The first two tests also require that the QML engine logged no warnings.
 */
#include "tests/app/App/TestAppParts.h"
#include "tests/qml/QuickItems.h"
#include "tests/support/EventLoop.h"
#include "tests/support/QmlHarness.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include "VezlQmlPlugins.h"

using vezl::AppRoute;
using vezl::PlaybackTarget;

using vezl::test::findItem;

namespace {
// Members are built in declaration order, so the app is made from parts before the harness engine
// exists, and they are destroyed in reverse, so the harness and its QML go before the app they
// were handed.
struct Window {
    vezl::test::TestAppParts parts;
    std::unique_ptr<vezl::VezlApp> app = parts.makeApp();
    vezl::test::QmlHarness harness;
    QQuickWindow* window = nullptr;

    Window()
    {
        vezl::VezlApp::prepareEngine(harness.engine(), QStringLiteral(":/icons"));
        // window stays null if loading fails or the root is not a QQuickWindow; item() guards
        // against that and each test asserts on it first.
        QObject* root = harness.load("qrc:/qt/qml/Vezl/Main.qml", {{"app", QVariant::fromValue(app.get())}});
        window = qobject_cast<QQuickWindow*>(root);
        settle();
    }
    void settle()
    {
        vezl::test::spinFor(std::chrono::milliseconds(30));
        // Delivers pending deleteLater events, so screens that were replaced are really gone;
        // without this, item() could still find a destroyed picker or player page.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QQuickItem* item(const char* name) const { return window ? findItem(window->contentItem(), name) : nullptr; }
    // An item that exists but is hidden counts as not shown.
    bool shows(const char* name) const
    {
        QQuickItem* i = item(name);
        return i && i->isVisible();
    }
    QString warnings() const { return harness.warnings().join('\n'); }
};
} // namespace

TEST(MainWindow, OpensDarkRightToLeftAtLeastTheMinimumSize)
{
    Window w;
    ASSERT_NE(w.window, nullptr) << w.warnings().toStdString();
    EXPECT_GE(w.window->minimumWidth(), 1120);
    EXPECT_GE(w.window->minimumHeight(), 720);
    EXPECT_LT(w.window->color().lightnessF(), 0.1);
    EXPECT_TRUE(w.window->property("rightToLeft").toBool());
    EXPECT_TRUE(w.shows("profilePicker")); // every launch starts at the gate
    EXPECT_TRUE(w.harness.warnings().isEmpty()) << w.warnings().toStdString();
}

TEST(MainWindow, LoadsEveryRootScreenSectionAndRoutePageWithoutWarnings)
{
    Window w;
    ASSERT_NE(w.window, nullptr) << w.warnings().toStdString();
    // Activating a profile leaves the gate: the shell appears and the picker is destroyed, not
    // merely hidden.
    w.app->activateProfile("you");
    w.settle();
    ASSERT_TRUE(w.shows("shell"));
    EXPECT_FALSE(w.item("profilePicker"));

    for (const char* section : {"home", "search", "categories", "myList", "liveTV", "settings"}) {
        w.app->nav()->setSectionName(section);
        w.settle();
        // Each section's item is named "section_" plus its name, for example "section_liveTV".
        EXPECT_TRUE(w.shows(QByteArray("section_").append(section).constData())) << section;
    }
    const AppRoute routes[] = {AppRoute::movieDetail(1), AppRoute::seriesDetail(2),
                               AppRoute::dubbedCatalog(vezl::DubbedCategory::cartoon)};
    const char* pages[] = {"route_movieDetail", "route_seriesDetail", "route_dubbedCatalog"};
    // routes and pages are parallel arrays of three entries; both must change together.
    for (int i = 0; i < 3; ++i) {
        w.app->nav()->push(routes[i]);
        w.settle();
        EXPECT_TRUE(w.shows(pages[i])) << pages[i];
        // The back button fades in: it shows from the first animation frame after the push,
        // which a loaded machine may not have drawn within the settle.
        EXPECT_TRUE(vezl::test::waitUntil([&] { return w.shows("backButton"); }));
    }

    w.app->setPlayback(PlaybackTarget::direct(QUrl::fromLocalFile("/tmp/film.mkv")));
    w.settle();
    ASSERT_TRUE(w.shows("playerPage"));
    EXPECT_TRUE(w.item("shell")); // still built underneath, but not drawn once the player covers it
    // The shell is hidden after the player covers it, which may take a transition, hence the wait
    // of up to 5 seconds.
    EXPECT_TRUE(vezl::test::waitUntil([&] { return !w.shows("shell"); }, std::chrono::seconds(5)));
    EXPECT_TRUE(w.item("shell"));
    w.app->closeCurrentPlayer();
    w.settle();
    EXPECT_FALSE(w.item("playerPage"));
    EXPECT_TRUE(w.shows("shell"));

    w.app->nav()->setRequestResolveSheet(true);
    w.settle();
    // The resolve sheet is not under the content item, so it is looked up on the window instead.
    EXPECT_TRUE(w.window->findChild<QObject*>("resolveSheet"));

    for (const char* panel : {"aboutPanel", "updatePanel"}) {
        QObject* popup = w.window->findChild<QObject*>(panel);
        ASSERT_TRUE(popup) << panel;
        QMetaObject::invokeMethod(popup, "open");
        w.settle();
        // Either property is accepted, because a popup may report opened only once its enter
        // transition ends.
        EXPECT_TRUE(popup->property("opened").toBool() || popup->property("visible").toBool()) << panel;
        QMetaObject::invokeMethod(popup, "close");
    }

    // The kids shell and the lock screen.
    w.app->switchProfile();
    w.app->activateProfile("kids");
    w.settle();
    EXPECT_FALSE(w.item("shell"));
    // Setting a PIN in the preferences is enough to make the lock layer active.
    w.app->env()->prefs().setPinCode(QString("1234"));
    w.settle();
    EXPECT_TRUE(w.item("lockLayer")->property("active").toBool());
    EXPECT_TRUE(w.harness.warnings().isEmpty()) << w.warnings().toStdString();
}

TEST(MainWindow, OutsideTextIsNeverRichText)
{
    Window w;
    ASSERT_NE(w.window, nullptr);
    w.app->activateProfile("you");
    // The link carries markup; a Text that treated it as rich text would parse the img element.
    w.app->setPlayback(PlaybackTarget::direct(QUrl("https://cdn.example/<img src=x>.mkv")));
    w.settle();
    ASSERT_TRUE(w.shows("playerPage"));
    // Every Text and TextField of the window shows plain text (the player names a pasted link
    // with a fixed label; its error line may quote the link).
    for (QQuickItem* item : w.window->contentItem()->findChildren<QQuickItem*>()) {
        const QVariant format = item->property("textFormat");
        // Class names starting with QQuickText cover Text, TextInput and TextEdit; 0 is Qt's
        // PlainText format.
        if (format.isValid() && item->metaObject()->indexOfProperty("textFormat") >= 0 &&
            QByteArray(item->metaObject()->className()).startsWith("QQuickText")) {
            EXPECT_EQ(format.toInt(), 0) << item->metaObject()->className() << " "
                                         << item->property("text").toString().toStdString();
        }
    }
}

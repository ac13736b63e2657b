// The profile screens inside the program's window, on the offscreen platform: the lock screen,
// the gate, the code sheets and the editor, driven with key and mouse events. Any QML warning
// fails a test.
#include "app/Data/Persistence/CodeHash.h"
#include "tests/qml/AppWindowRig.h"
#include "tests/qml/QuickItems.h"
#include "app/Domain/StreamAddon.h"
#include "app/Screens/Profiles/ProfileMessages.h"
#include "app/UI/Brand.h"
#include "tests/app/App/TestAppParts.h"
#include "tests/support/EventLoop.h"
#include "tests/support/QmlHarness.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QGuiApplication>
#include <QQuickItem>
#include <QElapsedTimer>
#include <QWheelEvent>
#include <QQuickWindow>
#include <QTest>
#include "VezlQmlPlugins.h"

using vezl::test::findItem;
using vezl::test::scrollerOf;

namespace {

// Turns the mouse wheel over the item's scroll area until the item is inside it, as a user
// reaching a control further down a sheet would.
void wheelIntoView(QQuickWindow* window, QQuickItem* i)
{
    // scrollerOf climbs the parent chain to the nearest Flickable; an item outside any Flickable
    // is left where it is and clicked as laid out.
    QQuickItem* scroller = scrollerOf(i);
    if (!scroller) return;
    // At most 40 wheel notches are sent; an item still out of view after that is clicked wherever
    // it lies.
    for (int n = 0; n < 40; ++n) {
        const QRectF area = scroller->mapRectToScene(QRectF(0, 0, scroller->width(), scroller->height()));
        const QRectF r = i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
        // contains() needs the whole rectangle inside the area, so a partly visible control keeps
        // the wheel turning until all of it shows.
        if (area.contains(r)) return;
        // Over the margin beside the content, where no control takes the wheel.
        const QPointF at(area.left() + 8, area.center().y());
        // One notch is 120 eighths of a degree; a negative delta scrolls the content up to bring a
        // control below the area into view, and a positive one brings a control above it down.
        const int step = r.bottom() > area.bottom() ? -120 : 120;
        QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, step), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // Scroll areas judge wheel speed by the events' times, which must move forwards.
        static QElapsedTimer since;
        // The timer is static, so its timestamps keep rising across every call in the process, not
        // only within one loop.
        if (!since.isValid()) since.start();
        wheel.setTimestamp(ulong(since.elapsed() + 100000));
        QGuiApplication::sendEvent(window, &wheel);
        // The wait lets the scroll move and the scene update before the rectangles are measured
        // again.
        QTest::qWait(60);
    }
}

// A whole application window for one test: `app` exists before the window, and `open()` builds the
// window from the state `app` holds at that moment.
struct ProfileWindow : vezl::test::AppWindowRig {
    // `prepare` runs on the application before the window is built (a stored code, profiles).
    explicit ProfileWindow(const std::function<void(vezl::VezlApp&)>& prepare = {})
    {
        // The preparation must come before open(), because the window picks its first screen
        // (lock, gate) from the stored code and profiles when it is built.
        if (prepare) prepare(*app);
        open();
    }
    void click(const QString& name) const
    {
        // An ASSERT in a void helper only returns from click(): the failure is recorded, nothing
        // is clicked, and the test itself carries on.
        ASSERT_TRUE(await(name)) << name.toStdString();
        QQuickItem* i = item(name);
        wheelIntoView(window, i);
        clickCentre(i);
    }
    int filledDots() const
    {
        // Counts the four code dots drawn in the brand red; a missing dot or any other colour
        // counts as empty, so 0 means no digits held.
        int n = 0;
        for (int i = 0; i < 4; ++i) {
            QQuickItem* dot = item(QStringLiteral("pinDot%1").arg(i));
            if (dot && dot->property("color").value<QColor>() == vezl::Brand::red()) ++n;
        }
        return n;
    }
};

void collectItems(QQuickItem* root, QList<QQuickItem*>& out)
{
    // Pre-order walk of the visual tree, root included, so Repeater-made items with no QObject
    // parent are reached too.
    out.append(root);
    for (QQuickItem* child : root->childItems()) collectItems(child, out);
}

QRectF sceneRect(QQuickItem* i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); }

} // namespace

TEST(ProfileScreens, LockScreenTakesTheCodeFromKeysAndKeypadWithTheKeypadLeftToRight)
{
    // A stored code set before open() makes the window start on the lock screen, which is why the
    // profile picker must not exist yet.
    ProfileWindow w([](vezl::VezlApp& app) { app.env()->prefs().setPinCode(QString("2468")); });
    ASSERT_NE(w.window, nullptr) << w.warnings().toStdString();
    ASSERT_TRUE(w.await("lockView"));
    EXPECT_FALSE(w.item("profilePicker"));

    // 1 2 3 run left to right, delete sits at the bottom left, 0 in the middle.
    const QRectF k1 = sceneRect(w.item("pinKey1")), k2 = sceneRect(w.item("pinKey2")),
                 k3 = sceneRect(w.item("pinKey3"));
    const QRectF k0 = sceneRect(w.item("pinKey0")), del = sceneRect(w.item("pinKeyDelete"));
    EXPECT_LT(k1.x(), k2.x());
    EXPECT_LT(k2.x(), k3.x());
    // Exact x matches put delete in the column of 1 and 0 in the column of 2, a left-to-right
    // keypad even though the rest of the screen reads right to left.
    EXPECT_DOUBLE_EQ(del.x(), k1.x());
    EXPECT_DOUBLE_EQ(k0.x(), k2.x());
    EXPECT_GT(del.y(), k1.y());
    EXPECT_EQ(w.text("headingTitle"), "أدخل رمز الدخول");

    // Four wrong digits complete a try: the wrong-code message appears and the dots empty back to
    // 0.
    w.type("1111");
    EXPECT_TRUE(w.shows("pinMessage"));
    EXPECT_EQ(w.text("pinMessage"), vezl::CodeMessages::wrongCode());
    EXPECT_EQ(w.filledDots(), 0);
    // Trace: "24" fills 2 dots, Backspace leaves "2" (1 dot), "4" makes "24" again, keypad 6 gives
    // "246" (3 dots) and keypad 8 completes "2468", the stored code.
    w.type("24");
    EXPECT_EQ(w.filledDots(), 2);
    w.key(Qt::Key_Backspace);
    EXPECT_EQ(w.filledDots(), 1);
    w.type("4");
    EXPECT_TRUE(w.shows("pinMessage")); // the old message stays while typing
    w.click("pinKey6");
    EXPECT_EQ(w.filledDots(), 3);
    w.click("pinKey8");
    // The fourth correct digit moves the app to the gate at once, with no confirm step.
    EXPECT_EQ(w.app->rootState(), vezl::VezlApp::RootState::gate);
    EXPECT_TRUE(w.await("profilePicker"));
    EXPECT_TRUE(w.harness.warnings().isEmpty()) << w.warnings().toStdString();
}

TEST(ProfileScreens, ALockedProfileOpensOnlyWithItsCodeTypedInArabicIndicDigits)
{
    QString id;
    ProfileWindow w([&](vezl::VezlApp& app) {
        // The profile is stored with the code "0420" before the window opens, so its tile shows on
        // the gate from the start.
        id = app.env()->profiles().create("سارة", "star.fill", 0x8E44AD, false, QString("0420")).id;
    });
    ASSERT_NE(w.window, nullptr) << w.warnings().toStdString();
    ASSERT_TRUE(w.await("profile_" + id));
    EXPECT_TRUE(w.shows("profile_" + id));
    w.click("profile_" + id);
    ASSERT_TRUE(w.await("profileUnlockSheet"));
    // No profile is active while the unlock sheet is up; it only becomes active once the right
    // code is entered.
    EXPECT_FALSE(w.app->profile());
    w.type("12");
    // Escape closes the sheet even with two digits held, and leaves no profile active.
    w.key(Qt::Key_Escape); // cancels even with digits typed
    EXPECT_TRUE(w.awaitGone("profileUnlockSheet"));
    EXPECT_FALSE(w.app->profile());

    w.click("profile_" + id);
    ASSERT_TRUE(w.await("profileUnlockSheet"));
    EXPECT_EQ(w.text("headingPrompt"), "أدخل رمز «سارة»");
    w.type("9999");
    EXPECT_EQ(w.text("pinMessage"), vezl::CodeMessages::wrongCode());
    // Arabic-Indic digits ٠٤٢٠ are accepted as the code 0420.
    w.type(QString::fromUtf8("٠٤٢٠"));
    ASSERT_TRUE(w.app->profile());
    EXPECT_EQ(w.app->profile()->id, id);
    EXPECT_TRUE(w.await("shell"));
    EXPECT_TRUE(w.harness.warnings().isEmpty()) << w.warnings().toStdString();
}

TEST(ProfileScreens, TheEditorCreatesLocksAndDeletesAProfileFromTheGate)
{
    ProfileWindow w;
    ASSERT_NE(w.window, nullptr) << w.warnings().toStdString();
    // Starts with the two seeded profiles ("you" and "kids"), so a third appears once the new one
    // is saved.
    vezl::ProfileStore& store = w.app->env()->profiles();
    w.click("manageButton");
    EXPECT_EQ(w.text("gateTitle"), "إدارة الملفات");
    EXPECT_TRUE(w.shows("manageOverlay"));

    w.click("addProfileTile");
    ASSERT_TRUE(w.await("profileEditorSheet"));
    EXPECT_EQ(w.text("editorTitle"), "ملف جديد");
    // Save stays disabled until the name is not empty; a new profile shows no delete button.
    EXPECT_FALSE(w.item("editorSave")->isEnabled());
    EXPECT_FALSE(w.shows("deleteProfileButton"));
    w.click("nameField");
    // Each ASCII letter goes to the focused name field as its own key click; settle() then lets
    // the bindings enable Save.
    for (const char c : std::string("Noor")) QTest::keyClick(w.window, c);
    w.settle();
    EXPECT_TRUE(w.item("editorSave")->isEnabled());
    w.click("symbol_moon.stars.fill");
    w.click("colorSwatch5");
    // Turning the lock on opens the code sheet: four digits to choose, then the same four to
    // confirm.
    w.click("lockSwitch");
    ASSERT_TRUE(w.await("profilePinSetSheet"));
    w.type("1357");
    EXPECT_EQ(w.text("headingTitle"), "تأكيد رمز القفل");
    // Trace: 1357 then 1375 fails the confirmation with the mismatch message and starts over, so
    // 1357 must be typed twice more before the sheet closes.
    w.type("1375");
    EXPECT_EQ(w.text("pinMessage"), vezl::CodeMessages::mismatch());
    w.type("1357");
    w.type("1357");
    EXPECT_TRUE(w.awaitGone("profilePinSetSheet"));
    EXPECT_TRUE(w.await("changePinButton"));
    w.click("editorSave");
    EXPECT_TRUE(w.awaitGone("profileEditorSheet"));
    ASSERT_EQ(store.profiles().size(), 3u);
    // The newest profile is last in the store's list.
    const vezl::ProfileRecord made = store.profiles().back();
    EXPECT_EQ(made.name, "Noor");
    EXPECT_EQ(made.avatarSymbol, "moon.stars.fill");
    ASSERT_TRUE(made.pin);
    // The code is stored as a hash and checked with CodeHash::verify, not compared as text.
    EXPECT_TRUE(vezl::CodeHash::verify("1357", *made.pin));
    EXPECT_EQ(w.text("gateTitle"), "من يشاهد؟"); // the commit ended manage mode
    ASSERT_TRUE(w.await("profile_" + made.id));
    EXPECT_TRUE(findItem(w.item("profile_" + made.id), "lockBadge")->isVisible());

    // Managing a locked profile asks for its code before the editor opens.
    w.click("manageButton");
    // In manage mode a locked profile asks for its code first; the editor only opens after it.
    w.click("profile_" + made.id);
    ASSERT_TRUE(w.await("profileUnlockSheet"));
    EXPECT_FALSE(w.shows("profileEditorSheet"));
    w.type("1357");
    ASSERT_TRUE(w.await("profileEditorSheet"));
    EXPECT_EQ(w.text("editorTitle"), "تعديل الملف");
    w.click("deleteProfileButton");
    ASSERT_TRUE(w.await("deleteProfileDialog"));
    w.click("confirmDelete");
    EXPECT_TRUE(w.awaitGone("profileEditorSheet"));
    // Confirming the delete removes the record from the store and its tile from the gate.
    EXPECT_FALSE(store.profile(made.id));
    EXPECT_TRUE(w.awaitGone("profile_" + made.id));
    EXPECT_TRUE(w.harness.warnings().isEmpty()) << w.warnings().toStdString();
}

TEST(ProfileScreens, EscapeClosesTheEditorWithoutWritingAndProfileNamesStayPlainText)
{
    ProfileWindow w(
        [](vezl::VezlApp& app) { app.env()->profiles().create("<b>عمر</b>", "globe", 0x2E86C1, false, std::nullopt); });
    ASSERT_NE(w.window, nullptr) << w.warnings().toStdString();
    // A copy of the records taken before editing, for comparison after the editor is dismissed.
    const auto before = w.app->env()->profiles().profiles();
    w.click("manageButton");
    w.click("profile_you");
    ASSERT_TRUE(w.await("profileEditorSheet"));
    // The switch only changes the editor's draft; Escape must throw it away without writing to the
    // store.
    w.click("kidsSwitch");
    w.key(Qt::Key_Escape);
    EXPECT_TRUE(w.awaitGone("profileEditorSheet"));
    EXPECT_EQ(w.app->env()->profiles().profiles(), before);
    EXPECT_EQ(w.text("gateTitle"), "إدارة الملفات"); // no commit, still managing
    QList<QQuickItem*> items;
    collectItems(w.window->contentItem(), items);
    for (QQuickItem* item : items) {
        // The prefix matches Text, TextInput and TextEdit items; textFormat 0 is Text.PlainText,
        // and an item with no such property reads as 0 as well.
        if (QByteArray(item->metaObject()->className()).startsWith("QQuickText")) {
            EXPECT_EQ(item->property("textFormat").toInt(), 0) << item->property("text").toString().toStdString();
        }
    }
    EXPECT_TRUE(w.harness.warnings().isEmpty()) << w.warnings().toStdString();
}

TEST(ProfileScreens, TheSeededKidsProfileLeadsBackToTheGate)
{
    ProfileWindow w;
    ASSERT_NE(w.window, nullptr) << w.warnings().toStdString();
    w.click("profile_kids");
    ASSERT_TRUE(w.await("kidsShell"));
    EXPECT_TRUE(w.app->profileIsKids());
    // The chip leaves the profile: the gate shows again and no profile stays active.
    w.click("profileChip");
    EXPECT_TRUE(w.await("profilePicker"));
    EXPECT_EQ(w.app->rootState(), vezl::VezlApp::RootState::gate);
    EXPECT_FALSE(w.app->profile());
    EXPECT_TRUE(w.harness.warnings().isEmpty()) << w.warnings().toStdString();
}

// A kids profile picked at the gate opens the kids shell, never the adult one; with a dubbed
// add-on its tabs switch the page, without one both tabs explain the missing add-on and its
// button leads back to the gate.
TEST(ProfileScreens, AKidsProfileOpensTheKidsShellOnly)
{
    // One row per add-on setup: the expected object names of the pages shown under the browse and
    // my-list tabs.
    struct Case {
        const char* what;
        bool dubbedAddon;
        const char* browsePage;
        const char* myListPage;
    };
    const Case cases[] = {
        {"with a dubbed add-on", true, "kidsBrowse", "kidsMyList"},
        {"without one", false, "kidsAddonNeeded", "kidsAddonNeeded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // `c` is captured by reference; this is safe because prepare runs synchronously inside the
        // constructor.
        ProfileWindow w([&](vezl::VezlApp& app) {
            // The case without an add-on leaves the stored add-ons as they are.
            if (!c.dubbedAddon) return;
            vezl::StreamAddon addon;
            addon.id = QStringLiteral("toons");
            addon.name = QStringLiteral("Toons");
            addon.url = QStringLiteral("https://addon.example/manifest.json");
            addon.idPrefixes = QStringList{QStringLiteral("atoons")};
            app.env()->prefs().setInstalledAddons({addon});
        });
        ASSERT_NE(w.window, nullptr) << w.warnings().toStdString();
        w.click("profile_kids");
        ASSERT_TRUE(w.await("kidsShell"));
        // item() finds nothing, so the adult shell is never built, not just hidden.
        EXPECT_FALSE(w.item("shell")) << "the adult shell must not be built for a kids profile";
        EXPECT_TRUE(w.shows("kidsBadge"));
        EXPECT_TRUE(w.shows(c.browsePage));
        EXPECT_TRUE(w.item("kidsTab_browse")->property("active").toBool());
        w.click("kidsTab_myList");
        EXPECT_TRUE(w.await(c.myListPage));
        EXPECT_TRUE(w.item("kidsTab_myList")->property("active").toBool());
        EXPECT_FALSE(w.item("kidsTab_browse")->property("active").toBool());
        if (!c.dubbedAddon) {
            // The add-on notice's button leaves the kids profile and returns to the gate.
            w.click("kidsAddonSwitch");
            EXPECT_TRUE(w.await("profilePicker"));
            EXPECT_EQ(w.app->rootState(), vezl::VezlApp::RootState::gate);
        } else {
            EXPECT_FALSE(w.item("kidsBrowse")) << "the other tab's page leaves with its tab";
        }
        EXPECT_TRUE(w.harness.warnings().isEmpty()) << w.warnings().toStdString();
    }
}

TEST(ProfileScreens, TheNameFieldShowsItsPlaceholderWhileEmptyAndFocused)
{
    ProfileWindow w;
    ASSERT_NE(w.window, nullptr) << w.warnings().toStdString();
    // Whether a text reading "الاسم" shows inside the name field.
    const auto placeholderShows = [&] {
        QList<QQuickItem*> items;
        collectItems(w.item("nameField"), items);
        return std::any_of(items.begin(), items.end(), [](QQuickItem* i) {
            return QByteArray(i->metaObject()->className()).startsWith("QQuickText") &&
                i->property("text").toString() == QStringLiteral("الاسم") && i->isVisible() && i->opacity() > 0.1 &&
                i->width() > 0;
        });
    };
    w.click("manageButton");
    w.click("addProfileTile");
    ASSERT_TRUE(w.await("profileEditorSheet"));
    w.click("nameField");
    // The field must really hold focus, since the placeholder is expected to stay while focused
    // and empty.
    ASSERT_TRUE(w.item("nameField")->hasActiveFocus());
    EXPECT_TRUE(placeholderShows()) << "focused and empty";
    // One typed character hides the placeholder; Backspace empties the field and brings it back.
    w.type("N");
    EXPECT_FALSE(placeholderShows()) << "with a name typed";
    w.key(Qt::Key_Backspace);
    EXPECT_TRUE(placeholderShows()) << "emptied again";
    EXPECT_TRUE(w.harness.warnings().isEmpty()) << w.warnings().toStdString();
}

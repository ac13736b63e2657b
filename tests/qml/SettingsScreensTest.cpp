// The settings screen inside the program's window on the offscreen platform: every card in its
// order, the controls driven with mouse and key events, the sheets it opens. Any QML warning
// fails a test.
#include "app/Data/Persistence/CodeHash.h"
#include "app/Data/Persistence/CodeInput.h"
#include "app/Screens/Settings/SettingsText.h"
#include "tests/app/App/TestAppParts.h"
#include "tests/qml/AppWindowRig.h"
#include "tests/qml/QuickItems.h"
#include "tests/support/EventLoop.h"
#include "tests/support/QmlHarness.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "VezlQmlPlugins.h"

using vezl::test::findItem;

namespace {

// Activates the "you" profile and selects the settings section before open(), so the window is
// built straight onto settings without passing the gate.
struct SettingsWindow : vezl::test::AppWindowRig {
    SettingsWindow()
    {
        app->activateProfile("you");
        app->nav()->setSectionName("settings");
        open();
    }
    // Empties the progress store (one test saves an entry) before the rig is torn down.
    ~SettingsWindow() { app->env()->progress().drain(); }
    // Scrolls the settings column so the item is in view, then clicks its centre.
    void click(const QString& name) const
    {
        ASSERT_TRUE(await(name)) << name.toStdString();
        QQuickItem* i = item(name);
        // Scrolls by setting contentY directly; with no Flickable above the item, it is clicked
        // where it lies.
        if (QQuickItem* scroller = vezl::test::scrollerOf(i)) {
            // The item's top in the Flickable's content coordinates, which is the scale contentY
            // uses.
            const QPointF inContent = i->mapToItem(scroller->property("contentItem").value<QQuickItem*>(), QPointF(0, 0));
            // Leaves 100 px above the item, clamped to 0 and to the last scroll position; e.g.
            // contentHeight 2000 and height 900 give maxY 1100, so an item at 1500 asks for 1400
            // and gets 1100.
            const double top = std::max(0.0, inContent.y() - 100);
            const double maxY = std::max(0.0, scroller->property("contentHeight").toDouble() - scroller->height());
            scroller->setProperty("contentY", std::min(top, maxY));
            settle();
        }
        clickCentre(i);
    }
};

QRectF cardSceneRect(QQuickItem* i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); }

} // namespace

TEST(SettingsScreens, CardsStandInOrderInACentredColumnAndTheRowsWriteTheStore)
{
    SettingsWindow w;
    ASSERT_NE(w.window, nullptr) << w.warnings().toStdString();
    ASSERT_TRUE(w.await("section_settings"));
    // Without Trakt client values the Trakt card is left out.
    EXPECT_FALSE(w.shows("traktSection"));
    // Starting at -1 lets a first card at y 0 pass; each later card must sit strictly lower than
    // the one before.
    double lastY = -1;
    for (const char* name : {"profileSection", "addonsSection", "subtitlesSection", "playbackSection",
                             "securitySection", "dataSection", "aboutSection"}) {
        QQuickItem* card = w.item(name);
        ASSERT_TRUE(card) << name;
        const QRectF r = cardSceneRect(card);
        EXPECT_GT(r.y(), lastY) << name;
        // Every card is 680 wide, centred in the window to within 1 px.
        EXPECT_DOUBLE_EQ(r.width(), 680) << name;
        EXPECT_NEAR(r.center().x(), w.window->width() / 2.0, 1) << name;
        lastY = r.y();
    }
    vezl::PrefsStore& prefs = w.app->env()->prefs();
    w.click("subtitleLang_en");
    EXPECT_EQ(prefs.subtitleLang(), "en");
    w.click("audioLang_ja");
    EXPECT_EQ(prefs.preferredAudioLang(), QString("ja"));
    w.click("audioLang_auto");
    // "auto" clears the preferred audio language, leaving it empty rather than setting a code.
    EXPECT_FALSE(prefs.preferredAudioLang());
    w.click("aspect_zoom");
    EXPECT_EQ(prefs.aspectMode(), "zoom");
    w.click("subtitleOutlineSwitch");
    EXPECT_TRUE(prefs.subtitleOutline());

    // The slider keeps its minimum at the left: a click near its left end makes the text small.
    QQuickItem* slider = w.item("subtitleScaleSlider");
    ASSERT_TRUE(slider);
    // The first click only brings the slider into view (its centre click sets a value too); the
    // click at 5% of its width then drives the scale below 0.8.
    w.click("subtitleScaleSlider");
    const QPointF nearLeft = slider->mapToScene(QPointF(slider->width() * 0.05, slider->height() / 2));
    QTest::mouseClick(w.window, Qt::LeftButton, Qt::NoModifier, nearLeft.toPoint());
    w.settle();
    EXPECT_LT(prefs.subtitleScale(), 0.8);
    EXPECT_EQ(w.item("subtitleScaleLabel")->property("text").toString(),
              vezl::SettingsText::percentLabel(prefs.subtitleScale()));
    EXPECT_TRUE(w.harness.warnings().isEmpty()) << w.warnings().toStdString();
}

TEST(SettingsScreens, TheCodeFieldRefusesAnythingButFourDigitsAndClearingAsksForTheCode)
{
    SettingsWindow w;
    ASSERT_NE(w.window, nullptr) << w.warnings().toStdString();
    // The app is unlocked before the test, so storing a code here does not put this window on the
    // lock screen.
    w.app->unlock(); // setting a code must not lock this window
    vezl::PrefsStore& prefs = w.app->env()->prefs();
    EXPECT_FALSE(w.shows("clearPinButton"));
    w.click("pinField");
    // Five digits are refused: nothing is stored and the refusal message line appears.
    w.type("12345");
    w.click("setPinButton");
    EXPECT_FALSE(prefs.hasPinCode());
    ASSERT_TRUE(w.await("pinMessageLine"));
    EXPECT_EQ(w.item("pinMessageLine")->property("text").toString(), vezl::CodeInput::refusalMessage());

    w.click("pinField");
    // Ctrl+A selects the refused text so the next digits replace it rather than add to it.
    QTest::keyClick(w.window, Qt::Key_A, Qt::ControlModifier);
    // Arabic-Indic digits are stored as the hash of "2580", and the field empties after a
    // successful save.
    w.type(QString::fromUtf8("٢٥٨٠"));
    w.click("setPinButton");
    ASSERT_TRUE(prefs.hasPinCode());
    EXPECT_TRUE(vezl::CodeHash::verify("2580", *prefs.pinCode()));
    EXPECT_TRUE(w.item("pinField")->property("text").toString().isEmpty());
    ASSERT_TRUE(w.await("clearPinButton"));

    w.click("clearPinButton");
    ASSERT_TRUE(w.await("clearCodeSheet"));
    // A wrong code keeps both the sheet and the stored code; only the right one clears it.
    w.type("1111");
    EXPECT_TRUE(prefs.hasPinCode());
    w.type("2580");
    EXPECT_TRUE(w.awaitGone("clearCodeSheet"));
    EXPECT_FALSE(prefs.hasPinCode());
    EXPECT_TRUE(w.awaitGone("clearPinButton"));
    EXPECT_TRUE(w.harness.warnings().isEmpty()) << w.warnings().toStdString();
}

TEST(SettingsScreens, HistoryNeedsTheConfirmationAndTheEditorOpensForTheActiveProfile)
{
    SettingsWindow w;
    ASSERT_NE(w.window, nullptr) << w.warnings().toStdString();
    vezl::ProgressEntry entry;
    entry.imdbId = "tt0000001";
    entry.type = "movie";
    entry.progress = 600;
    entry.duration = 6000;
    // One saved entry, so the cancel path can be seen to leave the history with one entry and the
    // confirm path to empty it.
    w.app->env()->progress().save(entry);
    w.click("clearHistoryButton");
    ASSERT_TRUE(w.await("clearHistoryDialog"));
    w.click("cancelClearHistory");
    EXPECT_TRUE(w.awaitGone("clearHistoryDialog"));
    EXPECT_EQ(w.app->env()->progress().entries().size(), 1u);
    w.click("clearHistoryButton");
    w.click("confirmClearHistory");
    EXPECT_TRUE(w.awaitGone("clearHistoryDialog"));
    EXPECT_TRUE(w.app->env()->progress().entries().empty());

    w.click("editProfileButton");
    ASSERT_TRUE(w.await("profileEditorSheet"));
    w.click("editorCancel");
    EXPECT_TRUE(w.awaitGone("profileEditorSheet"));
    // Switching profile from settings puts the app back at the gate.
    w.click("switchProfileButton");
    EXPECT_EQ(w.app->rootState(), vezl::VezlApp::RootState::gate);
    EXPECT_TRUE(w.harness.warnings().isEmpty()) << w.warnings().toStdString();
}

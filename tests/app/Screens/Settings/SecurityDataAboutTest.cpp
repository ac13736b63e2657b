/*
 * Checks the security, data and about settings rows over a SettingsRig. A typed app code is
 * trimmed of horizontal white space and has its Arabic-Indic digits mapped to ASCII. It is stored
 * as a hash only when exactly four digits remain. Clearing the code is a confirm flow that asks
 * for the current code and locks out after five wrong tries until the rig's fake clock moves on.
 * Clearing history needs askClearHistory first and touches only the active profile. Each update
 * check posts one notification, and the licences action hands one URL to the desktop, where
 * UrlSink records it.
 */
#include "app/Data/Persistence/CodeHash.h"
#include "app/Data/Persistence/CodeInput.h"
#include "app/Screens/Profiles/ProfileMessages.h"
#include "app/Screens/Settings/AboutSettingsModel.h"
#include "app/Screens/Settings/DataSettingsModel.h"
#include "app/Screens/Settings/SecuritySettingsModel.h"
#include "app/Screens/Settings/SettingsText.h"
#include "tests/app/Screens/Settings/SettingsRig.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QSignalSpy>

using namespace vezl;
using namespace vezl::test;

namespace {
// Records the web addresses handed to the desktop instead of opening a browser.
class UrlSink : public QObject {
    Q_OBJECT
public:
    // Registers take as the https handler, so QDesktopServices::openUrl calls it instead of
    // opening a browser. The destructor unregisters it, so a sink only records calls made while it
    // is alive.
    UrlSink() { QDesktopServices::setUrlHandler("https", this, "take"); }
    ~UrlSink() override { QDesktopServices::unsetUrlHandler("https"); }
    QList<QUrl> opened;
public Q_SLOTS:
    void take(const QUrl& url) { opened.append(url); }
};

// Builds a partly watched movie entry at 600 of 6000 seconds, which the test expects to appear in
// continue watching.
ProgressEntry watched(const QString& imdbId)
{
    ProgressEntry entry;
    entry.imdbId = imdbId;
    entry.type = "movie";
    entry.title = "Film";
    entry.progress = 600;
    entry.duration = 6000;
    return entry;
}
} // namespace

TEST(SecuritySettingsModel, OnlyFourDigitsAreStoredAndAnythingElseIsRefusedWithAMessage)
{
    const struct {
        const char* typed;
        const char* stored; // nullptr: refused
    } cases[] = {
        {"1234", "1234"},
        {"  1234\t", "1234"},       // horizontal white space at the ends goes
        {"١٢٣٤", "1234"},           // Arabic-Indic digits
        {"۰۹۸۷", "0987"},           // Eastern Arabic-Indic digits
        {"123", nullptr},
        {"12345", nullptr},         // stored as typed, it could never be entered on the lock screen
        {"abcd", nullptr},
        {"12 34", nullptr},
        {"1234\n", nullptr},        // a line break is not trimmed
        {"１２３４", nullptr},       // full-width digits
        {"", nullptr},
    };
    // Each case gets a fresh rig, so a code stored by one case cannot change the next case's note
    // or result.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        SettingsRig rig;
        SecuritySettingsModel security;
        security.setEnv(&rig.env());
        EXPECT_EQ(security.note(), "عيّن رمزًا لقفل التطبيق بالكامل عند فتحه. قفل ملف بعينه يكون من تعديل الملف نفسه.");
        security.setNewPin(QString::fromUtf8(c.typed));
        security.setCode();
        // On success, the stored hash verifies against the normalized digits, the input and
        // message empty, and the note switches to its code-set text. On refusal, nothing reaches
        // the preferences or the defaults file, and the typed text stays for editing.
        if (c.stored) {
            ASSERT_TRUE(rig.prefs().hasPinCode());
            EXPECT_TRUE(CodeHash::verify(c.stored, *rig.prefs().pinCode()));
            EXPECT_TRUE(security.newPin().isEmpty());
            EXPECT_TRUE(security.message().isEmpty());
            EXPECT_TRUE(security.hasCode());
            EXPECT_EQ(security.note(), "رمز حماية التطبيق مفعّل. قفل ملف بعينه يكون من تعديل الملف نفسه.");
        } else {
            EXPECT_FALSE(rig.prefs().hasPinCode());
            EXPECT_FALSE(rig.env().standardDefaults().contains("pin_code"));
            EXPECT_EQ(security.newPin(), QString::fromUtf8(c.typed));
            EXPECT_EQ(security.message(), CodeInput::refusalMessage());
        }
    }
}

TEST(SecuritySettingsModel, ClearingAsksForTheCurrentCode)
{
    SettingsRig rig;
    // Marks the lock as passed, so the final check can show that removing the code leaves the app
    // on its shell.
    rig.app->unlock(); // the lock was passed in this run
    SecuritySettingsModel security;
    security.setEnv(&rig.env());
    // With no code stored, askClear does not open the confirmation.
    security.askClear(); // nothing stored: nothing to clear
    EXPECT_FALSE(security.clearing());

    security.setNewPin("2580");
    security.setCode();
    // The leftover "99" in the new-code field must be emptied by a successful clear, which is
    // checked below.
    security.setNewPin("99");
    security.askClear();
    EXPECT_TRUE(security.clearing());
    // A wrong code keeps the confirmation open with an error and leaves the stored code intact.
    // Cancelling closes it, and asking again starts with an empty error.
    security.completeClear("1111");
    EXPECT_EQ(security.clearError(), CodeMessages::wrongCode());
    EXPECT_TRUE(rig.prefs().hasPinCode());
    security.cancelClear();
    EXPECT_FALSE(security.clearing());
    EXPECT_TRUE(rig.prefs().hasPinCode());

    security.askClear();
    EXPECT_TRUE(security.clearError().isEmpty());
    security.completeClear("2580");
    EXPECT_FALSE(security.clearing());
    EXPECT_FALSE(rig.prefs().hasPinCode());
    EXPECT_FALSE(rig.env().standardDefaults().contains("pin_code"));
    EXPECT_TRUE(security.newPin().isEmpty());
    EXPECT_FALSE(security.hasCode());
    EXPECT_EQ(rig.app->rootState(), VezlApp::RootState::shell);
}

TEST(SecuritySettingsModel, FiveWrongCodesRefuseClearingForThirtySeconds)
{
    SettingsRig rig;
    rig.prefs().setPinCode(QString("2580"));
    SecuritySettingsModel security;
    security.setEnv(&rig.env());
    security.askClear();
    // Four wrong tries still give the wrong-code message, and the fifth switches to the lockout.
    // The lockout refuses even the right code until 30 seconds pass on the fake clock.
    for (const char* wrong : {"0000", "0001", "0002", "0003"}) security.completeClear(wrong);
    EXPECT_EQ(security.clearError(), CodeMessages::wrongCode());
    security.completeClear("0004");
    EXPECT_EQ(security.clearError(), CodeMessages::lockedOut());
    security.completeClear("2580");
    EXPECT_EQ(security.clearError(), CodeMessages::lockedOut());
    EXPECT_TRUE(rig.prefs().hasPinCode());
    rig.clock.advance(std::chrono::seconds(30));
    security.completeClear("2580");
    EXPECT_FALSE(rig.prefs().hasPinCode());
}

TEST(SecuritySettingsModel, AnEmptyStoredCodeCountsAsNone)
{
    SettingsRig rig;
    // An empty stored string counts as no code, so the note keeps its set-a-code wording.
    rig.prefs().setPinCode(QString(""));
    SecuritySettingsModel security;
    security.setEnv(&rig.env());
    EXPECT_FALSE(security.hasCode());
    EXPECT_TRUE(security.note().startsWith("عيّن"));
}

TEST(DataSettingsModel, HistoryIsClearedOnlyAfterConfirmingAndOnlyForTheActiveProfile)
{
    SettingsRig rig;
    ProgressRepository& progress = rig.env().progress();
    int userCallbacks = 0;
    // Both user-action hooks must stay at zero, which shows that a bulk clear is not reported as
    // per-item unwatch or resume removal.
    progress.onUserUnwatched = [&](const ProgressEntry&) { ++userCallbacks; };
    progress.onUserRemovedResume = [&](const ProgressEntry&) { ++userCallbacks; };
    // One entry is saved under each profile, and continue watching for "you" sees only its own
    // entry.
    rig.app->activateProfile("kids");
    progress.save(watched("tt0000002"));
    rig.app->activateProfile("you");
    progress.save(watched("tt0000001"));
    ASSERT_EQ(progress.continueWatching().size(), 1u);

    DataSettingsModel data;
    data.setEnv(&rig.env());
    // clearHistory does nothing unless the confirmation was asked for first, and dismissing also
    // closes it without clearing.
    data.clearHistory(); // without the confirmation shown: nothing
    EXPECT_EQ(progress.entries().size(), 1u);
    data.askClearHistory();
    EXPECT_TRUE(data.confirmClearHistory());
    data.dismissClearHistory();
    EXPECT_FALSE(data.confirmClearHistory());
    EXPECT_EQ(progress.entries().size(), 1u);
    data.askClearHistory();
    data.clearHistory();
    EXPECT_FALSE(data.confirmClearHistory());
    EXPECT_TRUE(progress.entries().empty());
    EXPECT_TRUE(progress.continueWatching().empty());
    EXPECT_EQ(userCallbacks, 0);

    // Switching profiles reloads history. The other profile's entry survives, and the emptied list
    // for "you" was persisted.
    rig.app->activateProfile("kids");
    EXPECT_EQ(progress.entries().size(), 1u); // another profile's history stays
    rig.app->activateProfile("you");
    EXPECT_TRUE(progress.entries().empty()); // and the cleared one was saved

    rig.prefs().setRecentSearches({"a", "b"});
    data.clearSearches();
    EXPECT_TRUE(rig.prefs().recentSearches().isEmpty());
    EXPECT_EQ(rig.env().standardDefaults().stringList("recent_searches"), QStringList{});
    // Clearing an already empty search list again is a no-op.
    data.clearSearches(); // already empty: still fine
    EXPECT_TRUE(rig.prefs().recentSearches().isEmpty());
}

TEST(AboutSettingsModel, OneUpdateNotificationPerPressAndTheLicencesPage)
{
    SettingsRig rig;
    AboutSettingsModel about;
    about.setApp(rig.app.get());
    int posts = 0;
    // Each press posts its own notification, with no merging of repeated presses.
    auto observer = rig.center.addObserver("vezl.checkForUpdates", [&] { ++posts; });
    about.checkForUpdates();
    EXPECT_EQ(posts, 1);
    about.checkForUpdates();
    EXPECT_EQ(posts, 2);
    // The version text is built from the app's short and build versions by the same formatter that
    // SettingsTextTest covers.
    EXPECT_EQ(AboutSettingsModel::version(), SettingsText::appVersion(VezlApp::shortVersion(), VezlApp::buildVersion()));

    // The sink must exist before openLicences runs so the handed-over URL is captured, and exactly
    // one URL must arrive.
    UrlSink sink;
    about.openLicences();
    ASSERT_EQ(sink.opened.size(), 1);
    EXPECT_EQ(sink.opened.front(), QUrl("https://vezl.app/licenses"));
}

#include "SecurityDataAboutTest.moc"

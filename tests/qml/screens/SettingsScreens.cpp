// Runs the program's window under a real X server (the test starts it under Xvfb) with a
// loopback Trakt stand-in and a loopback TLS add-on, and drives every settings card with key
// and mouse events the way a user would: the profile card, installing, switching and removing
// add-ons, linking Trakt with the device code, the subtitle and playback rows, setting and
// clearing the application code (through the lock screen it brings), the history
// confirmation and the about card. Saves screenshots into the folder given as the first
// argument, with the on-screen rectangles of the items the test checks ("geometry.json").
// Exits non-zero on a failed step.
#include "app/Data/Persistence/CodeHash.h"
#include "tests/app/Data/Streaming/StreamSources/StreamSourcesKit.h"
#include "tests/qml/QuickItems.h"
#include "tests/qml/screens/ScreenDriver.h"

#include "app/App/VezlApp.h"
#include "platform/Dispatch/FakeClock.h"
#include "platform/Dispatch/NotificationCenter.h"
#include "platform/Storage/MemoryCloudStore.h"

#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

namespace {
vezl::test::ScreenDriver* d = nullptr;

// Web addresses go here instead of a browser.
class UrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void take(const QUrl& url) { opened.append(url); }
};

QString textOf(const QString& name)
{
    QQuickItem* i = d->item(name);
    return i ? i->property("text").toString() : QString();
}

// The texts of every visible text item at or under `root`.
void collectTexts(QQuickItem* root, QStringList& out)
{
    if (!root || !root->isVisible()) return;
    if (root->inherits("QQuickText")) out.append(root->property("text").toString());
    for (QQuickItem* child : root->childItems()) collectTexts(child, out);
}

// Places the pointer over an item (its hover look shows) without clicking.
void hover(const QString& name)
{
    if (QQuickItem* i = d->item(name)) {
        QTest::mouseMove(d->window(), i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint());
        QTest::qWait(200);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The Trakt client is configured before the configuration is first read.
    setenv("VEZL_TRAKT_CLIENT_ID", "cid-screens", 1);
    setenv("VEZL_TRAKT_CLIENT_SECRET", "csecret-screens", 1);
    QGuiApplication app(argc, argv);
    if (argc < 2) return 2;
    vezl::test::ScreenDriver::prepareApplication();
    vezl::test::ScreenDriver driver(QString::fromLocal8Bit(argv[1]));
    d = &driver;

    vezl::test::StremioServer addon("127.0.0.1", "cinema");
    addon.server().serve(addon.path("/manifest.json"),
                         vezl::test::HttpAnswer::bytes(
                             R"({"id":"org.example.cinema","version":"1.0.0","name":"سينما","resources":["stream"],"types":["movie"]})",
                             "application/json"));
    auto ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(addon.server().certificatePath().string())));
    QSslConfiguration::setDefaultConfiguration(ssl);

    vezl::test::TestHttpServer trakt;
    trakt.serve("/oauth/device/code",
                vezl::test::HttpAnswer::bytes(
                    R"({"device_code":"DEV","user_code":"7F3K9QX2","verification_url":"https://trakt.tv/activate","expires_in":600,"interval":1})",
                    "application/json"));
    auto approval = std::make_shared<vezl::test::HttpGate>();
    // Pending until the test approves, then the tokens.
    trakt.serve("/oauth/device/token",
                vezl::test::HttpAnswer::bytes(
                    R"({"access_token":"A","refresh_token":"R","expires_in":7776000,"created_at":)" +
                        std::to_string(QDateTime::currentSecsSinceEpoch()) + R"(,"token_type":"bearer","scope":"public"})",
                    "application/json")
                    .stallBeforeHead(approval));
    trakt.serve("/users/me", vezl::test::HttpAnswer::bytes(R"({"username":"layla_m"})", "application/json"));

    QTemporaryDir folder;
    plat::FakeClock clock;
    plat::NotificationCenter center;
    vezl::AppEnvironment::Storage storage;
    storage.defaultsFolder = folder.path();
    storage.cloud = std::make_unique<plat::MemoryCloudStore>();
    storage.clock = &clock;
    storage.trakt.baseUrl = QString::fromStdString(trakt.origin());
    vezl::VezlApp::Parts parts{std::move(storage), {}};
    parts.updater.currentVersion = QStringLiteral("1.2.0");
    parts.clock = &clock;
    parts.center = &center;
    vezl::VezlApp vezlApp(std::move(parts));
    vezl::PrefsStore& prefs = vezlApp.env()->prefs();
    int updateChecks = 0;
    auto updates = center.addObserver("vezl.checkForUpdates", [&] { ++updateChecks; });
    UrlSink sink;
    QDesktopServices::setUrlHandler("https", &sink, "take");

    QQmlApplicationEngine engine;
    if (!driver.openWindow(engine, vezlApp)) return 3;

    // The gate, then the settings tab, both with the mouse.
    d->click("profile_you");
    d->check(d->await("shell"), "picking a profile opens the shell");
    d->click("tab_settings");
    d->check(d->await("section_settings"), "the settings tab shows the settings screen");
    for (const char* name : {"settingsTitle", "profileSection", "addonsSection", "traktSection", "subtitlesSection",
                             "settingsColumn", "profileAvatar", "editProfileButton", "switchProfileButton"}) {
        d->record(name, QString("top.") + name);
    }
    d->shoot("settings-top.png", 700);

    // Profile: the editor opens for the active profile; a new name shows on the card at once.
    d->click("editProfileButton");
    d->check(d->await("profileEditorSheet"), "تعديل opens the editor");
    d->click("nameField");
    d->key(Qt::Key_End);
    d->type(" ١");
    d->click("editorSave");
    d->check(d->waitFor([] { return !d->shows("profileEditorSheet"); }), "save closes the editor");
    d->check(textOf("profileName").endsWith(" ١"), "the card shows the edited name");

    // Add-ons: an empty link, a refused one, then the loopback add-on with Return.
    d->click("installAddonButton");
    d->check(textOf("addonStatus") == "الصق الرابط أولاً", "an empty link asks for one");
    d->click("addonLinkField");
    d->type("http://plain.example/manifest.json");
    d->key(Qt::Key_Return);
    d->check(d->waitFor([] { return textOf("addonStatus") == "الرابط غير صالح — يجب أن يكون https"; }),
             "an http link is refused with its message");
    d->key(Qt::Key_A, Qt::ControlModifier);
    d->type(addon.url("/manifest.json"));
    d->key(Qt::Key_Return);
    d->check(d->waitFor([] { return textOf("addonStatus") == "تم التثبيت: سينما"; }), "the add-on installs");
    d->check(prefs.installedAddons().size() == 1 && prefs.hasStreamingAddon(), "the add-on is stored and enabled");
    d->click("addonKind_m3u");
    d->click("addonLinkField");
    d->type("iptv.example/index.m3u");
    d->click("installAddonButton");
    d->check(d->waitFor([&] { return prefs.installedAddons().size() == 2; }), "the channel list installs");
    const QString cinema = prefs.installedAddons().front().id;
    const QString channels = prefs.installedAddons().back().id;
    d->click("addonSwitch_" + cinema);
    d->check(d->waitFor([&] { return !prefs.hasStreamingAddon(); }), "the switch turns the add-on off");
    hover("addonRemove_" + channels);
    for (const char* name : {"addonStatus", "addonLinkField", "installAddonButton", "addonKindPicker"})
        d->record(name, QString("addons.") + name);
    d->record("addonRow_" + cinema, "addons.row0");
    d->record("addonRow_" + channels, "addons.row1");
    d->record("addonSwitch_" + cinema, "addons.switch0");
    d->shoot("settings-addons.png", 900);
    d->click("addonRemove_" + channels);
    d->check(d->waitFor([&] { return prefs.installedAddons().size() == 1; }), "the trash button removes the list");
    d->click("addonSwitch_" + cinema);
    d->check(d->waitFor([&] { return prefs.hasStreamingAddon(); }), "the switch turns it back on");

    // Trakt: the device code, copied, then approved while the sheet is open.
    d->click("traktLink");
    d->check(d->await("traktSheet"), "the link button opens the Trakt sheet");
    d->check(d->waitFor([] { return textOf("traktUserCode") == "7F3K9QX2"; }), "the sheet shows the user code");
    d->click("traktCopy");
    d->check(QGuiApplication::clipboard()->text() == "7F3K9QX2", "copy puts the code on the clipboard");
    d->click("traktOpen");
    d->check(!sink.opened.isEmpty() && sink.opened.back() == QUrl("https://trakt.tv/activate"),
             "the open button opens the fixed activation page");
    for (const char* name : {"traktUserCode", "traktCopy", "traktOpen", "traktClose", "traktCopySymbol"})
        d->record(name, QString("trakt.") + name);
    d->shoot("trakt-code.png", 300);
    approval->open();
    d->check(d->waitFor([] { return d->item("traktLinked") != nullptr; }), "approval turns the sheet to the linked view");
    d->check(d->waitFor([] { return textOf("traktSheetUser") == "@layla_m"; }), "the linked view names the account");
    d->shoot("trakt-linked.png", 700);
    d->key(Qt::Key_Escape);
    d->check(d->waitFor([] { return !d->shows("traktSheet"); }), "Escape closes the sheet");
    d->check(d->waitFor([] { return textOf("traktUser") == "@layla_m"; }), "the card shows the linked account");
    d->record("traktSection", "trakt.card");
    d->shoot("settings-trakt.png", 700);

    // Subtitles and playback.
    d->click("subtitleLang_en");
    d->click("subtitlePosition_raised");
    d->click("subtitleOutlineSwitch");
    d->click("subtitleBoxSlider");
    if (QQuickItem* box = d->item("subtitleBoxSlider")) {
        const QPoint left = box->mapToScene(QPointF(box->width() * 0.02, box->height() / 2)).toPoint();
        QTest::mouseClick(d->window(), Qt::LeftButton, Qt::NoModifier, left);
        QTest::qWait(150);
    }
    d->check(prefs.subtitleBoxOpacity() < 0.02 && textOf("subtitleBoxLabel") == "بدون",
             "the background slider's left end is none");
    d->click("audioLang_ar");
    d->click("aspect_zoom");
    d->check(prefs.subtitleLang() == "en" && prefs.subtitlePosition() == "raised" && prefs.subtitleOutline() &&
                 prefs.preferredAudioLang() == QString("ar") && prefs.aspectMode() == "zoom",
             "the subtitle and playback rows write the store");
    d->click("speedMenu");
    d->check(d->await("speedMenu_4"), "the speed menu opens");
    d->record("speedMenu", "playback.speedMenu");
    d->record("subtitleScaleSlider", "subtitles.scaleSlider");
    d->record("subtitlesSection", "subtitles.card");
    d->record("playbackSection", "playback.card");
    d->shoot("settings-playback.png", 500);
    d->click("speedMenu_4");
    d->check(prefs.playbackSpeed() == 1.5, "choosing 1.5× stores it");
    d->click("qualityMenu");
    d->click("qualityMenu_2");
    d->check(prefs.maxVideoHeight() == 1080, "choosing 1080p stores the cap");
    d->click("qualityMenu");
    d->click("qualityMenu_0");
    d->check(!prefs.maxVideoHeight(), "تلقائي removes the cap");

    // Security: a refused code, then a real one, which locks the window (the lock was never
    // passed in this run); the code opens it again on the settings tab.
    d->click("pinField");
    d->type("12345");
    d->click("setPinButton");
    d->check(d->await("pinMessageLine") && !prefs.hasPinCode(), "five digits are refused with a message");
    d->record("pinMessageLine", "security.message");
    d->record("securitySection", "security.card");
    d->shoot("settings-security.png", 500);
    d->click("pinField");
    d->key(Qt::Key_A, Qt::ControlModifier);
    d->type(QString::fromUtf8("٢٤٦٨"));
    d->key(Qt::Key_Tab);
    d->key(Qt::Key_Space);
    d->check(d->waitFor([&] { return prefs.hasPinCode(); }), "four Arabic-Indic digits are stored");
    d->check(prefs.pinCode() && vezl::CodeHash::verify("2468", *prefs.pinCode()), "as the hash of 2468");
    d->check(d->await("lockView"), "a code set before the lock was passed locks the window");
    d->type("2468");
    d->check(d->await("section_settings"), "the code opens the window on the settings tab again");
    QTest::qWait(500); // the rebuilt screen lays out
    d->click("clearPinButton");
    d->check(d->await("clearCodeSheet"), "مسح asks for the current code");
    d->type("1111");
    d->shoot("clear-code.png", 500);
    d->type("2468");
    d->check(d->waitFor([&] { return !prefs.hasPinCode(); }), "the right code clears it");

    // Data and about.
    vezl::ProgressEntry entry;
    entry.imdbId = "tt0000001";
    entry.type = "movie";
    entry.progress = 600;
    entry.duration = 6000;
    vezlApp.env()->progress().save(entry);
    prefs.setRecentSearches({"dune"});
    d->click("clearSearchesButton");
    d->check(prefs.recentSearches().isEmpty(), "the searches are cleared at once");
    d->click("clearHistoryButton");
    d->check(d->await("clearHistoryDialog"), "clearing history asks first");
    d->shoot("clear-history.png", 500);
    d->click("confirmClearHistory");
    d->check(d->waitFor([&] { return vezlApp.env()->progress().entries().empty(); }), "مسح empties the history");
    d->click("checkUpdatesButton");
    d->check(updateChecks == 1, "تحقق الآن posts one update check");
    d->click("licencesLink");
    d->check(!sink.opened.isEmpty() && sink.opened.back() == QUrl("https://vezl.app/licenses"), "عرض opens the licences");
    d->record("aboutSection", "about.card");
    d->record("versionText", "about.version");
    d->record("dataSection", "data.card");
    // The data card speaks of this program's own storage; no text of the screen names another
    // platform's service or edition.
    QQuickItem* note = vezl::test::findItem(d->item("dataSection"), "cardNote");
    d->check(note &&
                 note->property("text").toString() ==
                     QStringLiteral("المزامنة السحابية غير متاحة في نسخة لينكس — البيانات محلية لكل ملف."),
             "the data card's note");
    QStringList texts;
    collectTexts(d->window()->contentItem(), texts);
    for (const QString& text : texts) {
        static const QRegularExpression other(QStringLiteral("\\b(icloud|mac|macos)\\b|نسخة ماك"),
                                              QRegularExpression::CaseInsensitiveOption);
        if (text.contains(other)) d->check(false, qPrintable("a text names another platform: " + text));
    }
    d->shoot("settings-bottom.png", 500);

    d->click("switchProfileButton");
    d->check(d->await("profilePicker"), "تبديل الملف returns to the gate");
    QDesktopServices::unsetUrlHandler("https");
    return driver.finish();
}

#include "SettingsScreens.moc"

// Runs the program's window under a real X server (the test starts it under Xvfb) with an
// application code set, and drives the profile screens with key and mouse events the way a
// user would: the lock screen, the gate, the editor with its code sheet, a locked profile's code
// sheet, deletion, and adding profiles up to the limit. Saves screenshots of each screen into
// the folder given as the first argument, with the on-screen rectangles of the items the test
// checks ("geometry.json"). Exits non-zero on a failed step.
#include "app/Data/Persistence/CodeHash.h"
#include "tests/app/App/TestAppParts.h"
#include "tests/qml/screens/ScreenDriver.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>

namespace {
vezl::test::ScreenDriver* d = nullptr;

void unlockApplication()
{
    d->check(d->await("lockView"), "the window opens on the lock screen");
    d->type("1111");
    d->check(d->item("pinMessage") != nullptr, "a wrong application code shows a message");
    d->type("24");
    for (const char* name : {"pinKey1", "pinKey2", "pinKey3", "pinKey0", "pinKeyDelete", "pinDot0", "pinDot3",
                             "pinMessage", "headingTitle"}) {
        d->record(name, QString("lock.") + name);
    }
    d->shoot("lock.png", 700);
    d->click("pinKey6");
    d->click("pinKey8");
    d->check(d->await("profilePicker"), "the right code opens the gate");
}

QString addProfile(const QString& name)
{
    d->click("addProfileTile");
    d->check(d->await("profileEditorSheet"), "the add tile opens the editor");
    d->click("nameField");
    d->type(name);
    d->click("editorSave");
    d->waitFor([] { return !d->shows("profileEditorSheet"); });
    return name;
}
} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) return 2;
    vezl::test::ScreenDriver::prepareApplication();
    vezl::test::ScreenDriver driver(QString::fromLocal8Bit(argv[1]));
    d = &driver;

    vezl::test::TestAppParts parts;
    auto vezlApp = parts.makeApp();
    vezl::ProfileStore& store = vezlApp->env()->profiles();
    vezlApp->env()->prefs().setPinCode(QString("2468"));
    const QString sara = store.create("سارة", "star.fill", 0x8E44AD, false, QString("0420")).id;

    QQmlApplicationEngine engine;
    if (!driver.openWindow(engine, *vezlApp)) return 3;

    unlockApplication();

    // The gate, then a new profile made in manage mode with a name, an avatar and a code.
    d->record("profile_you", "gate.you");
    d->record("profile_kids", "gate.kids");
    d->record("addProfileTile", "gate.add");
    d->record("gateTitle", "gate.title");
    d->shoot("gate.png", 700);
    d->click("manageButton");
    d->click("addProfileTile");
    d->check(d->await("profileEditorSheet"), "the add tile opens the editor");
    d->click("nameField");
    d->type("نور الهدى");
    d->click("symbol_moon.stars.fill");
    d->click("colorSwatch2");
    d->record("editorCancel", "editor.cancel");
    d->record("editorSave", "editor.save");
    d->record("nameField", "editor.name");
    d->shoot("editor.png", 700);
    d->click("lockSwitch");
    d->check(d->await("profilePinSetSheet"), "the lock switch opens the code sheet");
    d->type("13");
    d->record("pinKey1", "sheet.key1");
    d->record("pinKey3", "sheet.key3");
    d->record("pinDot0", "sheet.dot0");
    d->record("pinDot1", "sheet.dot1");
    d->record("pinDot2", "sheet.dot2");
    d->shoot("code-sheet.png", 700);
    d->type("57");
    d->type(QString::fromUtf8("١٣٥٧")); // the confirmation on an Arabic layout
    d->check(d->waitFor([] { return !d->shows("profilePinSetSheet"); }), "two equal codes close the code sheet");
    d->check(d->await("changePinButton"), "the change-code button shows once a code is set");
    d->click("editorSave");
    d->check(d->waitFor([] { return !d->shows("profileEditorSheet"); }), "save closes the editor");
    const vezl::ProfileRecord noor = store.profiles().back();
    d->check(noor.name == "نور الهدى" && noor.avatarSymbol == "moon.stars.fill", "the new profile is stored");
    d->check(noor.pin && vezl::CodeHash::verify("1357", *noor.pin), "its code is stored as a hash");
    d->check(d->await("profile_" + noor.id), "its tile shows");

    // Its code sheet from the gate: a wrong code, then the right one opens its shell.
    d->click("profile_" + noor.id);
    d->check(d->await("profileUnlockSheet"), "a locked profile asks for its code");
    d->type("9999");
    d->record("profileUnlockSheet", "unlock.sheet");
    d->record("pinMessage", "unlock.message");
    d->shoot("unlock-sheet.png", 700);
    d->type("1357");
    d->check(d->waitFor([&] { return vezlApp->profile() && vezlApp->profile()->id == noor.id; }),
             "the right code picks the profile");
    d->check(d->await("shell"), "the shell shows");

    // Back to the gate: edit the name in manage mode (after the code), then delete a profile.
    vezlApp->switchProfile();
    d->check(d->await("profilePicker"), "leaving the profile shows the gate");
    d->click("manageButton");
    d->click("profile_" + noor.id);
    d->check(d->await("profileUnlockSheet"), "managing a locked profile asks for its code first");
    d->type("1357");
    d->check(d->await("profileEditorSheet"), "the right code opens its editor");
    d->click("nameField");
    d->key(Qt::Key_End);
    d->type(" ع");
    d->click("editorSave");
    d->check(d->waitFor([&] { return store.profile(noor.id) && store.profile(noor.id)->name == "نور الهدى ع"; }),
             "the edited name is stored");
    d->click("manageButton");
    d->click("profile_" + sara);
    d->check(d->await("profileUnlockSheet"), "managing Sara asks for her code");
    d->type("0420");
    d->click("deleteProfileButton");
    d->check(d->await("deleteProfileDialog"), "delete asks first");
    d->shoot("delete-dialog.png", 700);
    d->click("confirmDelete");
    d->check(d->waitFor([&] { return !store.profile(sara); }), "the profile is deleted");

    // Profiles up to the limit: the add tile goes away at six.
    for (int i = 1; store.profiles().size() < 6 && i < 8; ++i) addProfile(QString("ملف %1").arg(i));
    d->check(store.profiles().size() == 6, "six profiles were added through the editor");
    d->check(d->waitFor([] { return !d->item("addProfileTile"); }), "no add tile with six profiles");
    d->shoot("gate-full.png", 700);

    return driver.finish();
}

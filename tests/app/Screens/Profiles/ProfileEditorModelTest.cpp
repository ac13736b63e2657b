/*
 * Exercises ProfileEditorModel, the sheet that creates, edits and deletes profiles, in a test app
 * whose store starts with the profiles "you" and "kids". Each test builds an editor through the
 * fixture and changes its fields. It then calls save, cancel or confirmDeletion and checks the
 * store, the committed and closeRequested signals and, where it matters, the app's root state.
 * Edits reach the store only on save or deletion, and a code entered in the editor is stored as a
 * hash.
 */
#include "app/Data/Persistence/CodeHash.h"
#include "app/Data/Persistence/ProfileAvatar.h"
#include "app/Screens/Profiles/ProfileEditorModel.h"
#include "tests/app/App/TestAppParts.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSignalSpy>

#include <algorithm>

using namespace vezl;

namespace {
struct EditorFixture : ::testing::Test {
    test::TestAppParts parts;
    std::unique_ptr<VezlApp> app = parts.makeApp();
    ProfileStore& store = app->env()->profiles();

    // Each call returns a fresh editor. An empty id opens the create form; any other id opens the
    // edit form for that profile.
    std::unique_ptr<ProfileEditorModel> editor(const QString& targetId = QString())
    {
        auto model = std::make_unique<ProfileEditorModel>();
        model->setApp(app.get());
        model->setTargetId(targetId);
        return model;
    }
    // True when the colour is one of the avatar palette's entries, where a new profile's default
    // colour must come from.
    static bool inPalette(std::uint32_t hex)
    {
        const auto& colors = ProfileAvatar::colors();
        return std::find(colors.begin(), colors.end(), hex) != colors.end();
    }
};
} // namespace

TEST_F(EditorFixture, ANewProfileStartsBlankAndIsStoredTrimmedWithANewId)
{
    auto e = editor();
    QSignalSpy committed(e.get(), &ProfileEditorModel::committed);
    QSignalSpy closed(e.get(), &ProfileEditorModel::closeRequested);
    EXPECT_TRUE(e->isCreate());
    EXPECT_EQ(e->title(), "ملف جديد");
    EXPECT_EQ(e->saveTitle(), "إنشاء");
    EXPECT_EQ(e->name(), "");
    EXPECT_EQ(e->symbol(), "person.fill");
    EXPECT_TRUE(inPalette(e->colorHex()));
    EXPECT_FALSE(e->isKids());
    EXPECT_FALSE(e->hasPin());
    EXPECT_FALSE(e->canDelete());
    EXPECT_FALSE(e->canSave());

    // Spaces and tabs alone trim to nothing, so save stays disabled.
    e->setName(" \t ");
    EXPECT_FALSE(e->canSave());
    e->save(); // disabled: nothing written, the sheet stays
    // Still only the two profiles the test app starts with.
    EXPECT_EQ(store.profiles().size(), 2u);
    EXPECT_TRUE(closed.isEmpty());

    e->setName("  ليلى\t");
    e->selectColor(3);
    e->setSymbol("star.fill");
    ASSERT_TRUE(e->canSave());
    e->save();
    ASSERT_EQ(store.profiles().size(), 3u);
    const ProfileRecord& made = store.profiles().back();
    // A new id is p_ followed by eight uppercase hexadecimal digits.
    EXPECT_TRUE(QRegularExpression("^p_[0-9A-F]{8}$").match(made.id).hasMatch()) << made.id.toStdString();
    EXPECT_EQ(made.name, "ليلى");
    EXPECT_EQ(made.avatarSymbol, "star.fill");
    EXPECT_EQ(made.colorHex, ProfileAvatar::colors()[3]);
    EXPECT_FALSE(made.pin);
    EXPECT_EQ(committed.size(), 1);
    EXPECT_EQ(closed.size(), 1);
}

TEST_F(EditorFixture, ANameOfLineBreaksAloneSavesUnderTheDefaultName)
{
    // For each kind of profile, the name that a newline-only entry falls back to.
    const std::pair<bool, const char*> cases[] = {{false, "ملف"}, {true, "الأطفال"}};
    for (const auto& [kids, expected] : cases) {
        auto e = editor();
        // Unlike spaces, a lone line break still enables save, and the default name is then
        // stored.
        e->setName("\n");
        e->setIsKids(kids);
        ASSERT_TRUE(e->canSave());
        e->save();
        EXPECT_EQ(store.profiles().back().name, QString::fromUtf8(expected));
        EXPECT_EQ(store.profiles().back().isKids, kids);
    }
}

TEST_F(EditorFixture, TheKidsSwitchSwapsOnlyThePlainPersonAndTeddyBearSymbols)
{
    struct Case {
        const char* start;
        bool kids;
        const char* after;
    };
    // Only person.fill turns into teddybear.fill; any other symbol stays as chosen.
    const Case cases[] = {{"person.fill", true, "teddybear.fill"},
                          {"star.fill", true, "star.fill"},
                          {"teddybear.fill", true, "teddybear.fill"}};
    for (const Case& c : cases) {
        auto e = editor();
        e->setSymbol(c.start);
        e->setIsKids(c.kids);
        EXPECT_EQ(e->symbol(), c.after) << c.start;
    }
    auto e = editor();
    e->setIsKids(true);
    // Switching kids back off restores person.fill, while a symbol picked by hand survives both
    // switches.
    e->setIsKids(false);
    EXPECT_EQ(e->symbol(), "person.fill");
    e->setSymbol("globe");
    e->setIsKids(true);
    e->setIsKids(false);
    EXPECT_EQ(e->symbol(), "globe");
    // Opening a kids profile with a person symbol changes nothing by itself.
    const QString id = store.create("x", "person.fill", 0x112233, true, std::nullopt).id;
    EXPECT_EQ(editor(id)->symbol(), "person.fill");
}

TEST_F(EditorFixture, TheLockSwitchTurnsOnOnlyWithACodeAndTheStoreKeepsItsHash)
{
    // The seeded profile starts without a code.
    auto e = editor("you");
    QSignalSpy sheet(e.get(), &ProfileEditorModel::settingPinChanged);
    // Turning the lock on only opens the code sheet.
    e->setLockEnabled(true);
    EXPECT_TRUE(e->settingPin());
    EXPECT_FALSE(e->hasPin()); // on only once a code arrives
    e->cancelPin();
    EXPECT_FALSE(e->settingPin());
    EXPECT_FALSE(e->hasPin());

    e->setLockEnabled(true);
    // The entered code closes the sheet and turns the lock on, but only in the editor so far.
    e->pinEntered("0815");
    EXPECT_FALSE(e->settingPin());
    EXPECT_TRUE(e->hasPin());
    EXPECT_FALSE(store.profile("you")->pin); // nothing written before save
    e->save();
    const auto stored = store.profile("you")->pin;
    ASSERT_TRUE(stored);
    EXPECT_TRUE(CodeHash::isHash(*stored));
    EXPECT_TRUE(CodeHash::verify("0815", *stored));
    EXPECT_TRUE(store.verifyPin("you", "0815"));

    // Editing again keeps the stored hash untouched unless the code changes.
    auto again = editor("you");
    EXPECT_TRUE(again->hasPin());
    again->setName("أنا أيضاً");
    again->save();
    EXPECT_EQ(store.profile("you")->pin, stored);

    auto change = editor("you");
    // changePin reopens the code sheet, and the new code replaces the old hash on save.
    change->changePin();
    EXPECT_TRUE(change->settingPin());
    change->pinEntered("9999");
    change->save();
    EXPECT_TRUE(store.verifyPin("you", "9999"));
    EXPECT_FALSE(store.verifyPin("you", "0815"));

    auto off = editor("you");
    // Switching the lock off drops the code, and save then clears it from the store.
    off->setLockEnabled(false);
    EXPECT_FALSE(off->hasPin());
    off->save();
    EXPECT_FALSE(store.profile("you")->pin);
}

TEST_F(EditorFixture, CancelWritesNothingAndDoesNotCommit)
{
    auto e = editor("kids");
    QSignalSpy committed(e.get(), &ProfileEditorModel::committed);
    QSignalSpy closed(e.get(), &ProfileEditorModel::closeRequested);
    // A copy of the whole record, to compare every field after cancel.
    const ProfileRecord before = *store.profile("kids");
    e->setName("غيره");
    e->setIsKids(false);
    // Even a newly entered code is dropped by cancel.
    e->pinEntered("1111");
    e->cancel();
    EXPECT_EQ(*store.profile("kids"), before);
    EXPECT_TRUE(committed.isEmpty());
    EXPECT_EQ(closed.size(), 1);
}

TEST_F(EditorFixture, DeletionIsOfferedWithOtherProfilesOnlyAndRemovesTheProfile)
{
    auto e = editor("kids");
    EXPECT_EQ(e->title(), "تعديل الملف");
    EXPECT_EQ(e->saveTitle(), "حفظ");
    EXPECT_TRUE(e->canDelete());
    QSignalSpy committed(e.get(), &ProfileEditorModel::committed);
    // askDelete only raises the confirmation; cancelDelete lowers it again and nothing is removed.
    e->askDelete();
    EXPECT_TRUE(e->confirmDelete());
    e->cancelDelete();
    EXPECT_FALSE(e->confirmDelete());
    EXPECT_TRUE(store.profile("kids"));
    e->askDelete();
    // confirmDeletion removes the profile and counts as one commit.
    e->confirmDeletion();
    EXPECT_FALSE(store.profile("kids"));
    EXPECT_EQ(committed.size(), 1);

    // With kids gone, "you" is the only profile, so deletion is neither offered nor confirmable.
    auto only = editor("you");
    EXPECT_FALSE(only->canDelete());
    only->askDelete();
    EXPECT_FALSE(only->confirmDelete());
}

TEST_F(EditorFixture, DeletingTheActiveProfileLeavesItForTheGateAndWipesItsData)
{
    // Activating kids puts the app on the shell with kids as the active profile.
    app->activateProfile("kids");
    ASSERT_EQ(app->rootState(), VezlApp::RootState::shell);
    ProgressEntry entry;
    entry.imdbId = "tt0133093";
    entry.type = "movie";
    entry.progress = 600;
    entry.duration = 8000;
    // drain() pushes the queued progress write through to defaults, so kids has stored keys to
    // wipe.
    app->env()->progress().save(entry);
    app->env()->progress().drain();
    // Lists every defaults key whose name contains the id; this is how the test finds a profile's
    // data.
    auto keysOf = [&](const QString& id) {
        QStringList found;
        for (const QString& key : app->env()->standardDefaults().keys()) {
            if (key.contains(id)) found << key;
        }
        return found;
    };
    ASSERT_FALSE(keysOf("kids").isEmpty());

    auto e = editor("kids");
    // Deleting the active profile clears it and returns to the gate. The drain after it lets
    // pending progress writes finish before the keys are checked.
    e->confirmDeletion();
    app->env()->progress().drain();
    EXPECT_EQ(app->rootState(), VezlApp::RootState::gate);
    EXPECT_FALSE(app->profile());
    EXPECT_TRUE(keysOf("kids").isEmpty()) << keysOf("kids").join(", ").toStdString();

    // Deleting another profile keeps the active one.
    const QString other = store.create("ضيف", "globe", 0x445566, false, std::nullopt).id;
    // With "you" active, deleting the guest leaves the shell and the active profile as they were.
    app->activateProfile("you");
    editor(other)->confirmDeletion();
    EXPECT_EQ(app->rootState(), VezlApp::RootState::shell);
    EXPECT_EQ(app->profile()->id, "you");
}

TEST_F(EditorFixture, SavingAProfileThatWasRemovedMeanwhileChangesNothingButStillCloses)
{
    const QString id = store.create("مؤقت", "globe", 0x445566, false, std::nullopt).id;
    auto e = editor(id);
    // The profile disappears from under an editor that is already open.
    store.remove(id);
    QSignalSpy closed(e.get(), &ProfileEditorModel::closeRequested);
    e->setName("جديد");
    // save finds no target, so it neither recreates the profile nor adds a new one, yet it still
    // closes.
    e->save();
    EXPECT_FALSE(store.profile(id));
    EXPECT_EQ(store.profiles().size(), 2u);
    EXPECT_EQ(closed.size(), 1);
}

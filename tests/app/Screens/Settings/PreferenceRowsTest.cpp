/*
 * Checks that the subtitle and playback settings rows turn each choice into a preference and a
 * stored defaults key, and that they label their options. It also checks that the player reads
 * those preferences when a title starts. Each test binds its rows to a fresh SettingsRig or
 * PlayerRig through setEnv, so stored values never carry from one test to the next. Choices that
 * mean no preference, such as auto audio or no quality cap, must remove the stored key rather than
 * write a marker. Values that match no option leave the selected index at -1 and are never
 * rewritten.
 */
#include "app/Screens/Settings/PlaybackSettingsModel.h"
#include "app/Screens/Settings/SubtitleSettingsModel.h"
#include "tests/app/Screens/Settings/SettingsRig.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace vezl;
using namespace vezl::test;

namespace {
// Reads one role from every row of an options model, in row order, as strings, so a whole column
// can be compared with one list literal.
QStringList column(const ListModelBase* options, const QByteArray& role)
{
    QStringList values;
    for (int row = 0; row < options->count(); ++row) values.append(options->value(row, role).toString());
    return values;
}
QStringList valuesOf(const ListModelBase* options) { return column(options, "value"); }
QStringList labelsOf(const ListModelBase* options) { return column(options, "label"); }
} // namespace

TEST(SubtitleSettingsModel, EachRowWritesItsPreferenceAndItsStoredKey)
{
    SettingsRig rig;
    SubtitleSettingsModel rows;
    rows.setEnv(&rig.env());
    plat::Defaults& stored = rig.env().standardDefaults();

    // Each option row holds a machine value and an Arabic label in the same position, so values
    // and labels are checked as two parallel lists.
    EXPECT_EQ(valuesOf(rows.languageOptions()), (QStringList{"ar", "en"}));
    EXPECT_EQ(labelsOf(rows.languageOptions()), (QStringList{"العربية", "الإنجليزية"}));
    EXPECT_EQ(valuesOf(rows.positionOptions()), (QStringList{"bottom", "raised"}));
    EXPECT_EQ(labelsOf(rows.positionOptions()), (QStringList{"أسفل", "مرفوع"}));

    rows.setLanguage("en");
    rows.setAutoOn(false);
    // 1.45 is read back both as the exact preference and as the label "145%", because the
    // percentage label truncates the value times 100 toward zero.
    rows.setScale(1.45);
    // A zero opacity shows a word instead of "0%", since any box opacity below 0.02 gets the none
    // label.
    rows.setBoxOpacity(0.0);
    rows.setOutline(true);
    rows.setPosition("raised");
    // The rows write through the shared PrefsStore, so reading the rig's store proves the write
    // path, and the defaults checks below prove the values persisted under their snake_case keys.
    const PrefsStore& prefs = rig.prefs();
    EXPECT_EQ(prefs.subtitleLang(), "en");
    EXPECT_FALSE(prefs.subtitleDefaultOn());
    EXPECT_DOUBLE_EQ(prefs.subtitleScale(), 1.45);
    EXPECT_DOUBLE_EQ(prefs.subtitleBoxOpacity(), 0.0);
    EXPECT_TRUE(prefs.subtitleOutline());
    EXPECT_EQ(prefs.subtitlePosition(), "raised");
    EXPECT_EQ(rows.scaleLabel(), "145%");
    EXPECT_EQ(rows.boxOpacityLabel(), "بدون");
    EXPECT_EQ(stored.string("subtitle_lang"), "en");
    EXPECT_EQ(stored.doubleValue("subtitle_scale"), 1.45);
    EXPECT_EQ(stored.boolValue("subtitle_outline"), true);
    EXPECT_EQ(stored.string("subtitle_position"), "raised");
}

TEST(SubtitleSettingsModel, AChangeMadeElsewhereShowsAtOnce)
{
    SettingsRig rig;
    SubtitleSettingsModel rows;
    rows.setEnv(&rig.env());
    // The spies attach before the store is changed directly, so each count of one shows the rows
    // relay an outside change as exactly one notification.
    QSignalSpy scale(&rows, &SubtitleSettingsModel::scaleChanged);
    QSignalSpy box(&rows, &SubtitleSettingsModel::boxOpacityChanged);
    // 0.7499999 times 100 is 74.99999, which truncates to "74%" rather than rounding to "75%".
    rig.prefs().setSubtitleScale(0.7499999);
    rig.prefs().setSubtitleBoxOpacity(0.85);
    EXPECT_EQ(scale.size(), 1);
    EXPECT_EQ(box.size(), 1);
    EXPECT_EQ(rows.scaleLabel(), "74%");
    EXPECT_EQ(rows.boxOpacityLabel(), "85%");
}

TEST(PlaybackSettingsModel, AutoAndNoCapAreNeverStored)
{
    SettingsRig rig;
    PlaybackSettingsModel rows;
    rows.setEnv(&rig.env());
    PrefsStore& prefs = rig.prefs();
    plat::Defaults& stored = rig.env().standardDefaults();

    // Audio lists auto first and then the languages, while quality is a plain label list whose
    // index 0 means no height cap.
    EXPECT_EQ(valuesOf(rows.audioOptions()), (QStringList{"auto", "ar", "ja", "en"}));
    EXPECT_EQ(labelsOf(rows.audioOptions()), (QStringList{"تلقائي", "عربي", "ياباني", "إنجليزي"}));
    EXPECT_EQ(rows.qualityLabels(), (QStringList{"تلقائي", "4K", "1080p", "720p"}));
    EXPECT_EQ(valuesOf(rows.aspectOptions()), (QStringList{"fit", "zoom"}));

    // Nothing stored: "auto" and "تلقائي" are the selected entries.
    EXPECT_EQ(rows.audioLanguage(), "auto");
    EXPECT_EQ(rows.qualityIndex(), 0);
    rows.setAudioLanguage("ar");
    // Quality index 1 is the "4K" row and maps to a cap of 2160 pixels.
    rows.chooseQuality(1);
    EXPECT_EQ(prefs.preferredAudioLang(), QString("ar"));
    EXPECT_EQ(prefs.maxVideoHeight(), 2160);
    EXPECT_EQ(stored.string("preferred_audio_lang"), "ar");
    EXPECT_EQ(stored.integer("max_video_height"), 2160);
    EXPECT_EQ(rows.qualityIndex(), 1);

    // Choosing auto and index 0 again empties both optional preferences and removes their keys,
    // while the rows still report "auto" as the selected audio.
    rows.setAudioLanguage("auto");
    rows.chooseQuality(0);
    EXPECT_FALSE(prefs.preferredAudioLang());
    EXPECT_FALSE(prefs.maxVideoHeight());
    EXPECT_FALSE(stored.contains("preferred_audio_lang"));
    EXPECT_FALSE(stored.contains("max_video_height"));
    EXPECT_EQ(rows.audioLanguage(), "auto");

    // Index 5 of the speed table 0.5, 0.75, 1, 1.25, 1.5, 1.75, 2 is 1.75.
    rows.chooseSpeed(5);
    rows.setAspect("zoom");
    EXPECT_DOUBLE_EQ(prefs.playbackSpeed(), 1.75);
    EXPECT_EQ(prefs.aspectMode(), "zoom");
    EXPECT_EQ(rows.speedIndex(), 5);
    EXPECT_EQ(stored.doubleValue("playback_speed"), 1.75);
}

TEST(PlaybackSettingsModel, AValueInNoOptionSelectsNothingAndIsNotRewritten)
{
    SettingsRig rig;
    PrefsStore& prefs = rig.prefs();
    // These values are set before the rows are bound: 1.1 is not a table speed and 480 is not a
    // quality height, so both indices read -1.
    prefs.setPlaybackSpeed(1.1);
    prefs.setMaxVideoHeight(480);
    prefs.setPreferredAudioLang(QString("de"));
    PlaybackSettingsModel rows;
    // The spy is created before setEnv, so it would also catch any speed write made while the rows
    // bind.
    QSignalSpy speedSpy(&prefs, &PrefsStore::playbackSpeedChanged);
    rows.setEnv(&rig.env());
    EXPECT_EQ(rows.speedIndex(), -1);
    EXPECT_EQ(rows.qualityIndex(), -1);
    EXPECT_EQ(rows.audioLanguage(), "de"); // selects no segment
    // -1 and 7 fall outside the seven speeds and 4 falls outside the four quality rows, so all
    // three calls are ignored and no speed signal fires.
    rows.chooseSpeed(-1);
    rows.chooseSpeed(7);
    rows.chooseQuality(4);
    EXPECT_TRUE(speedSpy.isEmpty());
    EXPECT_DOUBLE_EQ(prefs.playbackSpeed(), 1.1);
    EXPECT_EQ(prefs.maxVideoHeight(), 480);
}

// What the player reads when it starts is what the settings wrote.
TEST(PlaybackSettingsModel, ThePlayerLoadsWithTheChosenSettings)
{
    PlayerRig player;
    SubtitleSettingsModel subtitles;
    PlaybackSettingsModel playback;
    subtitles.setEnv(player.env.get());
    playback.setEnv(player.env.get());
    player.serveSources("movie", "tt0111161", {"/film.mp4"});

    // Each case sets all four playback rows and then starts a fresh player model. The last load
    // that model issued must carry exactly the chosen speed, height cap, audio language and
    // aspect. The second case shows that auto and quality index 0 reach the player as empty
    // optionals.
    const struct {
        int speed;
        int quality;
        const char* audio;
        const char* aspect;
        float expectedSpeed;
        std::optional<int> expectedHeight;
        std::optional<QString> expectedAudio;
        AspectMode expectedAspect;
    } cases[] = {
        {0, 2, "ja", "zoom", 0.5f, 1080, QString("ja"), AspectMode::zoom},
        {6, 0, "auto", "fit", 2.0f, std::nullopt, std::nullopt, AspectMode::fit},
        {3, 3, "en", "fit", 1.25f, 720, QString("en"), AspectMode::fit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        playback.chooseSpeed(c.speed);
        playback.chooseQuality(c.quality);
        playback.setAudioLanguage(c.audio);
        playback.setAspect(c.aspect);
        subtitles.setScale(1.5);
        auto model = player.model(PlaybackTarget::fromRoute(filmRoute()));
        player.startAndWait(*model);
        const auto& load = player.current().loads.back();
        EXPECT_FLOAT_EQ(load.playbackSpeed, c.expectedSpeed);
        EXPECT_EQ(load.maxVideoHeight, c.expectedHeight);
        EXPECT_EQ(load.preferredAudioLang, c.expectedAudio);
        EXPECT_EQ(load.aspectMode, c.expectedAspect);
        // The running model also reports the chosen speed, widened from the float held in the
        // load.
        EXPECT_DOUBLE_EQ(model->currentSpeed(), double(c.expectedSpeed));
    }
}

TEST(SubtitleSettingsModel, TheSubtitleStyleReachesThePlayersFloatingWindow)
{
    PlayerRig player;
    SubtitleSettingsModel subtitles;
    subtitles.setEnv(player.env.get());
    player.serveSources("movie", "tt0111161", {"/film.mp4"});
    subtitles.setScale(1.2);
    subtitles.setBoxOpacity(0.2);
    subtitles.setOutline(true);
    auto model = player.model(PlaybackTarget::fromRoute(filmRoute()));
    player.startAndWait(*model);
    // Picture in picture must be active before a subtitle push can reach the floating window's
    // model.
    model->togglePiP();
    ASSERT_TRUE(waitUntil([&] { return player.pip.active(); }));
    model->pushPiPSubtitle();
    // The floating window draws subtitles at 0.6 times the chosen scale, so 1.2 becomes 0.72,
    // while the box opacity passes through unchanged.
    EXPECT_DOUBLE_EQ(player.pip.model()->scale(), 1.2 * 0.6);
    EXPECT_DOUBLE_EQ(player.pip.model()->boxOpacity(), 0.2);
    // A later change reaches the window only on the next push, so 0.6 becomes 0.36.
    subtitles.setScale(0.6);
    model->pushPiPSubtitle();
    EXPECT_DOUBLE_EQ(player.pip.model()->scale(), 0.6 * 0.6);
    player.pip.hide();
}

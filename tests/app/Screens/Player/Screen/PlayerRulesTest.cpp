/*
 * Checks of the player screen's stateless decision rules: when the subtitles button is lit or
 * shown at all, which subtitle and speed rows are marked, and the texts of the statistics panel.
 * Each rule is a static function of plain values. So each case lists its inputs next to the
 * expected answer.
 */
#include "app/Screens/Player/PlayerRules.h"

#include <gtest/gtest.h>

#include <QVariantList>
#include <QVariantMap>

using vezl::PlayerRules;

TEST(PlayerRules, SubtitlesButtonIsRedWhileItsPanelIsOpenOrASubtitleIsInUse)
{
    // own says whether the player's own engine is in use. embedded is the chosen embedded track
    // id, with -1 where no track is chosen.
    struct Case {
        const char* name;
        bool panelOpen, subsOff, own;
        int embedded;
        bool resolved, active;
    };
    // Switching off beats everything except an open panel: the last case has a track and a
    // download and still stays dark. A track id counts only with the own engine, and track 0
    // counts, so the cut-off is -1, not zero.
    const Case cases[] = {
        {"nothing in use", false, false, true, -1, false, false},
        {"panel open", true, false, false, -1, false, true},
        {"panel open, subtitles off", true, true, false, -1, false, true},
        {"downloaded subtitle", false, false, false, -1, true, true},
        {"file track of the own engine", false, false, true, 0, false, true},
        {"a track id without the own engine", false, false, false, 2, false, false},
        {"switched off with the panel closed", false, true, true, 1, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlayerRules::subtitlesButtonActive(c.panelOpen, c.subsOff, c.own, c.embedded, c.resolved), c.active)
            << c.name;
    }
}

TEST(PlayerRules, OnlyCatalogueRoutesThatAreNotLiveHaveASubtitlesButton)
{
    // Only route: strings of a non-live item get the button. The same route marked live does not,
    // and url: or dubbed: strings never do.
    EXPECT_TRUE(PlayerRules::showsSubtitlesButton("route:movie:603:0:0", false));
    EXPECT_FALSE(PlayerRules::showsSubtitlesButton("route:movie:0:0:0", true));
    EXPECT_FALSE(PlayerRules::showsSubtitlesButton("url:file:///tmp/a.mkv", false));
    EXPECT_FALSE(PlayerRules::showsSubtitlesButton("dubbed:show:3", false));
}

TEST(PlayerRules, SubtitlePanelMarksOneCurrentChoice)
{
    struct Case {
        const char* name;
        bool subsOff;
        QString activeSubId;
        bool own;
        int activeTrack;
        bool off, track1, candidateA;
    };
    // With the own engine, a chosen embedded track takes the mark from the outside subtitle. With
    // the system player the track id is ignored for that purpose, so both rows end up marked. When
    // off, only the off row is.
    const Case cases[] = {
        {"outside subtitle in use", false, "a", true, -1, false, false, true},
        {"file track wins over a remembered outside one", false, "a", true, 1, false, true, false},
        {"system player: the track id means nothing", false, "a", false, 1, false, true, true},
        {"off: only the off row", true, "a", true, 1, true, false, false},
        {"nothing chosen", false, "", true, -1, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlayerRules::offRowActive(c.subsOff), c.off) << c.name;
        EXPECT_EQ(PlayerRules::embeddedRowActive(c.subsOff, c.activeTrack, 1), c.track1) << c.name;
        // Track 2 is never the active one in any case, so its row must stay unmarked.
        EXPECT_FALSE(PlayerRules::embeddedRowActive(c.subsOff, c.activeTrack, 2)) << c.name;
        EXPECT_EQ(PlayerRules::externalRowActive(c.subsOff, c.activeSubId, "a", c.own, c.activeTrack), c.candidateA)
            << c.name;
        EXPECT_FALSE(PlayerRules::externalRowActive(c.subsOff, c.activeSubId, "b", c.own, c.activeTrack)) << c.name;
    }
}

TEST(PlayerRules, SpeedRowsAndButton)
{
    // A small tolerance decides the speed row: 1.0004 still matches 1.0, but 1.002 does not.
    EXPECT_TRUE(PlayerRules::speedRowActive(1.0, 1.0004));
    EXPECT_FALSE(PlayerRules::speedRowActive(1.0, 1.002));
    // The button lights away from 1×, or at any speed when the second argument is true.
    EXPECT_TRUE(PlayerRules::speedHighlighted(1.25, false));
    EXPECT_FALSE(PlayerRules::speedHighlighted(1.0, false));
    EXPECT_TRUE(PlayerRules::speedHighlighted(1.0, true));
}

TEST(PlayerRules, StatisticsTexts)
{
    // The own engine shows its description, or a fixed name when that is empty. Otherwise the
    // fixed system name is shown, whatever text is passed.
    EXPECT_EQ(PlayerRules::engineLabel(true, "FFmpeg + VAAPI"), "FFmpeg + VAAPI");
    EXPECT_EQ(PlayerRules::engineLabel(true, ""), "BrisenEngine");
    EXPECT_EQ(PlayerRules::engineLabel(false, "ignored"), "GStreamer");
    // A list model with one role, whose rows are the labels themselves. That is all sourceLabel
    // needs to read displayLabel by row.
    vezl::RowListModel<QString> sources({{"displayLabel", [](const QString& label) { return QVariant(label); }}},
                                        [](const QString& label) { return label; });
    sources.setRows({"1080p RD", "Source"});
    EXPECT_EQ(PlayerRules::sourceLabel(&sources, 1), "Source");
    // A row past the end, a negative row, a null model and an empty list all give the dash.
    EXPECT_EQ(PlayerRules::sourceLabel(&sources, 2), QString::fromUtf8("—"));
    EXPECT_EQ(PlayerRules::sourceLabel(&sources, -1), QString::fromUtf8("—"));
    EXPECT_EQ(PlayerRules::sourceLabel(nullptr, 0), QString::fromUtf8("—"));
    sources.setRows({});
    EXPECT_EQ(PlayerRules::sourceLabel(&sources, 0), QString::fromUtf8("—"));
}

TEST(PlayerRules, CandidateWithoutATitleIsNamedAfterItsService)
{
    // Only an empty title falls back. A known service gets its display name, and any other service
    // gets the app's name.
    EXPECT_EQ(PlayerRules::candidateLabel("Film.2024.WEB", "subdl"), "Film.2024.WEB");
    EXPECT_EQ(PlayerRules::candidateLabel("", "opensubtitles"), "OpenSubtitles");
    EXPECT_EQ(PlayerRules::candidateLabel("", "kawaii"), "Vezl");
}

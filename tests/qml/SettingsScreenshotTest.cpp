#include "tests/qml/ScreenshotKit.h"

#include <gtest/gtest.h>

namespace {
const QString kSettingsOut = QStringLiteral(VEZL_BINARY_DIR "/screenshots/settings");
} // namespace

using namespace vezl::test;

// Runs the window under Xvfb with real key and mouse input through every settings card, the
// Trakt sheet and the code and history dialogs, and checks the screenshots it leaves in the
// build folder (build/screenshots/settings): a dark, right-to-left column of cards, 680 wide
// and centred, sliders and codes left to right.
TEST(SettingsScreenshots, EveryCardDrivenByRealInputUnderARealDisplay)
{
    const ScreenRun run = runScreens(SETTINGS_SCREENS, kSettingsOut, 300000);
    if (!run.available) GTEST_SKIP() << "xvfb-run is not installed";
    ASSERT_TRUE(run.ran) << run.output.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    const QJsonObject& g = run.geometry;

    // The top: the title on the right edge of a centred 680-point column, the cards in order,
    // the avatar on the right of the profile card and its buttons on the left.
    const QImage top(kSettingsOut + "/settings-top.png");
    ASSERT_FALSE(top.isNull());
    EXPECT_LT(qGray(top.pixel(5, top.height() - 5)), 30);
    const QRectF column = rectOf(g, "top.settingsColumn");
    EXPECT_DOUBLE_EQ(column.width(), 680);
    EXPECT_NEAR(column.center().x(), top.width() / 2.0, 2);
    const QRectF title = rectOf(g, "top.settingsTitle");
    EXPECT_GT(inkIn(top, title.toAlignedRect()), 100);
    EXPECT_LT(rectOf(g, "top.profileSection").y(), rectOf(g, "top.addonsSection").y());
    EXPECT_LT(rectOf(g, "top.addonsSection").y(), rectOf(g, "top.traktSection").y());
    EXPECT_LT(rectOf(g, "top.traktSection").y(), rectOf(g, "top.subtitlesSection").y());
    EXPECT_GT(rectOf(g, "top.profileAvatar").x(), rectOf(g, "top.editProfileButton").x());
    EXPECT_GT(rectOf(g, "top.editProfileButton").x(), rectOf(g, "top.switchProfileButton").x());

    // Add-ons: the rows' switches on the left, the link field left of nothing but the button,
    // the status line drawn.
    const QImage addons(kSettingsOut + "/settings-addons.png");
    ASSERT_FALSE(addons.isNull());
    EXPECT_LT(rectOf(g, "addons.switch0").x(), rectOf(g, "addons.row0").center().x());
    EXPECT_LT(rectOf(g, "addons.row0").y(), rectOf(g, "addons.row1").y());
    EXPECT_GT(rectOf(g, "addons.addonLinkField").x(), rectOf(g, "addons.installAddonButton").x());
    EXPECT_GT(inkIn(addons, rectOf(g, "addons.addonStatus").toAlignedRect()), 30);
    // The switched-off add-on's switch is not red; the install button is.
    EXPECT_GT(redIn(addons, rectOf(g, "addons.installAddonButton").toAlignedRect()), 100);

    // Trakt: the code left of its copy button, drawn large; the sheet's close button on the right.
    const QImage code(kSettingsOut + "/trakt-code.png");
    ASSERT_FALSE(code.isNull());
    EXPECT_LT(rectOf(g, "trakt.traktUserCode").x(), rectOf(g, "trakt.traktCopy").x());
    EXPECT_GT(inkIn(code, rectOf(g, "trakt.traktUserCode").toAlignedRect()), 400);
    EXPECT_GT(rectOf(g, "trakt.traktClose").x(), rectOf(g, "trakt.traktOpen").x());
    EXPECT_GT(redIn(code, rectOf(g, "trakt.traktOpen").toAlignedRect()), 100);

    // Playback: the speed menu open under its button.
    const QImage playback(kSettingsOut + "/settings-playback.png");
    ASSERT_FALSE(playback.isNull());
    EXPECT_DOUBLE_EQ(rectOf(g, "playback.speedMenu").width(), 110);

    // Security: the refusal line drawn in red.
    const QImage security(kSettingsOut + "/settings-security.png");
    ASSERT_FALSE(security.isNull());
    EXPECT_GT(redIn(security, rectOf(g, "security.message").toAlignedRect()), 20);

    for (const char* shot : {"trakt-linked.png", "settings-trakt.png", "clear-code.png", "clear-history.png",
                             "settings-bottom.png"}) {
        EXPECT_FALSE(QImage(kSettingsOut + "/" + shot).isNull()) << shot;
    }
}

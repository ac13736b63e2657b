#include "tests/qml/ScreenshotKit.h"

#include <gtest/gtest.h>

namespace {
const QString kShellOut = QStringLiteral(VEZL_BINARY_DIR "/screenshots/shell");
} // namespace

using namespace vezl::test;

// Runs the window under Xvfb with real key input and checks the screenshots it leaves in the
// build folder (build/screenshots/shell) for right-to-left content.
TEST(ShellScreenshots, ShellAndPasteSheetRenderRightToLeft)
{
    const ScreenRun run = runScreens(SHELL_SCREENS, kShellOut, 180000);
    if (!run.available) GTEST_SKIP() << "xvfb-run is not installed";
    ASSERT_TRUE(run.ran) << run.output.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    const QJsonObject& geometry = run.geometry;

    const QImage shell(kShellOut + "/shell.png");
    ASSERT_FALSE(shell.isNull());
    const QRect home = rectOf(geometry, "tabHome").toAlignedRect();
    const QRect settings = rectOf(geometry, "tabSettings").toAlignedRect();
    const QRect chip = rectOf(geometry, "profileChip").toAlignedRect();
    // Tabs run from the right edge leftwards: home first, the profile chip after settings.
    EXPECT_GT(home.x(), settings.x());
    EXPECT_GT(settings.x(), chip.x());
    EXPECT_GT(home.center().x(), shell.width() / 2);
    EXPECT_GT(inkIn(shell, home), 30);
    EXPECT_GT(inkIn(shell, chip), 30);
    const QRect bar(0, home.top(), shell.width(), home.height());
    const QRect rightHalf(shell.width() / 2, bar.top(), shell.width() / 2, bar.height());
    const QRect leftHalf(0, bar.top(), shell.width() / 2, bar.height());
    EXPECT_GT(inkIn(shell, rightHalf), 4 * inkIn(shell, leftHalf));

    // The bar's pieces at their sizes: the back chevron 13, 8 points before the first tab (plus
    // the bar's 2); the profile chip 10 points after the last tab (plus 2).
    EXPECT_EQ(rectOf(geometry, "backChevron").size(), QSizeF(13, 13));
    EXPECT_NEAR(rectOf(geometry, "backButton").left() - home.right(), 8 + 2, 1);
    EXPECT_NEAR(settings.left() - chip.right(), 10 + 2, 1);
    EXPECT_GT(redIn(shell, rectOf(geometry, "logo").toAlignedRect()), 20) << "the logo is drawn";

    // The shared profile chip: avatar 26 (symbol 12) on the leading side, the muted name, the
    // up-down chevron at the trailing end, 8 in from the capsule's ends and 7 between.
    const QRectF avatar = rectOf(geometry, "chipAvatar"), name = rectOf(geometry, "chipName");
    const QRectF chevron = rectOf(geometry, "chipChevron");
    EXPECT_EQ(avatar.size(), QSizeF(26, 26));
    EXPECT_EQ(rectOf(geometry, "chipSymbol").size(), QSizeF(12, 12));
    EXPECT_NEAR(chip.right() - avatar.right(), 8, 1);
    EXPECT_NEAR(chevron.width(), 8, 0.5);
    EXPECT_NEAR(chevron.left() - chip.left(), 8, 1);
    EXPECT_NEAR(avatar.left() - name.right(), 7, 1);
    EXPECT_NEAR(name.left() - chevron.right(), 7, 1);
    EXPECT_GT(countIn(shell, name.toAlignedRect(), [](QRgb p) { return qGray(p) > 120; }), 20) << "the name is drawn";
    EXPECT_EQ(countIn(shell, name.toAlignedRect(), [](QRgb p) { return qGray(p) > 200; }), 0) << "in the muted ink";
    EXPECT_GT(countIn(shell, chevron.toAlignedRect(), [](QRgb p) { return qGray(p) > 60; }), 4)
        << "the chevron is drawn";
    for (const char* shot : {"tooltip-back.png", "tooltip-profile.png"})
        EXPECT_FALSE(QImage(kShellOut + "/" + shot).isNull()) << shot;

    // One red underline follows the selected tab, centred under its title.
    for (const auto& [underlineKey, tabKey] :
         {std::pair{"underlineSearch", "tabSearch"}, {"underlineHome", "tabHome"}}) {
        const QRect underline = rectOf(geometry, underlineKey).toAlignedRect();
        const QRect tab = rectOf(geometry, tabKey).toAlignedRect();
        EXPECT_NEAR(underline.width(), 22, 1) << underlineKey;
        EXPECT_NEAR(underline.center().x(), tab.center().x(), 2) << underlineKey;
        EXPECT_TRUE(tab.contains(underline.center())) << underlineKey;
    }
    const QRect homeLine = rectOf(geometry, "underlineHome").toAlignedRect();
    EXPECT_GT(redIn(shell, homeLine.adjusted(-1, -1, 1, 1)), 30);

    const QImage sheetShot(kShellOut + "/paste-sheet.png");
    ASSERT_FALSE(sheetShot.isNull());
    const QRect field = rectOf(geometry, "field").toAlignedRect();
    const QRect cancel = rectOf(geometry, "cancel").toAlignedRect();
    const QRect play = rectOf(geometry, "play").toAlignedRect();
    EXPECT_GT(cancel.x(), play.x()); // cancel on the leading (right) edge, play on the left
    EXPECT_GT(inkIn(sheetShot, play), 100);
    EXPECT_GT(inkIn(sheetShot, field), 30); // the typed link
    // The heading, above the explanation and the field, sits against the right edge.
    const QRect top(field.x(), field.y() - 130, field.width(), 40);
    EXPECT_GT(inkIn(sheetShot, QRect(top.center().x(), top.y(), top.width() / 2, top.height())),
              2 * inkIn(sheetShot, QRect(top.x(), top.y(), top.width() / 2, top.height())));

    EXPECT_FALSE(QImage(kShellOut + "/player.png").isNull());
}

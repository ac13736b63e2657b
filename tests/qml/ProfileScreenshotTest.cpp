#include "tests/qml/ScreenshotKit.h"

#include <gtest/gtest.h>

namespace {
const QString kProfilesOut = QStringLiteral(VEZL_BINARY_DIR "/screenshots/profiles");
} // namespace

using namespace vezl::test;

// Runs the window under Xvfb with real key and mouse input through the lock screen, the gate,
// the editor and both code sheets, and checks the screenshots it leaves in the build folder
// (build/screenshots/profiles): the keypad left to right, the rest right to left, dark.
TEST(ProfileScreenshots, LockGateEditorAndCodeSheetsUnderARealDisplay)
{
    const ScreenRun run = runScreens(PROFILE_SCREENS, kProfilesOut, 240000);
    if (!run.available) GTEST_SKIP() << "xvfb-run is not installed";
    ASSERT_TRUE(run.ran) << run.output.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    const QJsonObject& g = run.geometry;

    // The lock screen: dark, the keypad reads 1 2 3 from the left, delete at the bottom left,
    // two of four dots filled in red, the wrong-code line between dots and keypad.
    const QImage lock(kProfilesOut + "/lock.png");
    ASSERT_FALSE(lock.isNull());
    EXPECT_LT(qGray(lock.pixel(5, lock.height() - 5)), 30);
    const QRectF k1 = rectOf(g, "lock.pinKey1"), k2 = rectOf(g, "lock.pinKey2"), k3 = rectOf(g, "lock.pinKey3");
    EXPECT_LT(k1.x(), k2.x());
    EXPECT_LT(k2.x(), k3.x());
    EXPECT_DOUBLE_EQ(rectOf(g, "lock.pinKeyDelete").x(), k1.x());
    EXPECT_GT(rectOf(g, "lock.pinKeyDelete").y(), k1.y());
    EXPECT_TRUE(isRed(lock.pixel(rectOf(g, "lock.pinDot0").center().toPoint())));
    EXPECT_FALSE(isRed(lock.pixel(rectOf(g, "lock.pinDot3").center().toPoint())));
    const QRectF message = rectOf(g, "lock.pinMessage");
    EXPECT_GT(message.y(), rectOf(g, "lock.pinDot0").y());
    EXPECT_LT(message.y(), k1.y());
    EXPECT_GT(inkIn(lock, message.toAlignedRect()), 30);
    EXPECT_GT(inkIn(lock, k1.toAlignedRect()), 40); // the digit is drawn

    // The gate: the first profile on the right, the add tile after the others on the left.
    const QImage gate(kProfilesOut + "/gate.png");
    ASSERT_FALSE(gate.isNull());
    EXPECT_GT(rectOf(g, "gate.you").x(), rectOf(g, "gate.kids").x());
    EXPECT_GT(rectOf(g, "gate.kids").x(), rectOf(g, "gate.add").x());
    EXPECT_GT(inkIn(gate, rectOf(g, "gate.title").toAlignedRect()), 100);

    // The editor: cancel on the leading (right) side, save on the left.
    const QImage editor(kProfilesOut + "/editor.png");
    ASSERT_FALSE(editor.isNull());
    EXPECT_GT(rectOf(g, "editor.cancel").x(), rectOf(g, "editor.save").x());
    EXPECT_GT(inkIn(editor, rectOf(g, "editor.name").toAlignedRect()), 50);

    // The code sheet: two typed digits fill the first two dots, left to right.
    const QImage sheet(kProfilesOut + "/code-sheet.png");
    ASSERT_FALSE(sheet.isNull());
    EXPECT_LT(rectOf(g, "sheet.dot0").x(), rectOf(g, "sheet.dot1").x());
    EXPECT_TRUE(isRed(sheet.pixel(rectOf(g, "sheet.dot0").center().toPoint())));
    EXPECT_TRUE(isRed(sheet.pixel(rectOf(g, "sheet.dot1").center().toPoint())));
    EXPECT_FALSE(isRed(sheet.pixel(rectOf(g, "sheet.dot2").center().toPoint())));
    EXPECT_LT(rectOf(g, "sheet.key1").x(), rectOf(g, "sheet.key3").x());

    for (const char* shot : {"unlock-sheet.png", "delete-dialog.png", "gate-full.png"}) {
        EXPECT_FALSE(QImage(kProfilesOut + "/" + shot).isNull()) << shot;
    }
}

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRectF>
#include <QStandardPaths>

namespace {
const QString kOut = QStringLiteral(VEZL_BINARY_DIR "/screenshots/shell");

QRect rectOf(const QJsonObject& geometry, const char* key)
{
    const QJsonObject r = geometry.value(key).toObject();
    return QRectF(r.value("x").toDouble(), r.value("y").toDouble(), r.value("w").toDouble(), r.value("h").toDouble())
        .toAlignedRect();
}

// Pixels inside `area` that stand out from the dark background (text, glyphs, marks).
int inkIn(const QImage& image, const QRect& area)
{
    int n = 0;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            if (qGray(image.pixel(x, y)) > 90 || qRed(image.pixel(x, y)) > 150) ++n;
        }
    }
    return n;
}
int redIn(const QImage& image, const QRect& area)
{
    int n = 0;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > 150 && qGreen(p) < 90) ++n;
        }
    }
    return n;
}
} // namespace

// Runs the window under Xvfb with real key input and checks the screenshots it leaves in the
// build folder (build/screenshots/shell) for right-to-left content.
TEST(ShellScreenshots, ShellAndPasteSheetRenderRightToLeft)
{
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
    QDir(kOut).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(kOut));
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QT_QUICK_BACKEND", "software");
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start("xvfb-run", {"-a", "-s", "-screen 0 1400x900x24 -nolisten tcp", SHELL_SCREENS, kOut});
    ASSERT_TRUE(run.waitForFinished(60000));
    const QString output = QString::fromUtf8(run.readAll());
    ASSERT_EQ(run.exitCode(), 0) << output.toStdString();

    QFile file(kOut + "/geometry.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject geometry = QJsonDocument::fromJson(file.readAll()).object();

    const QImage shell(kOut + "/shell.png");
    ASSERT_FALSE(shell.isNull());
    const QRect home = rectOf(geometry, "tabHome");
    const QRect settings = rectOf(geometry, "tabSettings");
    const QRect chip = rectOf(geometry, "profileChip");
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

    // One red underline follows the selected tab, centred under its title.
    for (const auto& [underlineKey, tabKey] : {std::pair{"underlineSearch", "tabSearch"}, {"underlineHome", "tabHome"}}) {
        const QRect underline = rectOf(geometry, underlineKey);
        const QRect tab = rectOf(geometry, tabKey);
        EXPECT_NEAR(underline.width(), 22, 1) << underlineKey;
        EXPECT_NEAR(underline.center().x(), tab.center().x(), 2) << underlineKey;
        EXPECT_TRUE(tab.contains(underline.center())) << underlineKey;
    }
    const QRect homeLine = rectOf(geometry, "underlineHome");
    EXPECT_GT(redIn(shell, homeLine.adjusted(-1, -1, 1, 1)), 30);

    const QImage sheetShot(kOut + "/paste-sheet.png");
    ASSERT_FALSE(sheetShot.isNull());
    const QRect field = rectOf(geometry, "field");
    const QRect cancel = rectOf(geometry, "cancel");
    const QRect play = rectOf(geometry, "play");
    EXPECT_GT(cancel.x(), play.x()); // cancel on the leading (right) edge, play on the left
    EXPECT_GT(inkIn(sheetShot, play), 100);
    EXPECT_GT(inkIn(sheetShot, field), 30); // the typed link
    // The heading, above the explanation and the field, sits against the right edge.
    const QRect top(field.x(), field.y() - 130, field.width(), 40);
    EXPECT_GT(inkIn(sheetShot, QRect(top.center().x(), top.y(), top.width() / 2, top.height())),
              2 * inkIn(sheetShot, QRect(top.x(), top.y(), top.width() / 2, top.height())));

    EXPECT_FALSE(QImage(kOut + "/player.png").isNull());
}

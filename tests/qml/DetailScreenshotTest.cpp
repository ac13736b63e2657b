#include "tests/qml/ScreenshotKit.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {
const QString kDetailOut = QStringLiteral(VEZL_BINARY_DIR "/screenshots/detail");

QJsonObject detailGeometry()
{
    QFile file(kDetailOut + "/detail-geometry.json");
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool isBright(QRgb p) { return std::max({qRed(p), qGreen(p), qBlue(p)}) > 100; }
} // namespace

using namespace vezl::test;

// The browse-to-play road in the real program under Xvfb (build/screenshots/detail): home, the
// film page, play through the engine from a loopback add-on over https, Escape, continue
// watching; a series episode played and shown in progress in its row; the dubbed page. The
// program checks each step; this test checks the pictures it left.
TEST(DetailScreenshots, BrowseToPlayAndTheTitlePagesUnderARealDisplay)
{
    const ScreenRun run = runScreens(DETAIL_SCREENS, kDetailOut, 420000);
    if (!run.available) GTEST_SKIP() << "xvfb-run is not installed";
    ASSERT_TRUE(run.ran) << run.output.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    const QJsonObject g = detailGeometry();

    // The film page: the backdrop painted across the top, the logo, the pills, the overview
    // and the buttons on the leading (right) side, play before the list button in reading
    // order.
    const QImage film(kDetailOut + "/detail-film.png");
    ASSERT_FALSE(film.isNull());
    const QRectF backdrop = rectOf(g, "film.backdrop");
    EXPECT_NEAR(backdrop.height(), 440, 1);
    EXPECT_TRUE(isBright(film.pixel(QPoint(int(backdrop.center().x()), int(backdrop.top() + 40)))));
    const QRectF play = rectOf(g, "film.play"), list = rectOf(g, "film.list");
    EXPECT_GT(play.x(), list.x());
    EXPECT_GT(play.right(), film.width() / 2.0);
    EXPECT_GT(redIn(film, play.toAlignedRect()), 200) << "play is the red button";
    const QRect logo = rectOf(g, "film.logo").toAlignedRect();
    EXPECT_GT(countIn(film, logo, isBright), 500) << "the logo is drawn";
    // The catalogue's logo (white) is narrower than its box: it starts at the box's leading
    // (right) edge, the room it leaves being at the trailing side, over the backdrop.
    const auto white = [](QRgb p) { return std::min({qRed(p), qGreen(p), qBlue(p)}) > 200; };
    EXPECT_GT(countIn(film, QRect(logo.right() - 40, logo.top(), 40, logo.height()), white), 200)
        << "the logo starts at the leading edge";
    EXPECT_LT(countIn(film, QRect(logo.left(), logo.top(), 100, logo.height()), white), 20)
        << "the room beside the logo is on its trailing side";
    for (const char* key : {"film.logo", "film.pills", "film.overview", "film.cast0"})
        EXPECT_NEAR(rectOf(g, key).right(), backdrop.right() - 36, 2) << key << " keeps to the leading edge";

    // A title without a logo, or whose logo does not load: the name stands in on the leading
    // side, inside the page and drawn there, at the program's width and in a narrow window.
    for (const auto& [key, shot] : {std::pair{"nologo1280", "detail-nologo-1280.png"},
                                    {"lostlogo1280", "detail-lostlogo-1280.png"},
                                    {"nologo760", "detail-nologo-760.png"}}) {
        SCOPED_TRACE(key);
        const QImage page(kDetailOut + "/" + shot);
        ASSERT_FALSE(page.isNull());
        const QRectF header = rectOf(g, (std::string(key) + ".header").c_str());
        const QRectF name = rectOf(g, (std::string(key) + ".title").c_str());
        ASSERT_GT(name.width(), 0);
        EXPECT_NEAR(name.right(), header.right() - 36, 2) << "the name keeps to the leading edge";
        EXPECT_GE(name.left(), header.left() + 36 - 2) << "the name stays inside the page";
        EXPECT_NEAR(rectOf(g, (std::string(key) + ".pills").c_str()).right(), name.right(), 2);
        // The name's first letters, at its leading end, are drawn in the picture.
        const QRect leadingEnd(int(name.right() - 120), int(name.top()), 120, int(name.height()));
        EXPECT_GT(countIn(page, leadingEnd, [](QRgb p) { return qGray(p) > 200; }), 150) << "the name is drawn";
    }

    // Continue watching after the film: about a fifth of its bar red.
    EXPECT_FALSE(QImage(kDetailOut + "/home-continue.png").isNull());

    // The series page: chips right to left, season 2 chosen (red), its rows below.
    const QImage series(kDetailOut + "/detail-series.png");
    ASSERT_FALSE(series.isNull());
    const QRectF chip1 = rectOf(g, "series.chip1"), chip2 = rectOf(g, "series.chip2");
    EXPECT_GT(chip1.x(), chip2.x());
    EXPECT_GT(redIn(series, chip2.toAlignedRect()), 100);
    EXPECT_LT(redIn(series, chip1.toAlignedRect()), 20);
    EXPECT_GT(rectOf(g, "series.row0").y(), chip1.bottom());

    // The episode played: its bar fills from the left, red.
    const QRectF bar = rectOf(g, "series.progressBar"), fill = rectOf(g, "series.progressFill");
    EXPECT_DOUBLE_EQ(fill.x(), bar.x());
    EXPECT_GT(fill.width(), 0.1 * bar.width());
    const QImage progress(kDetailOut + "/detail-series-progress.png");
    ASSERT_FALSE(progress.isNull());
    EXPECT_TRUE(isRed(progress.pixel(QPoint(int(fill.x() + 2), int(fill.center().y())))));

    // The dubbed page: poster at the leading side, episodes right to left.
    const QImage dubbed(kDetailOut + "/detail-dubbed.png");
    ASSERT_FALSE(dubbed.isNull());
    const QRectF poster = rectOf(g, "dubbed.poster");
    EXPECT_GT(poster.x(), dubbed.width() / 2.0);
    EXPECT_TRUE(isBright(dubbed.pixel(poster.center().toPoint())));
    EXPECT_GT(rectOf(g, "dubbed.episode0").x(), rectOf(g, "dubbed.episode1").x());
    const QRectF title = rectOf(g, "dubbed.title");
    for (const char* key : {"dubbed.pill", "dubbed.listButton"})
        EXPECT_NEAR(rectOf(g, key).right(), title.right(), 1) << key << " keeps to the leading edge";
    EXPECT_GT(rectOf(g, "dubbed.mark0").x(), rectOf(g, "dubbed.label0").right()) << "the play mark leads the number";
}

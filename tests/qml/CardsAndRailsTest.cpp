// The shared cards, rails, remote images, buttons and pills drawn for real on the offscreen
// platform, right to left, with posters served by a loopback server.
#include "app/App/VezlApp.h"
#include "app/UI/CatalogueItemsModel.h"
#include "app/UI/RemoteImageSurface.h"
#include "platform/UI/ImageLoader.h"
#include "tests/qml/QuickItems.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ExpectedWarnings.h"
#include "tests/support/QmlHarness.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "VezlQmlPlugins.h"

using vezl::test::findItem;

namespace {

std::string posterJpeg(QColor colour)
{
    QImage image(QSize(500, 750), QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes.toStdString();
}

vezl::ListItem title(int id, const QString& name, std::optional<QString> poster)
{
    vezl::ListItem item;
    item.tmdbId = id;
    item.title = name;
    item.posterUrl = std::move(poster);
    return item;
}

struct Scene {
    vezl::test::TestHttpServer server;
    QTemporaryDir cache;
    vezl::test::QmlHarness harness;
    vezl::CatalogueItemsModel ranked;
    vezl::CatalogueItemsModel cards;
    QQuickWindow* window = nullptr;

    Scene()
    {
        vezl::test::useSoftwareRenderer();
        vezl::VezlApp::prepareEngine(harness.engine(), QStringLiteral(":/icons"));
        plat::ImageLoader::Options options;
        options.cacheDirectory = cache.path();
        plat::ImageLoader::attach(harness.engine(), options);
        server.serve("/red.jpg", vezl::test::HttpAnswer::bytes(posterJpeg(QColor(200, 30, 30)), "image/jpeg"));
        server.serve("/green.jpg", vezl::test::HttpAnswer::bytes(posterJpeg(QColor(30, 200, 30)), "image/jpeg"));
        server.serve("/gone.jpg", vezl::test::HttpAnswer::status(404));
    }

    QString url(const char* path) const { return QString::fromStdString(server.url(path)); }

    bool open()
    {
        window = qobject_cast<QQuickWindow*>(harness.loadText(R"(import QtQuick
import QtQuick.Window
import Vezl.UI
Window {
    id: root
    required property CatalogueItemsModel rankedItems
    required property CatalogueItemsModel cardItems
    property int lastActivated: -1
    width: 1000
    height: 900
    visible: true
    color: Brand.surface
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true
    Column {
        width: parent.width
        Rail { objectName: "rankedRail"; width: parent.width; title: "الأكثر رواجاً"; ranked: true; items: root.rankedItems; onActivated: (row) => root.lastActivated = row }
        Rail { objectName: "cardRail"; width: parent.width; title: "<b>مختارات</b> لك"; ranked: false; items: root.cardItems; onActivated: (row) => root.lastActivated = 100 + row }
        Row {
            spacing: 12
            VezlButton { objectName: "primaryButton"; text: "التفاصيل والمشاهدة"; symbol: "play.fill"; kind: "primary" }
            VezlButton { objectName: "glassButton"; text: "فاجئني"; symbol: "sparkles"; kind: "glass" }
            MetaPill { objectName: "ratingPill"; text: "8.0"; icon: "star.fill" }
            MetaPill { objectName: "yearPill"; text: "1999" }
        }
        RemoteImage { objectName: "noAddress"; width: 100; height: 150; url: "" }
        RemoteImage { objectName: "refused"; width: 100; height: 150; url: "file:///etc/hostname" }
    }
})",
            {{"rankedItems", QVariant::fromValue(&ranked)}, {"cardItems", QVariant::fromValue(&cards)}}));
        return window && QTest::qWaitForWindowExposed(window);
    }

    QQuickItem* item(const char* name) const { return findItem(window->contentItem(), QString::fromLatin1(name)); }
    QRectF sceneRect(QQuickItem* i) const { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); }
};

int phaseOf(QQuickItem* image)
{
    auto* surface = findItem(image, QStringLiteral("remoteImageSurface"));
    return surface ? surface->property("phase").toInt() : -1;
}

constexpr int kNone = int(vezl::RemoteImageSurface::Phase::None);
constexpr int kLoading = int(vezl::RemoteImageSurface::Phase::Loading);
constexpr int kReady = int(vezl::RemoteImageSurface::Phase::Ready);
constexpr int kFailed = int(vezl::RemoteImageSurface::Phase::Failed);

} // namespace

TEST(CardsAndRails, RankedTilesReadOneToTenInWesternDigitsRightToLeftWithTheRankBesideItsPoster)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::SaudiArabia));
    Scene s;
    std::vector<vezl::ListItem> items;
    for (int i = 0; i < 10; ++i) items.push_back(title(100 + i, QStringLiteral("فيلم %1").arg(i), s.url("/red.jpg")));
    s.ranked.setItems(items);
    s.cards.setItems({title(1, "أ", s.url("/green.jpg")), title(2, "ب", std::nullopt), title(3, "ج", s.url("/gone.jpg"))});
    ASSERT_TRUE(s.open()) << s.harness.warnings().join('\n').toStdString();

    auto* rankedStrip = findItem(s.item("rankedRail"), "railStrip");
    ASSERT_TRUE(rankedStrip);
    QStringList ranks;
    for (int i = 0; i < 4; ++i) {
        QQuickItem* tile = findItem(rankedStrip, QStringLiteral("tile_%1").arg(i));
        ASSERT_TRUE(tile) << i;
        ranks << tile->property("rankText").toString();
    }
    EXPECT_EQ(ranks, QStringList({"1", "2", "3", "4"}));

    // Right to left: the first tile stands at the right, the next one left of it, 4 points apart;
    // within a tile the number is on the leading (right) side and the poster overlaps it by 22.
    QQuickItem* first = findItem(rankedStrip, "tile_0");
    QQuickItem* second = findItem(rankedStrip, "tile_1");
    EXPECT_GT(s.sceneRect(first).left(), s.sceneRect(second).left());
    EXPECT_NEAR(s.sceneRect(first).left() - s.sceneRect(second).right(), 4, 0.5);
    EXPECT_NEAR(s.sceneRect(first).right(), 1000 - 36, 0.5);
    const QRectF number = s.sceneRect(findItem(first, "rankNumber"));
    const QRectF poster = s.sceneRect(findItem(first, "rankPoster"));
    EXPECT_GT(number.center().x(), poster.center().x());
    EXPECT_NEAR(number.left() - poster.right(), -22, 0.5);
    EXPECT_EQ(poster.size(), QSizeF(132, 198));
    EXPECT_NEAR(number.bottom(), poster.bottom(), 0.5);

    QQuickItem* cardStrip = findItem(s.item("cardRail"), "railStrip");
    QQuickItem* a = findItem(cardStrip, "tile_0");
    QQuickItem* b = findItem(cardStrip, "tile_1");
    EXPECT_NEAR(s.sceneRect(a).left() - s.sceneRect(b).right(), 18, 0.5);
    EXPECT_EQ(s.sceneRect(a).size(), QSizeF(152, 228));
    QLocale::setDefault(before);
    EXPECT_TRUE(s.harness.warnings().isEmpty()) << s.harness.warnings().join('\n').toStdString();
}

TEST(CardsAndRails, RemoteImagesPassThroughTheirPhasesAndFallBackToTheFilmPlaceholder)
{
    Scene s;
    auto gate = std::make_shared<vezl::test::HttpGate>();
    s.server.serve("/held.jpg", vezl::test::HttpAnswer::bytes(posterJpeg(Qt::blue), "image/jpeg").stallBeforeHead(gate));
    s.cards.setItems({title(1, "أ", s.url("/held.jpg")), title(2, "ب", std::nullopt), title(3, "ج", s.url("/gone.jpg"))});
    ASSERT_TRUE(s.open());
    QQuickItem* strip = findItem(s.item("cardRail"), "railStrip");
    auto image = [&](int i) { return findItem(findItem(strip, QStringLiteral("tile_%1").arg(i)), "posterImage"); };
    ASSERT_TRUE(image(0) && image(1) && image(2));

    EXPECT_TRUE(vezl::test::waitUntil([&] { return phaseOf(image(0)) == kLoading; }));
    EXPECT_EQ(phaseOf(image(1)), kNone) << "no poster: the placeholder, never a spinner";
    EXPECT_TRUE(vezl::test::waitUntil([&] { return phaseOf(image(2)) == kFailed; })) << "a 404 ends on the placeholder";
    EXPECT_EQ(phaseOf(s.item("noAddress")), kNone);
    EXPECT_EQ(phaseOf(s.item("refused")), kFailed);
    gate->open();
    EXPECT_TRUE(vezl::test::waitUntil([&] { return phaseOf(image(0)) == kReady; }));

    // The picture is drawn inside the rounded card: blue in the middle, the surface in the corner.
    vezl::test::spinFor(std::chrono::milliseconds(100));
    const QImage shot = s.window->grabWindow();
    const QRectF card = s.sceneRect(image(0));
    const QRgb middle = shot.pixel(card.center().toPoint());
    EXPECT_GT(qBlue(middle), 150);
    EXPECT_LT(qRed(middle), 80);
    const QRgb corner = shot.pixel(card.topLeft().toPoint() + QPoint(1, 1));
    EXPECT_LT(qBlue(corner), 100) << "the corner is cut round";
    // The resting card's dark shadow shows just below it, darker than the page around it.
    const QRgb page = shot.pixel(card.bottomLeft().toPoint() + QPoint(-30, 30));
    const QRgb below = shot.pixel(QPointF(card.center().x(), card.bottom() + 3).toPoint());
    EXPECT_LT(qGray(below), qGray(page)) << "the card casts its shadow";

    // A picture the loader holds for the same frame is there the moment another image of it is
    // placed, before any turn of the event loop: a page shown again paints once, with its
    // pictures, instead of once with spinners and again with the pictures.
    QQmlComponent again(&s.harness.engine());
    again.setData(QStringLiteral("import QtQuick\nimport Vezl.UI\nRemoteImage { radius: 12; url: \"%1\" }")
                      .arg(s.url("/held.jpg"))
                      .toUtf8(),
                  QUrl());
    std::unique_ptr<QQuickItem> copy(qobject_cast<QQuickItem*>(again.createWithInitialProperties(
        {{"width", image(0)->width()}, {"height", image(0)->height()}})));
    ASSERT_TRUE(copy) << again.errorString().toStdString();
    copy->setParentItem(s.window->contentItem());
    EXPECT_EQ(phaseOf(copy.get()), kReady);
    // A new address on a placed image is asked for at once, not on the next turn, which may
    // first paint a whole page.
    copy->setProperty("url", s.url("/gone.jpg"));
    EXPECT_EQ(phaseOf(copy.get()), kLoading);
    EXPECT_TRUE(vezl::test::waitUntil([&] { return phaseOf(copy.get()) == kFailed; }));
    EXPECT_TRUE(s.harness.warnings().isEmpty()) << s.harness.warnings().join('\n').toStdString();
}

TEST(CardsAndRails, HoverGrowsAndLightsACardAndKeysAndClicksOpenTilesOnce)
{
    Scene s;
    s.cards.setItems({title(1, "أ", s.url("/green.jpg")), title(2, "ب", s.url("/red.jpg"))});
    s.ranked.setItems({title(7, "ز", s.url("/red.jpg"))});
    ASSERT_TRUE(s.open());
    QQuickItem* strip = findItem(s.item("cardRail"), "railStrip");
    QQuickItem* card = findItem(strip, "tile_1");
    ASSERT_TRUE(card);
    QQuickItem* strap = findItem(card, "titleStrip");
    EXPECT_FALSE(strap->isVisible()) << "the title shows only under the pointer";
    const QPointF centre = card->mapToScene(QPointF(card->width() / 2, card->height() / 2));
    QTest::mouseMove(s.window, centre.toPoint());
    EXPECT_TRUE(vezl::test::waitUntil([&] { return card->property("hovered").toBool(); }));
    EXPECT_TRUE(vezl::test::waitUntil([&] { return std::abs(card->property("contentItem").value<QQuickItem*>()->scale() - 1.05) < 0.005; }, std::chrono::seconds(3)));
    EXPECT_TRUE(strap->isVisible());
    // The lit card glows red below its lower edge.
    vezl::test::spinFor(std::chrono::milliseconds(100));
    const QImage lit = s.window->grabWindow();
    const QRectF frame = s.sceneRect(card);
    const QRgb glow = lit.pixel(QPointF(frame.center().x(), frame.bottom() + 14).toPoint());
    EXPECT_GT(qRed(glow), qBlue(glow) + 20) << "the hovered card's shadow is the red glow";
    // The title strip is cut by the card's rounded corners only: its top edge runs straight
    // across, so near its top the strip darkens the poster at its outer edge as in its middle.
    const QRectF band = s.sceneRect(strap);
    const QRgb edge = lit.pixel(QPointF(band.left() + 2, band.top() + 3).toPoint());
    const QRgb middle = lit.pixel(QPointF(band.center().x(), band.top() + 3).toPoint());
    EXPECT_NEAR(qRed(edge), qRed(middle), 3) << "the strip's top corners are square";
    EXPECT_LT(qRed(middle), 200 - 10) << "the strip darkens the poster near its top";

    QTest::mouseClick(s.window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    EXPECT_EQ(s.window->property("lastActivated").toInt(), 101);
    s.window->setProperty("lastActivated", -1);

    // Keyboard: Tab reaches the ranked rail, then the card rail; the arrows move in reading
    // order (Left is the next tile right to left) and Return opens the current tile.
    s.window->requestActivate();
    QTest::keyClick(s.window, Qt::Key_Tab);
    EXPECT_TRUE(findItem(s.item("rankedRail"), "railStrip")->hasActiveFocus());
    QTest::keyClick(s.window, Qt::Key_Return);
    EXPECT_EQ(s.window->property("lastActivated").toInt(), 0);
    QTest::keyClick(s.window, Qt::Key_Tab);
    EXPECT_TRUE(strip->hasActiveFocus());
    QTest::keyClick(s.window, Qt::Key_Left);
    QTest::keyClick(s.window, Qt::Key_Enter);
    EXPECT_EQ(s.window->property("lastActivated").toInt(), 101);
    QTest::keyClick(s.window, Qt::Key_Tab);
    EXPECT_TRUE(s.item("primaryButton")->hasActiveFocus());
    EXPECT_TRUE(s.harness.warnings().isEmpty()) << s.harness.warnings().join('\n').toStdString();
}

TEST(CardsAndRails, OutsideTextStaysPlainAndAnEmptyRailKeepsItsHeadingOverAnEmptyStrip)
{
    Scene s;
    ASSERT_TRUE(s.open());
    QQuickItem* heading = findItem(s.item("cardRail"), "railTitle");
    EXPECT_EQ(heading->property("textFormat").toInt(), 0 /* Text.PlainText */);
    EXPECT_EQ(heading->property("text").toString(), "<b>مختارات</b> لك");
    QQuickItem* strip = findItem(s.item("cardRail"), "railStrip");
    EXPECT_EQ(strip->height(), 228 + 16);
    EXPECT_EQ(strip->property("count").toInt(), 0);
    // A primary button is white on red; a glass one keeps the ink colour on glass.
    EXPECT_DOUBLE_EQ(findItem(s.item("primaryButton"), "primaryFill")->opacity(), 0.92);
    EXPECT_FALSE(findItem(s.item("glassButton"), "primaryFill")->isVisible());
}

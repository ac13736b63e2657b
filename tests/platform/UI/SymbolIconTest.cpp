/*
 * Checks the symbol table against the glyph files on disk and against the names the QML asks for,
 * and checks how unknown names and weights are resolved. It then has the image provider draw
 * glyphs and inspects the pixels. The tests read the source tree directly: the Material Symbols
 * package under kRoot and the app's QML files.
 */
#include "platform/UI/SymbolIcon.h"
#include "platform/UI/SymbolIconProvider.h"
#include "tests/support/ExpectedWarnings.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

using plat::SymbolIcon;

namespace {
const QString kRoot = QStringLiteral(VEZL_SOURCE_DIR "/third_party/npm/node_modules/@material-symbols");

// Every symbol name the application's QML asks for ("symbol:" and "icon:" bindings to text).
QSet<QString> symbolsUsedByQml()
{
    QSet<QString> names;
    // Only quoted literals of lowercase letters, digits and dots are captured, so a name built by
    // an expression is never collected.
    const QRegularExpression use(QStringLiteral(R"re((?:symbol|icon)\s*:\s*"([a-z0-9.]+)")re"));
    QDirIterator it(QStringLiteral(VEZL_SOURCE_DIR "/app"), {"*.qml"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto m = use.globalMatch(text); m.hasNext();) names.insert(m.next().captured(1));
    }
    return names;
}
} // namespace

TEST(SymbolIcon, EveryNameInTheTableHasItsGlyphAtEveryWeight)
{
    const QStringList names = SymbolIcon::knownSymbols();
    EXPECT_GE(names.size(), 51);
    for (const QString& name : names) {
        for (int weight : SymbolIcon::kWeights) {
            EXPECT_TRUE(QFile::exists(SymbolIcon::svgPath(kRoot, name, weight))) << name.toStdString() << " " << weight;
        }
    }
    // Even an unknown name must resolve to a file that exists.
    EXPECT_TRUE(QFile::exists(SymbolIcon::svgPath(kRoot, "no.such.symbol", 600)));
}

TEST(SymbolIcon, EverySymbolTheInterfaceUsesIsInTheTable)
{
    const QSet<QString> used = symbolsUsedByQml();
    // Without this, a scan that found nothing would pass the loop below vacuously.
    EXPECT_TRUE(used.contains("play.fill")); // the scan itself finds uses
    for (const QString& name : used) {
        EXPECT_TRUE(SymbolIcon::glyph(name)) << name.toStdString();
    }
}

TEST(SymbolIcon, UnknownNamesDrawTheFallbackAndWeightsSnapToTheNearest)
{
    EXPECT_FALSE(SymbolIcon::glyph("teddybear"));
    EXPECT_EQ(SymbolIcon::glyphOrFallback("teddybear"), SymbolIcon::kFallbackGlyph);
    EXPECT_EQ(SymbolIcon::glyphOrFallback("play.fill"), "play_arrow-fill");
    // Requests below, between and above the supported weights snap to the nearest one: 100 gives
    // 400, 549 gives 600, and 900 gives 700.
    EXPECT_EQ(SymbolIcon::nearestWeight(100), 400);
    EXPECT_EQ(SymbolIcon::nearestWeight(549), 600);
    EXPECT_EQ(SymbolIcon::nearestWeight(900), 700);
}

TEST(SymbolIconProvider, DrawsTheGlyphTintedAtTheRequestedSize)
{
    plat::SymbolIconProvider provider(kRoot);
    QSize size;
    // The id carries the weight after w= and the tint as hex after c=, which the loop checks as
    // 234, 6, 17.
    const QImage image = provider.requestImage("xmark?w=700&c=ea0611", &size, QSize(32, 32));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(size, QSize(32, 32));
    int tinted = 0, other = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Anti-aliased edge pixels are skipped, but every opaque pixel must be exactly the
            // tint.
            if (c.alpha() < 250) continue;
            (c.red() == 234 && c.green() == 6 && c.blue() == 17 ? tinted : other)++;
        }
    }
    EXPECT_GT(tinted, 20);
    EXPECT_EQ(other, 0);

    const QImage plain = provider.requestImage("chevron.right", &size, QSize());
    EXPECT_EQ(size, QSize(24, 24)); // no size asked: 24 by 24, white
    // A zero width takes the height, giving a 10 by 10 image.
    EXPECT_TRUE(provider.requestImage("x", &size, QSize(0, 10)).size() == QSize(10, 10));

    // A missing glyph root must log through these categories, and the request must return a null
    // image.
    vezl::test::ExpectedWarnings expected({"qt.svg", "vezl.ui.symbols"});
    plat::SymbolIconProvider nowhere(QStringLiteral("/nonexistent"));
    EXPECT_TRUE(nowhere.requestImage("xmark", &size, QSize(16, 16)).isNull());
    EXPECT_GE(expected.count(), 1);
}

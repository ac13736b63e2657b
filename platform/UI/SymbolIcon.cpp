/*
 * Maps symbol names to glyph names through a hash built once from the entries of the included
 * table. It then turns a name and a weight into an SVG path and renders that SVG, tinted, into an
 * image. Unknown names take kFallbackGlyph, and weights snap to the nearest listed value before
 * the path is built.
 */
#include "platform/UI/SymbolIcon.h"

#include <QHash>
#include <QLoggingCategory>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdlib>

Q_LOGGING_CATEGORY(lcSymbols, "vezl.ui.symbols")

namespace plat {

namespace {
struct Entry {
    const char* symbol;
    const char* glyph;
};

constexpr Entry kTable[] = {
#include "platform/UI/SymbolTable.inc"
};

const QHash<QString, QString>& table()
{
    // Filled on first call with thread-safe static initialisation. If a symbol appears twice in
    // the table, QHash::insert keeps the later glyph.
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> m;
        for (const auto& e : kTable) m.insert(QString::fromLatin1(e.symbol), QString::fromLatin1(e.glyph));
        return m;
    }();
    return map;
}
} // namespace

std::optional<QString> SymbolIcon::glyph(const QString& symbol)
{
    const auto it = table().constFind(symbol);
    if (it == table().cend()) return std::nullopt;
    return *it;
}

QStringList SymbolIcon::knownSymbols()
{
    // Keys come out in hash order, so sorting gives callers a stable list.
    QStringList names = table().keys();
    names.sort();
    return names;
}

QString SymbolIcon::glyphOrFallback(const QString& symbol)
{
    return glyph(symbol).value_or(QString::fromLatin1(kFallbackGlyph));
}

int SymbolIcon::nearestWeight(int weight)
{
    int best = kWeights[0];
    for (int w : kWeights) {
        // Strict less-than means a tie keeps the earlier, lower weight: 500 is 100 from both 400
        // and 600, so it stays 400.
        if (std::abs(w - weight) < std::abs(best - weight)) best = w;
    }
    return best;
}

QString SymbolIcon::svgPath(const QString& root, const QString& symbol, int weight)
{
    // For example, root ":/s", an unknown symbol and weight 650 give
    // ":/s/svg-600/rounded/person-fill.svg", since 650 ties between 600 and 700 and keeps 600.
    return QStringLiteral("%1/svg-%2/rounded/%3.svg").arg(root).arg(nearestWeight(weight)).arg(glyphOrFallback(symbol));
}

QImage SymbolIcon::render(const QString& root, const QString& symbol, int weight, const QColor& color,
                          const QSize& size)
{
    QSvgRenderer renderer(svgPath(root, symbol, weight));
    // An unreadable file and an empty size both give a null image with the same warning.
    if (!renderer.isValid() || size.isEmpty()) {
        qCWarning(lcSymbols) << "no glyph for symbol" << symbol;
        return {};
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    // The SVG's own colour is black: keep its coverage and paint the tint through it.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // Under SourceIn the fill takes the alpha the SVG left, so transparent pixels stay
    // transparent.
    painter.fillRect(image.rect(), color);
    return image;
}

} // namespace plat

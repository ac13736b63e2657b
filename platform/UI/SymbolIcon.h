#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace plat {

// The interface names its icons by symbol name ("play.fill", "chevron.right"); profiles store
// such names as avatars, so a name from another machine may be unknown here. SymbolIcon maps
// each name through one table (SymbolTable.inc) to a Material Symbols glyph and draws it from
// the glyph's SVG, tinted, at weight 400, 600 or 700. Unknown names draw the fallback glyph.
//
// `root` is a folder (or resource prefix) laid out as the npm packages are:
// "<root>/svg-<weight>/rounded/<glyph>.svg". Pure functions of their arguments; any thread.
class SymbolIcon {
public:
    static constexpr const char* kFallbackGlyph = "person-fill";
    static constexpr int kWeights[] = {400, 600, 700};

    // The glyph of a known name; nothing for an unknown one.
    static std::optional<QString> glyph(const QString& symbol);
    static QStringList knownSymbols();
    // The glyph drawn for `symbol`: its own, else the fallback.
    static QString glyphOrFallback(const QString& symbol);
    // 400, 600 or 700: the nearest of the three to `weight`.
    static int nearestWeight(int weight);
    static QString svgPath(const QString& root, const QString& symbol, int weight);

    // The glyph drawn into a transparent square of `size`, in `color`. A null image when the
    // SVG cannot be read.
    static QImage render(const QString& root, const QString& symbol, int weight, const QColor& color,
                         const QSize& size);
};

} // namespace plat

#pragma once

#include <QQuickImageProvider>
#include <QString>

namespace plat {

// Serves "image://icon/<symbol>?w=<weight>&c=<RRGGBB or AARRGGBB>" to QML: the symbol drawn by
// SymbolIcon at the requested size (24 by 24 when none is asked), weight (400 when absent) and
// colour (white when absent or unreadable). Installed once per engine under the id "icon".
// Runs on the engine's image-loading threads; holds nothing but the glyph folder.
class SymbolIconProvider : public QQuickImageProvider {
public:
    static constexpr const char* kProviderId = "icon";

    explicit SymbolIconProvider(QString root);

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    const QString m_root;
};

} // namespace plat

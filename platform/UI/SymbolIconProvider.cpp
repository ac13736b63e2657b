/*
 * Splits an image id into a symbol and an optional query, reads the weight and colour from it,
 * settles the target size and hands everything to SymbolIcon::render.
 */
#include "platform/UI/SymbolIconProvider.h"

#include "platform/UI/SymbolIcon.h"

#include <QUrlQuery>

#include <utility>

namespace plat {

SymbolIconProvider::SymbolIconProvider(QString root)
    : QQuickImageProvider(QQuickImageProvider::Image)
    , m_root(std::move(root))
{
}

QImage SymbolIconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const qsizetype mark = id.indexOf(u'?');
    const QString symbol = mark < 0 ? id : id.left(mark);
    const QUrlQuery query(mark < 0 ? QString() : id.mid(mark + 1));
    bool weightOk = false;
    int weight = query.queryItemValue(QStringLiteral("w")).toInt(&weightOk);
    if (!weightOk) weight = 400;
    // "c=ff0000" becomes "#ff0000". A missing c leaves just "#", which is invalid and so falls to
    // white.
    QColor color(QLatin1Char('#') + query.queryItemValue(QStringLiteral("c")));
    if (!color.isValid()) color = Qt::white;

    QSize target = requestedSize;
    // When only one side is given it is copied to the other: a request of 0 by 32 draws 32 by 32.
    if (target.width() <= 0 && target.height() <= 0) target = QSize(24, 24);
    if (target.width() <= 0) target.setWidth(target.height());
    if (target.height() <= 0) target.setHeight(target.width());

    QImage image = SymbolIcon::render(m_root, symbol, weight, color, target);
    // Reports the size of the image actually returned.
    if (size) *size = image.size();
    return image;
}

} // namespace plat

#pragma once
// Reading the window's pictures: whether video shows in an area, and whether it moves.
#include <QImage>
#include <QRect>

#include <cstdlib>

namespace vezl::test {

// The share of the area's pixels (every second one each way) that differ between two
// pictures by more than a little.
inline double changedShare(const QImage& a, const QImage& b, const QRect& area)
{
    int changed = 0, total = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        for (int x = area.left(); x <= area.right(); x += 2) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            changed += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 30;
            ++total;
        }
    }
    return total ? double(changed) / total : 0;
}

// Pixels of the area (every second one each way) brighter than the dark page and black bars.
inline int litPixels(const QImage& image, const QRect& area)
{
    int lit = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        for (int x = area.left(); x <= area.right(); x += 2) lit += qGray(image.pixel(x, y)) > 60;
    }
    return lit;
}

} // namespace vezl::test

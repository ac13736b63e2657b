#pragma once
// The screenshot tests' side of a screen program: run it under Xvfb into a fresh folder, read
// the rectangles it recorded, and look at the pixels of what it saved.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRectF>
#include <QStandardPaths>

namespace vezl::test {

struct ScreenRun {
    bool available = false; // xvfb-run is installed
    bool ran = false;       // the program ended in time
    int exitCode = -1;
    QString output;
    QJsonObject geometry;
};

// Runs `program` with `outDir` (emptied first) on a 1400 x 900 Xvfb screen.
inline ScreenRun runScreens(const QString& program, const QString& outDir, int timeoutMs)
{
    ScreenRun run;
    run.available = !QStandardPaths::findExecutable("xvfb-run").isEmpty();
    if (!run.available) return run;
    QDir(outDir).removeRecursively();
    QDir().mkpath(outDir);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QT_QUICK_BACKEND", "software");
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("xvfb-run", {"-a", "-s", "-screen 0 1400x900x24 -nolisten tcp", program, outDir});
    run.ran = process.waitForFinished(timeoutMs);
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAll());
    QFile file(outDir + "/geometry.json");
    if (file.open(QIODevice::ReadOnly)) run.geometry = QJsonDocument::fromJson(file.readAll()).object();
    return run;
}

inline QRectF rectOf(const QJsonObject& geometry, const char* key)
{
    const QJsonObject r = geometry.value(key).toObject();
    return QRectF(r.value("x").toDouble(), r.value("y").toDouble(), r.value("w").toDouble(), r.value("h").toDouble());
}

inline int countIn(const QImage& image, const QRect& area, bool (*counts)(QRgb))
{
    int n = 0;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            if (counts(image.pixel(x, y))) ++n;
        }
    }
    return n;
}

// Pixels inside `area` that stand out from the dark background (text, glyphs, marks).
inline int inkIn(const QImage& image, const QRect& area)
{
    return countIn(image, area, [](QRgb p) { return qGray(p) > 90 || qRed(p) > 150; });
}

inline bool isRed(QRgb p) { return qRed(p) > 150 && qGreen(p) < 90 && qBlue(p) < 90; }

inline int redIn(const QImage& image, const QRect& area) { return countIn(image, area, isRed); }

} // namespace vezl::test

/*
 * Registers the font files of one folder with Qt's application font database. It keeps a
 * process-wide list of the families they brought, without duplicates; registeredFamilies returns a
 * copy of that list.
 */
#include "platform/System/FontRegistry.h"
#include "platform/System/SystemLog.h"

#include <QDir>
#include <QFontDatabase>
#include <QLoggingCategory>

namespace plat {

namespace {
// Function-local static, so the list is shared by every call of registerDirectory for the life of
// the process.
QStringList& families()
{
    static QStringList list;
    return list;
}
} // namespace

QString FontRegistry::registerDirectory(const QString& dir)
{
    QString first;
    const QDir folder(dir);
    // Sorted by name, so the family returned as first is the same on every run for the same
    // folder.
    const auto files = folder.entryList({"*.ttf", "*.otf", "*.woff", "*.woff2"}, QDir::Files, QDir::Name);
    for (const auto& name : files) {
        const int id = QFontDatabase::addApplicationFont(folder.filePath(name));
        // A file Qt cannot load is logged and skipped; it does not stop the files after it.
        if (id < 0) {
            qCWarning(lcSystem) << "could not register font" << name;
            continue;
        }
        for (const auto& family : QFontDatabase::applicationFontFamilies(id)) {
            // One file may hold several families; the first family of the first loaded file is
            // returned, e.g. a.ttf (family X) and b.otf (family Y) give X.
            if (first.isEmpty()) first = family;
            if (!families().contains(family)) families().append(family);
        }
    }
    return first;
}

QStringList FontRegistry::registeredFamilies() { return families(); }

} // namespace plat

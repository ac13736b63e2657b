#pragma once

#include <QString>
#include <QStringList>

namespace plat {

// Registers the application's bundled font files with the process, so QML text can name
// their family without the fonts being installed on the machine.
class FontRegistry {
public:
    // Registers every .ttf, .otf, .woff and .woff2 file in `dir` (a folder or a resource
    // prefix such as ":/fonts"). Returns the first family registered, empty if none.
    static QString registerDirectory(const QString& dir);
    // Families registered so far by this process through registerDirectory.
    static QStringList registeredFamilies();
};

} // namespace plat

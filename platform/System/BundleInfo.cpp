/*
 * Builds the program's configuration once. Identity entries from the application version are the
 * defaults, Info.ini entries replace them, and prefixed environment variables replace both.
 */
#include "platform/System/BundleInfo.h"

#include <QCoreApplication>

namespace plat {

const ConfigReader& BundleInfo::information()
{
    // A function-local static: built on the first call, then the same object for the life of the
    // process.
    static const ConfigReader info = build(ConfigReader::standardFilePath(), QProcessEnvironment::systemEnvironment(),
                                           QCoreApplication::applicationVersion());
    return info;
}

ConfigReader BundleInfo::build(const QString& infoFilePath, const QProcessEnvironment& environment,
                               const QString& applicationVersion)
{
    QMap<QString, QString> identity;
    // An empty version adds no identity entries, so shortVersion and buildVersion give "0" unless
    // the file or environment sets them.
    if (!applicationVersion.isEmpty()) {
        identity.insert("CFBundleShortVersionString", applicationVersion);
        identity.insert("CFBundleVersion", applicationVersion);
    }
    return ConfigReader::load(infoFilePath, environment, identity);
}

QString BundleInfo::shortVersion() { return information().value("CFBundleShortVersionString").value_or("0"); }

QString BundleInfo::buildVersion() { return information().value("CFBundleVersion").value_or("0"); }

} // namespace plat

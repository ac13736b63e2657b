#pragma once

#include "platform/System/ConfigReader.h"

#include <QString>

namespace plat {

// The program's information dictionary, read once per process: the build's own identity
// ("CFBundleShortVersionString" and "CFBundleVersion", from the application version set in
// main) under the entries of Info.ini and the "VEZL_" environment overrides.
//
// `information()` may be called from any thread; the first call reads the file (thread-safe
// one-time initialisation) and later changes take effect after a restart, so the first call
// belongs after main has set the application version. Never fails.
class BundleInfo {
public:
    static const ConfigReader& information();

    // What information() is built from, with every input given: used by it and by tests.
    static ConfigReader build(const QString& infoFilePath, const QProcessEnvironment& environment,
                              const QString& applicationVersion);

    // "CFBundleShortVersionString" / "CFBundleVersion" of information(), "0" when absent.
    static QString shortVersion();
    static QString buildVersion();
};

} // namespace plat

#pragma once

#include "platform/System/ConfigReader.h"

#include <QString>

namespace vezl {

// Service addresses, credentials and identity strings the user does not edit. Every value
// comes from the program's information dictionary (plat::BundleInfo: Info.ini and its
// "VEZL_" environment overrides), read once per process; nothing is built in but the
// add-on server fallback. A missing key gives the empty text (or the fallback).
//
// The static accessors may be called from any thread; the first call computes every value
// (thread-safe one-time initialisation) and they never change afterwards. Never fails.
class AppConfig {
public:
    struct Values {
        QString tmdbToken;
        QString hlsWorkerURL;
        QString teskBaseURL;
        QString subdlApiKey;
        QString wyzieApiKey;
        QString traktClientId;
        QString traktClientSecret;
        QString torrentioBaseURL;
        QString debridMigrationRdSegment;
        QString debridMigrationRdCheckURL;
        QString debridMigrationTbSegment;
        QString debridMigrationTbCheckURL;
        QString tmdbProxyBaseURL;
        QString appVersion;
        QString userAgent;
    };

    // The public Stremio add-on server used when "TORRENTIO_BASE_URL" is empty.
    static constexpr const char* kDefaultTorrentioBaseURL = "https://torrentio.strem.fun";

    // Every value from a given dictionary; what the accessors use, with the process's own.
    static Values compute(const plat::ConfigReader& info);

    static const QString& tmdbToken() { return values().tmdbToken; }
    static const QString& hlsWorkerURL() { return values().hlsWorkerURL; }
    static const QString& teskBaseURL() { return values().teskBaseURL; }
    static const QString& subdlApiKey() { return values().subdlApiKey; }
    static const QString& wyzieApiKey() { return values().wyzieApiKey; }
    static const QString& traktClientId() { return values().traktClientId; }
    static const QString& traktClientSecret() { return values().traktClientSecret; }
    static const QString& torrentioBaseURL() { return values().torrentioBaseURL; }
    static const QString& debridMigrationRdSegment() { return values().debridMigrationRdSegment; }
    static const QString& debridMigrationRdCheckURL() { return values().debridMigrationRdCheckURL; }
    static const QString& debridMigrationTbSegment() { return values().debridMigrationTbSegment; }
    static const QString& debridMigrationTbCheckURL() { return values().debridMigrationTbCheckURL; }
    static const QString& tmdbProxyBaseURL() { return values().tmdbProxyBaseURL; }
    static const QString& appVersion() { return values().appVersion; }
    static const QString& userAgent() { return values().userAgent; }

private:
    static const Values& values();
};

} // namespace vezl

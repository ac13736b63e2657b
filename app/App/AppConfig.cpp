#include "app/App/AppConfig.h"

#include "platform/System/BundleInfo.h"

namespace vezl {

namespace {

// The key's text trimmed of white space and newlines at both ends; empty when absent.
QString plist(const plat::ConfigReader& info, const char* key)
{
    return info.value(QString::fromLatin1(key)).value_or(QString()).trimmed();
}

QString trimSlash(QString s)
{
    while (s.endsWith(QLatin1Char('/'))) s.chop(1);
    return s;
}

} // namespace

AppConfig::Values AppConfig::compute(const plat::ConfigReader& info)
{
    Values v;
    v.tmdbToken = plist(info, "TMDB_TOKEN");
    v.hlsWorkerURL = trimSlash(plist(info, "HLS_WORKER_URL"));
    v.teskBaseURL = trimSlash(plist(info, "TESK_BASE_URL"));
    v.subdlApiKey = plist(info, "SUBDL_API_KEY");
    v.wyzieApiKey = plist(info, "WYZIE_API_KEY");
    v.traktClientId = plist(info, "TRAKT_CLIENT_ID");
    v.traktClientSecret = plist(info, "TRAKT_CLIENT_SECRET");
    v.torrentioBaseURL = trimSlash(plist(info, "TORRENTIO_BASE_URL"));
    if (v.torrentioBaseURL.isEmpty()) v.torrentioBaseURL = QString::fromLatin1(kDefaultTorrentioBaseURL);
    v.debridMigrationRdSegment = plist(info, "DEBRID_MIGRATION_RD_SEGMENT");
    v.debridMigrationRdCheckURL = trimSlash(plist(info, "DEBRID_MIGRATION_RD_CHECK_URL"));
    v.debridMigrationTbSegment = plist(info, "DEBRID_MIGRATION_TB_SEGMENT");
    v.debridMigrationTbCheckURL = trimSlash(plist(info, "DEBRID_MIGRATION_TB_CHECK_URL"));

    v.tmdbProxyBaseURL = trimSlash(plist(info, "TMDB_PROXY_BASE_URL"));
    // Without a token of its own the catalogue goes through the companion service, when there is one.
    if (v.tmdbProxyBaseURL.isEmpty() && v.tmdbToken.isEmpty() && !v.hlsWorkerURL.isEmpty())
        v.tmdbProxyBaseURL = v.hlsWorkerURL + "/tmdb/3";

    // The version is taken exactly as stored: a stored empty text stays empty.
    v.appVersion = info.value("CFBundleShortVersionString").value_or(QStringLiteral("0"));
    v.userAgent = "vezl-tv/" + v.appVersion + " Linux";
    return v;
}

const AppConfig::Values& AppConfig::values()
{
    static const Values shared = compute(plat::BundleInfo::information());
    return shared;
}

} // namespace vezl

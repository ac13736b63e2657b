#pragma once
// LegacyDebridMigration: the one-time move of stored debrid tokens into installed add-ons.
//
// At start-up, for Real-Debrid and then TorBox (strictly one after the other): a target whose
// add-on server segment or check address is not configured is skipped; a target whose flag
// ("debrid_addon_migrated_rd", "debrid_addon_migrated_tb" in the standard defaults) is set is
// done. With no stored token, or when an enabled Stremio add-on was installed before the run
// began, the flag is set without a request. Otherwise the token is checked against the
// service (GET with "Authorization: Bearer <token>"): 200 installs the generated add-on and
// sets the flag, 401/403 (or a check address that is not https) sets the flag alone, anything
// else (another status, no answer) leaves the target for the next start, as does a failed
// installation.
//
// The tokens are read from the secret store (through the preferences, once they have arrived)
// and stay there. The installed add-on keeps a marker in place of the token (DebridAddonUrl),
// so no token reaches the add-on list, its cloud mirror, the defaults or a log line.
//
// Threads: main thread. Never throws; ends early without touching anything once the
// preferences or the defaults are destroyed.
#include "app/Data/Streaming/AddonInstaller.h"
#include "platform/Net/HttpClient.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace plat {
class Defaults;
}

namespace vezl {

class PrefsStore;

class LegacyDebridMigration {
public:
    static constexpr const char* realDebridFlagKey = "debrid_addon_migrated_rd";
    static constexpr const char* torBoxFlagKey = "debrid_addon_migrated_tb";

    struct Config {
        QString torrentioBaseURL;
        QString realDebridSegment;
        QString realDebridCheckURL;
        QString torBoxSegment;
        QString torBoxCheckURL;
        QString userAgent;
        plat::HttpClient::Options checkHttp = AddonInstaller::defaultHttpOptions();
    };

    enum class KeyStatus { valid, invalid, undetermined };

    // `standardDefaults` holds the flags (the preferences' own standard domain).
    static QCoro::Task<> runIfNeeded(PrefsStore& prefs, plat::Defaults& standardDefaults, AddonInstaller installer,
                                     Config config);

    static QCoro::Task<KeyStatus> keyStatus(plat::HttpClient& http, QString token, QString checkUrl);
};

} // namespace vezl

/*
 * Moves stored debrid tokens into installed add-ons, one target after the other. runIfNeeded
 * builds a Run holding guarded pointers to the preferences and the defaults, the installer and one
 * HTTP client, waits for the secrets, then hands each Target to migrate. migrate chooses between
 * setting the flag, checking the key and then installing, or leaving the target for a later start.
 * After every await, Run::alive is checked before the stores are touched.
 */
#include "app/Data/Streaming/LegacyDebridMigration.h"

#include "app/Data/Persistence/PrefsStore.h"
#include "app/Data/Streaming/AddonAddress.h"
#include "app/Data/Streaming/AddonInstallError.h"
#include "app/Data/Streaming/DebridAddonUrl.h"
#include "platform/Dispatch/AsyncEvent.h"
#include "platform/Storage/Defaults.h"

#include <QPointer>
#include <QUrl>

#include <array>
#include <memory>
#include <optional>

namespace vezl {

namespace {

using KeyStatus = LegacyDebridMigration::KeyStatus;

struct Target {
    DebridProvider provider;
    QString flagKey;
    QString segment;
    QString checkUrl;
};

// The realDebrid entry comes first, and runIfNeeded walks this array in order, so that target is
// always handled before torBox.
std::array<Target, 2> targetsOf(const LegacyDebridMigration::Config& config)
{
    return {{
        {DebridProvider::realDebrid, QString::fromLatin1(LegacyDebridMigration::realDebridFlagKey),
         config.realDebridSegment, config.realDebridCheckURL},
        {DebridProvider::torBox, QString::fromLatin1(LegacyDebridMigration::torBoxFlagKey), config.torBoxSegment,
         config.torBoxCheckURL},
    }};
}

struct Run {
    QPointer<PrefsStore> prefs;
    QPointer<plat::Defaults> defaults;
    AddonInstaller installer;
    LegacyDebridMigration::Config config;
    std::shared_ptr<plat::HttpClient> http;
    bool hadStreamingAddon = false;

    // A QPointer turns null when its object is destroyed, so this is false once either store is
    // gone.
    bool alive() const { return prefs && defaults; }
};

QCoro::Task<> waitForSecrets(QPointer<PrefsStore> prefs)
{
    // The event is shared with both lambdas so it outlives a late signal. The destroyed connection
    // stops the loop from waiting forever if the preferences vanish before the secrets arrive.
    auto arrived = std::make_shared<plat::AsyncEvent>();
    const auto loaded = QObject::connect(prefs, &PrefsStore::secretsLoadedChanged, [arrived] { arrived->set(); });
    const auto gone = QObject::connect(prefs, &QObject::destroyed, [arrived] { arrived->set(); });
    while (prefs && !prefs->secretsLoaded()) co_await arrived->wait();
    QObject::disconnect(loaded);
    QObject::disconnect(gone);
}

QString storedToken(const PrefsStore& prefs, DebridProvider provider)
{
    const auto& token = provider == DebridProvider::realDebrid ? prefs.realDebridToken() : prefs.torBoxToken();
    return token.value_or(QString()).trimmed();
}

// Installs the generated add-on; false when the installer refused it.
QCoro::Task<bool> install(Run& run, const Target& target, QString token)
{
    // The live address carries the real token and is used only to fetch the manifest. Before
    // anything is saved, the stored address replaces it with the provider marker.
    const QString live = DebridAddonUrl::manifestUrl(run.config.torrentioBaseURL, target.segment, token);
    std::optional<StreamAddon> addon;
    try {
        addon = co_await run.installer.resolveStremio(live);
    } catch (const std::exception&) {
        // An exception from the installer counts as a failed installation, so the flag stays unset
        // and the target is tried again on the next start.
        co_return false;
    }
    if (!run.alive()) co_return false;
    addon->url = DebridAddonUrl::storedManifestUrl(run.config.torrentioBaseURL, target.segment, target.provider);
    addon->id = normalizedAddonId(addon->url);
    run.prefs->upsertAddon(*addon);
    co_return true;
}

QCoro::Task<> migrate(Run& run, const Target& target)
{
    if (target.segment.isEmpty() || target.checkUrl.isEmpty()) co_return;
    if (run.defaults->boolValue(target.flagKey).value_or(false)) co_return;
    const QString token = storedToken(*run.prefs, target.provider);
    // hadStreamingAddon is captured once, when the Run is built, so an add-on installed for the
    // first target does not make the second target skip.
    if (token.isEmpty() || run.hadStreamingAddon) {
        run.defaults->setBool(target.flagKey, true);
        co_return;
    }
    const KeyStatus status = co_await LegacyDebridMigration::keyStatus(*run.http, token, target.checkUrl);
    if (!run.alive() || status == KeyStatus::undetermined) co_return;
    // For invalid, the flag is set without installing. For valid, it is set only when install
    // succeeds and the stores still exist.
    const bool done = status == KeyStatus::invalid || co_await install(run, target, token);
    if (done && run.alive()) run.defaults->setBool(target.flagKey, true);
}

} // namespace

QCoro::Task<KeyStatus> LegacyDebridMigration::keyStatus(plat::HttpClient& http, QString token, QString checkUrl)
{
    // A check address that is not https is treated like a rejected key: the flag gets set and no
    // request carries the token.
    if (!isHttpsUrl(checkUrl)) co_return KeyStatus::invalid;
    const QUrl url(checkUrl, QUrl::StrictMode);
    if (!url.isValid()) co_return KeyStatus::invalid;
    plat::HttpClient::Request request;
    request.url = url;
    request.headers = {{"Authorization", "Bearer " + token.toUtf8()}};
    request.maxBodyBytes = 1024 * 1024;
    const auto response = co_await http.send(std::move(request));
    // When the request does not succeed, the status is not read, and the target waits for the next
    // start.
    if (!response.ok()) co_return KeyStatus::undetermined;
    if (response.status == 200) co_return KeyStatus::valid;
    if (response.status == 401 || response.status == 403) co_return KeyStatus::invalid;
    co_return KeyStatus::undetermined;
}

QCoro::Task<> LegacyDebridMigration::runIfNeeded(PrefsStore& prefs, plat::Defaults& standardDefaults,
                                                 AddonInstaller installer, Config config)
{
    plat::HttpClient::Options checkHttp = config.checkHttp;
    checkHttp.userAgent = config.userAgent.toUtf8();
    Run run{&prefs,
            &standardDefaults,
            std::move(installer),
            std::move(config),
            std::make_shared<plat::HttpClient>(checkHttp),
            prefs.hasStreamingAddon()};
    co_await waitForSecrets(run.prefs);
    for (const Target& target : targetsOf(run.config)) {
        if (!run.alive()) co_return;
        co_await migrate(run, target);
    }
}

} // namespace vezl

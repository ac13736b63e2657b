#include "app/App/AppEnvironment.h"

#include "app/App/AppConfig.h"
#include "app/App/RepositoryTraktCatalogue.h"
#include "app/Data/Streaming/LegacyDebridMigration.h"
#include "app/Data/Subs/TmdbEpisodeCatalog.h"
#include "platform/Dispatch/Spawn.h"
#include "platform/System/BundleInfo.h"
#include "platform/Storage/FolderCloudStore.h"

#include <QGuiApplication>
#include <QLoggingCategory>

#include <utility>

Q_LOGGING_CATEGORY(lcEnvironment, "vezl.app.environment")

namespace vezl {

AppEnvironment::Storage AppEnvironment::Storage::standard()
{
    Storage storage;
    storage.defaultsFolder = plat::Defaults::standardFolder();
    storage.cloud = std::make_unique<plat::FolderCloudStore>(
        plat::FolderCloudStore::configuredFolder(plat::BundleInfo::information()));
    storage.secrets = std::make_unique<plat::SecretStore>(plat::SecretStore::Options{});
    return storage;
}

template <typename T, typename... Args>
std::unique_ptr<T> AppEnvironment::build(const char* name, Args&&... args)
{
    auto member = std::make_unique<T>(std::forward<Args>(args)...);
    m_buildOrder.append(QString::fromLatin1(name));
    return member;
}

AppEnvironment::AppEnvironment(Storage storage, QObject* parent)
    : QObject(parent)
    , m_storage(std::move(storage))
{
    const plat::Clock& clock = *m_storage.clock;
    m_standardDefaults = std::make_unique<plat::Defaults>(m_storage.defaultsFolder, plat::Defaults::Domain::standard);
    m_groupDefaults = plat::Defaults::openApplicationGroup(m_storage.defaultsFolder);

    m_dubbedWatchlist = build<DubbedWatchlistRepository>("dubbedWatchlist", *m_standardDefaults, clock);
    m_iptv = build<IPTVRepository>("iptv", m_storage.iptv);
    m_liveSession = build<LiveChannelSession>("liveSession");
    m_liveFavorites = build<LiveFavoritesRepository>("liveFavorites", *m_standardDefaults, clock);
    m_arabicToons = build<ArabicToonsResolver>("arabicToons", AppConfig::hlsWorkerURL());
    plat::SecretStore* secrets = m_storage.secrets.get();
    if (!secrets) {
        plat::SecretStore::Options own;
        own.fallbackFolder = m_storage.defaultsFolder + QStringLiteral("/secrets");
        own.useKeyring = false;
        m_ownSecrets = std::make_unique<plat::SecretStore>(own);
        secrets = m_ownSecrets.get();
    }
    m_trakt = build<TraktService>(
        "trakt", TraktService::Config{AppConfig::traktClientId(), AppConfig::traktClientSecret(), m_storage.trakt},
        *secrets, *m_standardDefaults);

    m_tmdbClient = build<TmdbClient>("tmdbClient", AppConfig::tmdbToken(), AppConfig::tmdbProxyBaseURL(),
                                     QStringLiteral("en-US"), m_storage.tmdb);
    m_tmdb = build<TmdbRepository>("tmdb", *m_tmdbClient, m_storage.tmdbRepository);
    m_prefs = build<PrefsStore>("prefs", *m_standardDefaults, *m_storage.cloud, m_storage.secrets.get(), clock);
    m_progress =
        build<ProgressRepository>("progress", *m_standardDefaults, m_groupDefaults.get(), *m_storage.cloud, clock);
    m_watchlist = build<WatchlistRepository>("watchlist", *m_standardDefaults, *m_storage.cloud, clock);
    // The profile store wipes a deleted profile's progress and watchlist, so it comes right after
    // those two instead of first.
    m_profiles =
        build<ProfileStore>("profiles", *m_standardDefaults, *m_storage.cloud, *m_progress, *m_watchlist, clock);
    buildStreamSources();
    buildSubtitleServices();
    m_traktCatalogue = std::make_unique<RepositoryTraktCatalogue>(*m_tmdb);
    m_trakt->configure(*m_progress, *m_watchlist, m_traktCatalogue.get());
    m_profiles->setTraktProfileData(m_trakt.get()); // a deleted profile's tokens go with it
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) m_trakt->appDidForeground();
        });
    }
    startDebridMigration();

    connect(m_prefs.get(), &PrefsStore::activeProfileChanged, this, &AppEnvironment::activeProfileRecordChanged);
    connect(m_profiles.get(), &ProfileStore::profilesChanged, this, &AppEnvironment::activeProfileRecordChanged);
    qCDebug(lcEnvironment) << "built" << m_buildOrder;
}

void AppEnvironment::buildStreamSources()
{
    StremioAddonResolver resolver({StremioAddonResolver::defaultHttpOptions(), AppConfig::userAgent(),
                                   AppConfig::torrentioBaseURL(), [prefs = QPointer<PrefsStore>(m_prefs.get())] {
                                       return prefs ? prefs->debridCredentials() : std::vector<DebridCredential>{};
                                   }});
    m_streamWarmup = std::make_unique<StreamWarmup>(
        StreamWarmup::Environment{StreamWarmup::defaultHttpOptions(), AppConfig::userAgent(), m_storage.clock, {}});
    // The add-ons are read afresh for every resolution, so changes apply without a rebuild.
    m_streamPrefetcher = build<StreamPrefetcher>(
        "streamPrefetcher", std::move(resolver), [this] { return streamAddons(); }, m_streamWarmup.get(),
        *m_storage.clock);
    m_addonInstaller = std::make_unique<AddonInstaller>(
        AddonInstaller::Environment{AddonInstaller::defaultHttpOptions(), AppConfig::userAgent()});
}

void AppEnvironment::buildSubtitleServices()
{
    WyzieClient::Environment wyzie;
    wyzie.appVersion = AppConfig::appVersion();
    SubtitleResolver::Environment environment;
    environment.teskBaseUrl = AppConfig::teskBaseURL();
    m_subtitleResolver = build<SubtitleResolver>(
        "subtitleResolver", std::make_shared<SubdlClient>(AppConfig::subdlApiKey()),
        std::make_shared<WyzieClient>(AppConfig::wyzieApiKey(), wyzie), std::make_shared<OpenSubtitlesClient>(),
        std::make_shared<SubtitleCatClient>(), std::make_shared<TmdbEpisodeCatalog>(*m_tmdb), environment);
}

// The one-time move of stored debrid tokens into add-ons. Nothing waits for it; it ends quietly
// when the container goes first.
void AppEnvironment::startDebridMigration()
{
    LegacyDebridMigration::Config config{AppConfig::torrentioBaseURL(),          AppConfig::debridMigrationRdSegment(),
                                         AppConfig::debridMigrationRdCheckURL(), AppConfig::debridMigrationTbSegment(),
                                         AppConfig::debridMigrationTbCheckURL(), AppConfig::userAgent()};
    // Only weak references and texts wait in the queue: a start that never runs (the process
    // ends first) then releases nothing that needs the event loop.
    m_debridMigration = plat::spawn([self = QPointer<AppEnvironment>(this), config]() -> QCoro::Task<> {
        if (!self) co_return;
        co_await LegacyDebridMigration::runIfNeeded(*self->m_prefs, *self->m_standardDefaults, *self->m_addonInstaller,
                                                    config);
    });
}

AppEnvironment::~AppEnvironment()
{
    m_debridMigration.cancel();
    // The Trakt service first: its sync engine points at the stores and the catalogue. Then the
    // stores before the defaults and the cloud store they write to, and the repository before
    // the client it calls.
    m_profiles->setTraktProfileData(nullptr);
    m_trakt.reset();
    m_traktCatalogue.reset();
    m_subtitleResolver.reset();
    m_streamPrefetcher.reset();
    m_streamWarmup.reset();
    m_profiles.reset();
    m_watchlist.reset();
    m_progress.reset();
    m_prefs.reset();
    m_tmdb.reset();
    m_tmdbClient.reset();
}

void AppEnvironment::activateProfile(const QString& id)
{
    const bool iCloud = m_prefs->iCloudSyncEnabled();
    m_progress->activate(id, iCloud);
    m_watchlist->activate(id, iCloud);
    // Notes the profile at once; the account and sync engine follow (an immediate sync when
    // the account is linked). The task finishes on its own; the service checks it still exists.
    [[maybe_unused]] auto traktActivation = m_trakt->activateProfile(id);
    m_prefs->activateAddonSync(iCloud);
    m_prefs->setActiveProfile(id);
}

std::optional<ProfileRecord> AppEnvironment::activeProfileRecord() const
{
    if (auto record = m_profiles->profile(m_prefs->activeProfile())) return record;
    const auto& all = m_profiles->profiles();
    if (all.empty()) return std::nullopt;
    return all.front();
}

std::vector<StreamAddon> AppEnvironment::streamAddons() const
{
    std::vector<StreamAddon> offered;
    for (const StreamAddon& addon : m_prefs->installedAddons()) {
        if (addon.enabled && addon.kind == StreamAddon::Kind::stremio) offered.push_back(addon);
    }
    return offered;
}

ProfileBadge AppEnvironment::activeProfileBadge() const
{
    const auto record = activeProfileRecord();
    return record ? ProfileBadge::of(*record) : ProfileBadge{};
}

} // namespace vezl

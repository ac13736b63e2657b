/*
 * Keeps this machine's viewer profiles in memory and mirrors them to local defaults and to the
 * cloud key-value store. Every create, update or remove replaces the whole vector through
 * setProfiles, which emits only on a real difference. It then persists locally and rewrites the
 * cloud map. Cloud changes merge by last-change time, minus tombstoned ids, keeping local order,
 * and every code passes through hashedPin on the way in.
 */
#include "app/Data/Persistence/ProfileStore.h"

#include "app/Data/Persistence/CodeHash.h"
#include "app/Data/Persistence/ProfileSync.h"
#include "app/Domain/BoundedJson.h"

#include <QUuid>

#include <algorithm>

namespace vezl {

namespace {
// Stamp accessor handed to ProfileSync::merge, so record versions compare by updatedAt.
std::int64_t updatedAtOf(const ProfileRecord& r) { return r.updatedAt; }
} // namespace

ProfileStore::ProfileStore(plat::Defaults& standard, plat::CloudKeyValueStore& cloud, ProgressRepository& progress,
                           WatchlistRepository& watchlist, const plat::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_defaults(standard)
    , m_cloud(cloud)
    , m_progress(progress)
    , m_watchlist(watchlist)
    , m_clock(clock)
{
    // Writing back first also keeps an unreadable value aside. The cloud merge comes next, and the
    // watch starts last so later external changes merge too.
    auto loaded = loadLocal();
    m_profiles = loaded ? std::move(*loaded) : migrateSeed();
    persistLocal();
    mergeCloud();
    m_cloudWatch.start(m_cloud, this, [this] { mergeCloud(); });
}

std::optional<QString> ProfileStore::hashedPin(const std::optional<QString>& pin)
{
    if (!pin || pin->isEmpty()) return std::nullopt;
    // Values already hashed pass through, so loading, merging and updating a stored record never
    // hash a hash.
    if (CodeHash::isHash(*pin)) return pin;
    return CodeHash::make(*pin);
}

std::optional<std::vector<ProfileRecord>> ProfileStore::loadLocal()
{
    const QString key = QString::fromLatin1(storeKey);
    const auto bytes = m_defaults.data(key);
    if (!bytes) {
        // An absent key leaves the flag false; a key holding a non-data value is marked, so
        // persistLocal keeps it aside before overwriting.
        m_unreadable = m_defaults.contains(key);
        return std::nullopt;
    }
    try {
        const auto json = BoundedJson::parse(*bytes);
        if (!json.is_array()) throw nlohmann::json::type_error::create(302, "an array was expected", &json);
        std::vector<ProfileRecord> list;
        for (const auto& item : json) {
            ProfileRecord record = item.get<ProfileRecord>();
            record.pin = hashedPin(record.pin);
            // Two records under one id cannot both be kept by the id-keyed mirror: the first wins.
            const bool taken = std::any_of(list.begin(), list.end(), [&](const auto& r) { return r.id == record.id; });
            if (!taken) list.push_back(std::move(record));
        }
        // An empty array counts as no list, so the seeds take over; the flag stays false, so that
        // value is overwritten without being kept aside.
        if (list.empty()) return std::nullopt;
        return list;
    } catch (const nlohmann::json::exception&) {
        m_unreadable = true;
        return std::nullopt;
    }
}

std::vector<ProfileRecord> ProfileStore::migrateSeed() const
{
    // Seeds use the fixed ids you and kids. The id you is the one whose bucket may fall back to
    // the pre-profile key in ProfileBucketRepository, and both colours are palette entries.
    ProfileRecord you{QStringLiteral("you"), QStringLiteral("أنا"), QStringLiteral("person.fill"), 0x386BC4, false,
                      std::nullopt,          plat::epochMs(m_clock)};
    ProfileRecord kids{
        QStringLiteral("kids"), QStringLiteral("الأطفال"), QStringLiteral("teddybear.fill"), 0xCA6B00, true,
        std::nullopt,           plat::epochMs(m_clock)};
    return {you, kids};
}

QString ProfileStore::trimmedName(const QString& name, bool isKids)
{
    const QString trimmed = name.trimmed();
    if (!trimmed.isEmpty()) return trimmed;
    // A blank or whitespace-only name becomes one fixed default for kids profiles and another for
    // the rest.
    return isKids ? QStringLiteral("الأطفال") : QStringLiteral("ملف");
}

void ProfileStore::setProfiles(std::vector<ProfileRecord> profiles)
{
    if (profiles == m_profiles) return;
    m_profiles = std::move(profiles);
    Q_EMIT profilesChanged();
}

std::optional<ProfileRecord> ProfileStore::profile(const QString& id) const
{
    for (const auto& record : m_profiles) {
        if (record.id == id) return record;
    }
    return std::nullopt;
}

ProfileRecord ProfileStore::create(const QString& name, const QString& avatarSymbol, std::uint32_t colorHex,
                                   bool isKids, const std::optional<QString>& pin)
{
    // The id is p_ plus the first eight characters of an uppercased braceless UUID, e.g.
    // p_1A2B3C4D.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    ProfileRecord record{QStringLiteral("p_") + uuid.left(8),
                         trimmedName(name, isKids),
                         avatarSymbol,
                         colorHex,
                         isKids,
                         hashedPin(pin),
                         plat::epochMs(m_clock)};
    auto next = m_profiles;
    next.push_back(record);
    setProfiles(std::move(next));
    persistLocal();
    writeCloud();
    return record;
}

void ProfileStore::update(const ProfileRecord& record)
{
    auto next = m_profiles;
    const auto it = std::find_if(next.begin(), next.end(), [&](const auto& r) { return r.id == record.id; });
    // An unknown id is ignored: nothing is emitted, persisted or written to the cloud.
    if (it == next.end()) return;
    ProfileRecord edited = record;
    edited.name = trimmedName(record.name, record.isKids);
    edited.pin = hashedPin(record.pin);
    // The new stamp lets this edit win the cloud merge over older copies on other machines.
    edited.updatedAt = plat::epochMs(m_clock);
    *it = std::move(edited);
    setProfiles(std::move(next));
    persistLocal();
    writeCloud();
}

void ProfileStore::remove(const QString& requestedId)
{
    // Callers often pass a record's own id from profiles(): that record is freed when the list
    // is replaced below, so the id is copied first.
    const QString id = requestedId;
    if (m_profiles.size() < 2) return;
    auto next = m_profiles;
    next.erase(std::remove_if(next.begin(), next.end(), [&](const auto& r) { return r.id == id; }), next.end());
    setProfiles(std::move(next));
    m_codeLockout.forget(id);
    wipeBuckets(id);
    // The tombstone carries the current time, so mergeCloud elsewhere drops the record unless a
    // copy was changed after that moment.
    writeTombstone(id);
    persistLocal();
    writeCloud();
}

bool ProfileStore::verifyPin(const QString& id, const QString& code)
{
    const auto record = profile(id);
    if (!record || !record->pin) return false;
    return m_codeLockout.attempt(id, [&] { return CodeHash::verify(code, *record->pin); });
}

bool ProfileStore::isPinLocked(const QString& id) const { return m_codeLockout.isLocked(id); }

void ProfileStore::wipeBuckets(const QString& id)
{
    m_progress.wipeProfile(id);
    m_watchlist.wipeProfile(id);
    ProfileSync::deleteProfileCloud(m_cloud, id);
    // Trakt data is wiped only once the Trakt service has set its hook.
    if (m_trakt) m_trakt->wipeProfile(id);
}

void ProfileStore::persistLocal()
{
    const QString key = QString::fromLatin1(storeKey);
    try {
        nlohmann::json json = nlohmann::json::array();
        for (const auto& record : m_profiles) json.push_back(record);
        const QByteArray bytes = ProfileSync::jsonBytes(json);
        // The unreadable bytes are set aside once, just before the first overwrite, and the flag
        // is cleared so later writes replace the key directly.
        if (m_unreadable) {
            m_defaults.keepAside(key);
            m_unreadable = false;
        }
        m_defaults.setData(key, bytes);
    } catch (const nlohmann::json::exception&) {
        // The previous stored list stays.
    }
}

void ProfileStore::writeCloud()
{
    ProfileSync::Map<ProfileRecord> map;
    for (const auto& record : m_profiles) map.insert_or_assign(record.id, record);
    try {
        m_cloud.setData(QString::fromLatin1(cloudKey), ProfileSync::encode(map));
    } catch (const nlohmann::json::exception&) {
    }
    m_cloud.synchronize();
}

std::map<QString, std::int64_t> ProfileStore::cloudTombstones() const
{
    const auto bytes = m_cloud.data(QString::fromLatin1(cloudTombstoneKey));
    if (!bytes) return {};
    // A missing or undecodable tombstone bucket reads as no tombstones.
    return ProfileSync::decodeTimes(*bytes).value_or(std::map<QString, std::int64_t>{});
}

void ProfileStore::writeTombstone(const QString& id)
{
    auto tombstones = cloudTombstones();
    tombstones[id] = plat::epochMs(m_clock);
    try {
        m_cloud.setData(QString::fromLatin1(cloudTombstoneKey), ProfileSync::encode(tombstones));
    } catch (const nlohmann::json::exception&) {
    }
    m_cloud.synchronize();
}

void ProfileStore::mergeCloud()
{
    const auto cloud = ProfileSync::loadCloud<ProfileRecord>(m_cloud, QString::fromLatin1(cloudKey));
    if (!cloud) return;
    const auto tombstones = cloudTombstones();
    ProfileSync::Map<ProfileRecord> local;
    for (const auto& record : m_profiles) local.insert_or_assign(record.id, record);
    auto merged = ProfileSync::merge(local, *cloud, updatedAtOf);
    for (const auto& [id, deletedAt] : tombstones) {
        const auto it = merged.find(id);
        // Deletion wins ties: with deletedAt 1000, a record stamped 1000 is dropped, while one
        // edited at 1001 survives.
        if (it != merged.end() && deletedAt >= it->second.updatedAt) merged.erase(it);
    }
    for (auto it = merged.begin(); it != merged.end();) {
        // A map key that differs from the record's own id would break the list's invariant.
        if (it->second.id != it->first)
            it = merged.erase(it);
        else
            ++it;
    }
    // The gate shows profiles in the order they were made, whatever was edited since: the ones
    // this machine knows keep their places, and profiles first seen in the cloud copy follow,
    // oldest change first. Ordering all by last change reshuffled the tiles at every start.
    std::vector<ProfileRecord> ordered;
    ordered.reserve(merged.size());
    for (const auto& known : m_profiles) {
        const auto it = merged.find(known.id);
        if (it == merged.end()) continue;
        ordered.push_back(std::move(it->second));
        merged.erase(it);
    }
    std::vector<ProfileRecord> arrivals;
    for (auto& [id, record] : merged) arrivals.push_back(std::move(record));
    // Arrivals come out of the id-sorted map, so ties in updatedAt keep id order; stamps 50 and 20
    // place the 20 one first.
    std::stable_sort(arrivals.begin(), arrivals.end(),
                     [](const ProfileRecord& a, const ProfileRecord& b) { return a.updatedAt < b.updatedAt; });
    for (auto& record : arrivals) ordered.push_back(std::move(record));
    // Cloud records may hold codes in the clear; they are hashed before being kept.
    for (auto& record : ordered) record.pin = hashedPin(record.pin);
    // A merge that leaves no profiles is ignored, so this path never empties the list; an
    // unchanged list skips persisting.
    if (ordered.empty() || ordered == m_profiles) return;
    setProfiles(std::move(ordered));
    // Only the local copy is written; the cloud is not rewritten here, so a merge does not echo
    // back.
    persistLocal();
}

} // namespace vezl

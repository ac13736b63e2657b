/*
 * Keeps the installed add-ons and the removal tombstones in memory, loads both from the defaults
 * at construction and rewrites each after it changes. Edits copy the list, change the copy and
 * pass it to setInstalled. While mirroring is on, each edit pushes the id-to-record map built by
 * localMap. Each merge combines that map with the mirror, rebuilds the list in local order with
 * arrivals appended, and replaces the tombstones with the merged ones.
 */
#include "app/Data/Persistence/AddonList.h"

#include "app/Data/Persistence/PersistenceLog.h"
#include "app/Data/Persistence/ProfileSync.h"
#include "app/Domain/BoundedJson.h"
#include "app/Domain/RecordJson.h"

#include <QSet>

#include <algorithm>

namespace vezl {

namespace {

const QString kInstalledAddons = QStringLiteral("installed_addons");
const QString kRemovedAddons = QStringLiteral("removed_addons");

// A value of the add-on mirror: an installed add-on, or a tombstone (no add-on).
struct AddonCloudRecord {
    // Empty for a tombstone; to_json then leaves out the "addon" key, and from_json reads its
    // absence as a tombstone.
    std::optional<StreamAddon> addon;
    std::int64_t updatedAt = 0;
    bool operator==(const AddonCloudRecord&) const = default;
};

void to_json(nlohmann::json& json, const AddonCloudRecord& record)
{
    json = nlohmann::json::object();
    if (record.addon) json["addon"] = *record.addon;
    json["updatedAt"] = record.updatedAt;
}

void from_json(const nlohmann::json& json, AddonCloudRecord& record)
{
    // Built in a local and moved in at the end, so a read that throws leaves `record` untouched.
    AddonCloudRecord out;
    out.updatedAt = recordjson::reqInt64(json, "updatedAt");
    if (const auto* addon = recordjson::optional(json, "addon")) out.addon = addon->get<StreamAddon>();
    record = std::move(out);
}

using AddonMap = ProfileSync::Map<AddonCloudRecord>;

std::int64_t recordTime(const AddonCloudRecord& r) { return r.updatedAt; }

// Installed add-ons go in first and tombstones only through try_emplace, so an installed add-on
// hides a tombstone with the same id. An add-on without a stamp counts as 0, older than any
// stamped record.
AddonMap localMap(const std::vector<StreamAddon>& installed, const std::map<QString, std::int64_t>& removed)
{
    AddonMap map;
    for (const auto& addon : installed)
        map.insert_or_assign(addon.id, AddonCloudRecord{addon, addon.updatedAt.value_or(0)});
    for (const auto& [id, time] : removed) map.try_emplace(id, AddonCloudRecord{std::nullopt, time});
    return map;
}

// A record filed under a key other than its add-on's id would put a second add-on with one id
// in the list.
bool filedUnderItsId(const QString& key, const AddonCloudRecord& record)
{
    return !record.addon || record.addon->id == key;
}

} // namespace

AddonList::AddonList(plat::Defaults& defaults, plat::CloudKeyValueStore& cloud, const plat::Clock& clock,
                     QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_cloud(cloud)
    , m_clock(clock)
    , m_unreadable(defaults)
{
    load();
}

void AddonList::load()
{
    if (const auto bytes = m_unreadable.read(kInstalledAddons, m_defaults.data(kInstalledAddons))) {
        try {
            const auto json = BoundedJson::parse(*bytes);
            // A value that is not an array is thrown as a type error so it takes the same path as
            // bad JSON and marks the key.
            if (!json.is_array()) throw nlohmann::json::type_error::create(302, "an array was expected", &json);
            // Assigned only after every element has converted, so one bad entry leaves the list
            // empty rather than partial.
            m_installed = json.get<std::vector<StreamAddon>>();
        } catch (const nlohmann::json::exception&) {
            m_unreadable.mark(kInstalledAddons);
        }
    }
    if (const auto bytes = m_unreadable.read(kRemovedAddons, m_defaults.data(kRemovedAddons))) {
        if (auto removed = ProfileSync::decodeTimes(*bytes))
            m_removed = std::move(*removed);
        else
            m_unreadable.mark(kRemovedAddons);
    }
}

void AddonList::writeInstalled()
{
    try {
        const QByteArray bytes = ProfileSync::jsonBytes(nlohmann::json(m_installed));
        // Reached only once encoding has succeeded, so a throw leaves both m_unreadable and the
        // stored key untouched.
        m_unreadable.beforeWrite(kInstalledAddons);
        m_defaults.setData(kInstalledAddons, bytes);
    } catch (const nlohmann::json::exception& e) {
        qCWarning(lcPersistence) << "installed add-ons not written:" << e.what();
    }
}

void AddonList::persistRemoved()
{
    try {
        const QByteArray bytes = ProfileSync::encode(m_removed);
        m_unreadable.beforeWrite(kRemovedAddons);
        m_defaults.setData(kRemovedAddons, bytes);
    } catch (const nlohmann::json::exception& e) {
        qCWarning(lcPersistence) << "removed add-ons not written:" << e.what();
    }
}

void AddonList::setInstalled(std::vector<StreamAddon> addons)
{
    // Compared before the move. The list is written even when equal, but observers hear only of a
    // difference.
    const bool differs = addons != m_installed;
    m_installed = std::move(addons);
    if (differs) Q_EMIT changed();
    writeInstalled();
}

void AddonList::pushCloud()
{
    if (!m_cloudEnabled) return;
    ProfileSync::writeCloud(m_cloud, localMap(m_installed, m_removed), QString::fromLatin1(cloudKey), recordTime);
}

void AddonList::upsert(StreamAddon addon)
{
    addon.updatedAt = plat::epochMs(m_clock);
    auto next = m_installed;
    const auto it = std::find_if(next.begin(), next.end(), [&](const auto& a) { return a.id == addon.id; });
    if (it != next.end())
        *it = addon;
    else
        next.push_back(addon);
    setInstalled(std::move(next));
    // Reinstalling drops any tombstone for the id; the tombstones are rewritten only when one was
    // there.
    if (m_removed.erase(addon.id) > 0) persistRemoved();
    pushCloud();
}

void AddonList::setEnabled(const QString& id, bool enabled)
{
    auto next = m_installed;
    const auto it = std::find_if(next.begin(), next.end(), [&](const auto& a) { return a.id == id; });
    // An unknown id changes and writes nothing.
    if (it == next.end()) return;
    it->enabled = enabled;
    it->updatedAt = plat::epochMs(m_clock);
    setInstalled(std::move(next));
    pushCloud();
}

void AddonList::remove(const QString& id)
{
    auto next = m_installed;
    next.erase(std::remove_if(next.begin(), next.end(), [&](const auto& a) { return a.id == id; }), next.end());
    setInstalled(std::move(next));
    // A tombstone is stamped now even for an id that was not installed, and the tombstones are
    // always rewritten.
    m_removed[id] = plat::epochMs(m_clock);
    persistRemoved();
    pushCloud();
}

std::vector<StreamAddon> AddonList::enabled(StreamAddon::Kind kind) const
{
    std::vector<StreamAddon> list;
    for (const auto& addon : m_installed) {
        if (addon.enabled && addon.kind == kind) list.push_back(addon);
    }
    return list;
}

bool AddonList::hasStreamingAddon() const
{
    return std::any_of(m_installed.begin(), m_installed.end(),
                       [](const auto& a) { return a.enabled && a.kind == StreamAddon::Kind::stremio; });
}

bool AddonList::hasDubbedAddon() const
{
    return std::any_of(m_installed.begin(), m_installed.end(), [](const auto& a) {
        return a.enabled && a.kind == StreamAddon::Kind::stremio && a.idPrefixes &&
            a.idPrefixes->contains(QStringLiteral("atoons"), Qt::CaseSensitive);
    });
}

void AddonList::activateSync(bool iCloud)
{
    if (iCloud) {
        m_cloudEnabled = true;
        mergeCloud();
        pushCloud();
        // Merging before pushing makes the mirror receive the combined list. Later merges come
        // from the watch and push nothing themselves.
        m_cloudWatch.start(m_cloud, this, [this] { mergeCloud(); });
        return;
    }
    m_cloudEnabled = false;
    m_cloudWatch.stop();
}

void AddonList::mergeCloud()
{
    // A merge the watch queued can still run after sync was turned off; it then does nothing.
    if (!m_cloudEnabled) return;
    const auto cloud = ProfileSync::loadCloud<AddonCloudRecord>(m_cloud, QString::fromLatin1(cloudKey));
    if (!cloud) return;
    const AddonMap merged = ProfileSync::merge(localMap(m_installed, m_removed), *cloud, recordTime);

    // A record filed under another add-on's id is ignored; the add-on installed here stays.
    std::vector<StreamAddon> kept;
    QSet<QString> before;
    // Walks the local list to keep its order. An id the merged map lacks, or whose record is a
    // tombstone, drops out, and otherwise its merged record replaces the local add-on.
    for (const auto& addon : m_installed) {
        before.insert(addon.id);
        const auto it = merged.find(addon.id);
        if (it == merged.end()) continue;
        if (!filedUnderItsId(it->first, it->second))
            kept.push_back(addon);
        else if (it->second.addon)
            kept.push_back(*it->second.addon);
    }
    std::vector<StreamAddon> arrivals;
    for (const auto& [id, record] : merged) {
        if (record.addon && filedUnderItsId(id, record) && !before.contains(id)) arrivals.push_back(*record.addon);
    }
    // Arrivals are appended oldest stamp first; equal stamps keep the map's id order.
    std::stable_sort(arrivals.begin(), arrivals.end(), [](const StreamAddon& a, const StreamAddon& b) {
        return a.updatedAt.value_or(0) < b.updatedAt.value_or(0);
    });
    kept.insert(kept.end(), arrivals.begin(), arrivals.end());
    // Only a real change calls setInstalled, so a merge that changes nothing leaves the list key
    // unwritten.
    if (kept != m_installed) setInstalled(std::move(kept));

    // The tombstones become exactly the merged ones, dropping any that a newer add-on beat, and
    // they are rewritten on every merge.
    std::map<QString, std::int64_t> tombstones;
    for (const auto& [id, record] : merged) {
        if (!record.addon) tombstones[id] = record.updatedAt;
    }
    m_removed = std::move(tombstones);
    persistRemoved();
}

} // namespace vezl

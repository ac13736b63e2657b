#pragma once
// AddonList: the installed add-ons ("installed_addons", a JSON list in the standard defaults),
// the tombstones of removed ones ("removed_addons", id to removal time in milliseconds) and
// their mirror in the cloud key-value store ("kv_vezl_addons", id to an add-on or a tombstone,
// each stamped). Installing, switching and removing stamp the add-on and push the mirror while
// it is active; another device's changes are merged newest-first by stamp. A write that
// cannot be made is logged, and the list in memory stays as it was set. Main thread only.
#include "app/Data/Persistence/CloudChangeWatch.h"
#include "app/Data/Persistence/UnreadableKeys.h"
#include "app/Domain/StreamAddon.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Storage/CloudKeyValueStore.h"
#include "platform/Storage/Defaults.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace vezl {

class AddonList : public QObject {
    Q_OBJECT
public:
    static constexpr const char* cloudKey = "kv_vezl_addons";

    // All references must outlive the list.
    AddonList(plat::Defaults& defaults, plat::CloudKeyValueStore& cloud, const plat::Clock& clock,
              QObject* parent = nullptr);

    const std::vector<StreamAddon>& installed() const { return m_installed; }
    // Replaces the list and writes it; no time stamp, tombstone or cloud write.
    void setInstalled(std::vector<StreamAddon> addons);
    void upsert(StreamAddon addon);
    void setEnabled(const QString& id, bool enabled);
    void remove(const QString& id);
    std::vector<StreamAddon> enabled(StreamAddon::Kind kind) const;
    bool hasStreamingAddon() const;
    bool hasDubbedAddon() const;
    // Mirroring on: merge the mirror, push the result and follow other devices' changes.
    // Off: nothing is read from or written to the mirror any more.
    void activateSync(bool iCloud);
    const std::map<QString, std::int64_t>& removed() const { return m_removed; }
    bool cloudEnabled() const { return m_cloudEnabled; }

Q_SIGNALS:
    void changed();

private:
    void load();
    void writeInstalled();
    void persistRemoved();
    void pushCloud();
    void mergeCloud();

    plat::Defaults& m_defaults;
    plat::CloudKeyValueStore& m_cloud;
    const plat::Clock& m_clock;
    UnreadableKeys m_unreadable;
    std::vector<StreamAddon> m_installed;
    std::map<QString, std::int64_t> m_removed;
    bool m_cloudEnabled = false;
    CloudChangeWatch m_cloudWatch;
};

} // namespace vezl

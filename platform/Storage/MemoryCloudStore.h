#pragma once

#include "platform/Storage/CloudKeyValueStore.h"

#include <QMap>

#include <mutex>

namespace plat {

// An in-memory CloudKeyValueStore for tests. `simulateExternalChange` plays another machine:
// it changes or removes a value without going through setData and then reports the key the
// way a real store does (queued to the store's thread). Counters let tests check what the
// code under test wrote or synchronised.
class MemoryCloudStore : public CloudKeyValueStore {
    Q_OBJECT
public:
    using CloudKeyValueStore::CloudKeyValueStore;

    std::optional<QByteArray> data(const QString& key) const override;
    bool setData(const QString& key, const QByteArray& value) override;
    bool remove(const QString& key) override;
    bool synchronize() override;

    // `value` empty (std::nullopt) removes the key.
    void simulateExternalChange(const QString& key, const std::optional<QByteArray>& value);

    QStringList keys() const;
    int writeCount() const;
    int synchronizeCount() const;

private:
    mutable std::mutex m_mutex; // guards the fields below
    QMap<QString, QByteArray> m_values;
    int m_writes = 0;
    int m_syncs = 0;
};

} // namespace plat

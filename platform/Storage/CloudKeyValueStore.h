#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace plat {

// A key-value store of byte values that other machines may change: the application mirrors
// profiles, add-ons, progress and watchlists into it. Two implementations: FolderCloudStore
// (one file per key in a folder, synced between machines by whatever syncs that folder) and
// MemoryCloudStore (tests). Secrets never go into it.
//
// Threads: data/setData/remove/synchronize may be called from any thread. `changedExternally`
// is emitted on the store's own thread (the main thread), never from inside a call of this
// process's own writes, and carries the keys whose values another writer changed.
//
// Failures: a write that cannot be stored returns false and is logged; nothing throws.
class CloudKeyValueStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::optional<QByteArray> data(const QString& key) const = 0;
    virtual bool setData(const QString& key, const QByteArray& value) = 0;
    virtual bool remove(const QString& key) = 0;
    // Brings the local view up to date with the shared copy; changes found are reported
    // through changedExternally. True when the store is usable.
    virtual bool synchronize() = 0;

Q_SIGNALS:
    void changedExternally(const QStringList& keys);
};

} // namespace plat

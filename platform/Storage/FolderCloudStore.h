#pragma once

#include "platform/Storage/CloudKeyValueStore.h"

#include <QFileSystemWatcher>
#include <QMap>

#include <mutex>

namespace plat {

class ConfigReader;

// A CloudKeyValueStore kept as one file per key in a folder (mode 0700, files 0600). Keys
// are escaped into file names ("/", "." and anything outside [A-Za-z0-9_-] become %XX), so a
// key that arrives from another machine cannot name a path outside the folder. Syncing the
// folder between machines (any file-sync tool) makes this a shared store.
//
// Another process, another instance, or a sync tool changing a file is noticed through a
// file-system watch and a comparison of contents with what this instance last saw or wrote;
// the changed keys are reported by changedExternally on the thread that created the store.
// Writes are atomic (temporary file + rename, not forced to disk: the values mirror local
// data) and synchronous on the calling thread.
// Files over 32 MiB or with names that are not escaped keys are ignored.
class FolderCloudStore : public CloudKeyValueStore {
    Q_OBJECT
public:
    explicit FolderCloudStore(const QString& folder, QObject* parent = nullptr);

    // The folder named by the configuration key "CLOUD_STORE_FOLDER", else
    // $XDG_DATA_HOME/vezl/cloud.
    static QString configuredFolder(const ConfigReader& info);

    static QString fileNameForKey(const QString& key);
    static std::optional<QString> keyForFileName(const QString& name);

    QString folder() const { return m_folder; }

    std::optional<QByteArray> data(const QString& key) const override;
    bool setData(const QString& key, const QByteArray& value) override;
    bool remove(const QString& key) override;
    bool synchronize() override;

private:
    QStringList rescanLocked();
    void queueRescan();
    void rescan();
    void watchFiles();

    const QString m_folder;
    QFileSystemWatcher m_watcher; // owner thread only
    bool m_rescanQueued = false;  // owner thread only

    mutable std::mutex m_mutex;        // guards m_known and the folder's files against our own writers
    QMap<QString, QByteArray> m_known; // what this instance last saw on disk or wrote
};

} // namespace plat
